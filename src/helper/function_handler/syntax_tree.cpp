/*
 * Wraps tree-sitter's C calls so that parsers, trees and queries are freed by their owners and
 * failures surface as exceptions. A SyntaxTree copies its text, parses the copy with the thread's
 * JS_PARSER and hands out nodes by value; those nodes refer to the tree and are usable only while
 * it lives. The free functions read single nodes or walk a subtree with a cursor that they delete
 * themselves. A Query is compiled once and then run by a QueryCursor, which passes each result to
 * a callback.
 */
#include "helper/function_handler/syntax_tree.hpp"

#include <limits>

#include "support/core/errors.hpp"

namespace rirorer::helper::function_handler {

Parser::Parser(const TSLanguage* language) : parser_(ts_parser_new()) {
  if (!parser_) throw core::InvalidValueError("tree-sitter could not make a parser");
  // ts_parser_set_language() returns false when the grammar's ABI version is outside the range the
  // library supports. The null test comes first and is repeated for the message, which then
  // reports version 0. parser_ is already a complete member here, so a throw still deletes the
  // parser.
  if (language == nullptr || !ts_parser_set_language(parser_.get(), language)) {
    throw core::InvalidValueError("tree-sitter cannot load the JavaScript grammar (language version " +
                                  std::to_string(language ? ts_language_version(language) : 0) + ")");
  }
}

SyntaxTree::SyntaxTree(std::string_view source) : source_(source) {
  // The parser takes a 32-bit length. Without this test the cast below would drop the high bits,
  // and a text of 4294967297 bytes would be parsed as one byte.
  if (source_.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw core::InvalidValueError("The source text is too long to parse");
  }
  // The parse reads source_, not the argument, so node offsets index the bytes this object owns.
  // The null old tree asks for a full parse instead of an incremental one.
  tree_.reset(ts_parser_parse_string(JS_PARSER.get(), nullptr, source_.data(),
                                     static_cast<std::uint32_t>(source_.size())));
  if (!tree_) throw core::InvalidValueError("tree-sitter returned no tree");
}

std::string SyntaxTree::text(TSNode node) const {
  const std::uint32_t start = ts_node_start_byte(node);
  const std::uint32_t end = ts_node_end_byte(node);
  // A node without width, such as a token the parser inserted as missing, gives the empty text.
  // The start test also keeps substr() from throwing for an offset past the end. In "a+b" the node
  // at bytes 2 to 3 gives substr(2, 1), "b".
  if (start >= source_.size() || end <= start) return {};
  return source_.substr(start, end - start);
}

int start_line(TSNode node) { return static_cast<int>(ts_node_start_point(node).row) + 1; }
// The end point lies just after the node's last byte, so a node whose last byte is a line feed
// reports the line after it.
int end_line(TSNode node) { return static_cast<int>(ts_node_end_point(node).row) + 1; }

std::string_view node_type(TSNode node) { return ts_node_type(node); }

TSNode field_child(TSNode node, std::string_view field) {
  return ts_node_child_by_field_name(node, field.data(), static_cast<std::uint32_t>(field.size()));
}

namespace {

std::vector<TSNode> syntax_tree_children(TSNode node, bool named_only) {
  std::vector<TSNode> result;
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  // Returns false for a leaf, which leaves the result empty.
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      TSNode child = ts_tree_cursor_current_node(&cursor);
      if (!named_only || ts_node_is_named(child)) result.push_back(child);
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return result;
}

}  // namespace

std::vector<TSNode> children(TSNode node) { return syntax_tree_children(node, false); }
std::vector<TSNode> named_children(TSNode node) { return syntax_tree_children(node, true); }

void walk_preorder(TSNode root, const std::function<void(TSNode)>& visit) {
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  // Deletes the cursor on every way out, including an exception thrown by `visit`.
  struct Release {
    TSTreeCursor* cursor;
    ~Release() { ts_tree_cursor_delete(cursor); }
  } release{&cursor};
  for (;;) {
    visit(ts_tree_cursor_current_node(&cursor));
    // With a root holding a and b, and a holding x, the order is root, a, x, b: x has neither
    // child nor sibling, so the cursor climbs to a, moves on to b, then climbs to the root and
    // stops.
    if (ts_tree_cursor_goto_first_child(&cursor)) continue;
    // Up until a node with a next sibling; the walk ends back at the root.
    for (;;) {
      // Tested before looking for a sibling, so the walk stays inside the subtree; a root without
      // children returns here after its single visit.
      if (ts_node_eq(ts_tree_cursor_current_node(&cursor), root)) return;
      if (ts_tree_cursor_goto_next_sibling(&cursor)) break;
      if (!ts_tree_cursor_goto_parent(&cursor)) return;
    }
  }
}

namespace {

std::string query_error_kind(TSQueryError error) {
  switch (error) {
    case TSQueryErrorSyntax: return "syntax";
    case TSQueryErrorNodeType: return "node type";
    case TSQueryErrorField: return "field";
    case TSQueryErrorCapture: return "capture";
    case TSQueryErrorStructure: return "structure";
    case TSQueryErrorLanguage: return "language";
    default: return "unknown";
  }
}

}  // namespace

Query::Query(const TSLanguage* language, std::string_view text) {
  std::uint32_t error_offset = 0;
  TSQueryError error = TSQueryErrorNone;
  // On failure the call returns null and fills in both out parameters; the offset counts bytes of
  // `text`.
  query_.reset(ts_query_new(language, text.data(), static_cast<std::uint32_t>(text.size()), &error_offset, &error));
  if (!query_) {
    throw core::InvalidValueError("The query does not compile: " + query_error_kind(error) + " error at offset " +
                                  std::to_string(error_offset));
  }
}

std::uint32_t Query::capture_index(std::string_view name) const {
  const std::uint32_t count = ts_query_capture_count(query_.get());
  // Capture ids run from 0 without gaps, in the same numbering as TSQueryCapture::index, so a
  // caller can look a name up once and compare numbers inside its callback.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    const char* capture = ts_query_capture_name_for_id(query_.get(), i, &length);
    if (std::string_view(capture, length) == name) return i;
  }
  throw core::InvalidValueError("The query has no capture named " + std::string(name));
}

QueryCursor::QueryCursor() : cursor_(ts_query_cursor_new()) {}

void QueryCursor::for_each_capture(const Query& query, TSNode node,
                                   const std::function<void(const TSQueryCapture&)>& visit) {
  // Starting a run discards what was left of the previous one, so one QueryCursor can serve many
  // runs in turn. A callback must not start another run on the same cursor, as that would replace
  // the one in progress.
  ts_query_cursor_exec(cursor_.get(), query.get(), node);
  TSQueryMatch match;
  std::uint32_t index = 0;
  while (ts_query_cursor_next_capture(cursor_.get(), &match, &index)) visit(match.captures[index]);
}

void QueryCursor::for_each_match(const Query& query, TSNode node,
                                 const std::function<void(const TSQueryMatch&)>& visit) {
  ts_query_cursor_exec(cursor_.get(), query.get(), node);
  // The captures array belongs to the cursor and is good only until it advances; a callback that
  // needs captures later must copy them.
  TSQueryMatch match;
  while (ts_query_cursor_next_match(cursor_.get(), &match)) visit(match);
}

}  // namespace rirorer::helper::function_handler
