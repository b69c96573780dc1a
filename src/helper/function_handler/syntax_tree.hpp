#pragma once
// Owning handles over tree-sitter's C interface, bound to the JavaScript
// grammar (JSX included). Only the JavaScript analysis includes this header.
//
//   JS_LANGUAGE   the grammar's language object, made once per process
//   JS_PARSER     one parser per thread: a tree-sitter parser holds the state
//                 of the parse in progress, so threads never share one
//   SyntaxTree    a parsed text with the bytes its nodes slice
//   Query         a compiled query; immutable, so one may serve every thread
//   QueryCursor   the state of one run of a query
//
// Failures are core::Error: a grammar the library cannot load
// (InvalidValueError when the parser is made), a query that does not
// compile (InvalidValueError naming the offset and the kind of error).
// tree-sitter accepts any bytes; syntax errors stay in the tree as error nodes.
#include <tree_sitter/api.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern "C" const TSLanguage* tree_sitter_javascript(void);

namespace rirorer::helper::function_handler {

class Parser {
 public:
  explicit Parser(const TSLanguage* language);
  TSParser* get() const { return parser_.get(); }

 private:
  struct Free {
    void operator()(TSParser* parser) const { ts_parser_delete(parser); }
  };
  std::unique_ptr<TSParser, Free> parser_;
};

inline const TSLanguage* const JS_LANGUAGE = tree_sitter_javascript();
inline thread_local Parser JS_PARSER(JS_LANGUAGE);

// One parsed source text. Node texts are slices of the UTF-8 bytes that were
// parsed; lines are 1-based (the row tree-sitter gives, which counts the line
// feeds before the point, plus 1).
class SyntaxTree {
 public:
  // Parses `source` with this thread's JS_PARSER.
  explicit SyntaxTree(std::string_view source);

  TSNode root() const { return ts_tree_root_node(tree_.get()); }
  const std::string& source() const { return source_; }
  std::string text(TSNode node) const;

 private:
  struct Free {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
  };
  std::string source_;
  std::unique_ptr<TSTree, Free> tree_;
};

int start_line(TSNode node);
int end_line(TSNode node);
std::string_view node_type(TSNode node);
// The child in the named field; a null node (ts_node_is_null) when absent.
TSNode field_child(TSNode node, std::string_view field);
// All children, named and anonymous, in source order.
std::vector<TSNode> children(TSNode node);
// The named children alone (comments included), in source order.
std::vector<TSNode> named_children(TSNode node);
// Every node of the subtree in pre-order (a node before the nodes inside it,
// siblings in source order), without recursion.
void walk_preorder(TSNode root, const std::function<void(TSNode)>& visit);

class Query {
 public:
  Query(const TSLanguage* language, std::string_view text);
  const TSQuery* get() const { return query_.get(); }
  // The index of a capture name; InvalidValueError when the query has none of that name.
  std::uint32_t capture_index(std::string_view name) const;

 private:
  struct Free {
    void operator()(TSQuery* query) const { ts_query_delete(query); }
  };
  std::unique_ptr<TSQuery, Free> query_;
};

class QueryCursor {
 public:
  QueryCursor();
  // The captures of `query` within `node`, in the order tree-sitter gives
  // them (by position in the text).
  void for_each_capture(const Query& query, TSNode node, const std::function<void(const TSQueryCapture&)>& visit);
  // The matches of `query` within `node`, each with its captures.
  void for_each_match(const Query& query, TSNode node, const std::function<void(const TSQueryMatch&)>& visit);

 private:
  struct Free {
    void operator()(TSQueryCursor* cursor) const { ts_query_cursor_delete(cursor); }
  };
  std::unique_ptr<TSQueryCursor, Free> cursor_;
};

}  // namespace rirorer::helper::function_handler
