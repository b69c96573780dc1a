/*
 * Turns JavaScript text into plain records by parsing it and reading the syntax tree. Calls come
 * from a pre-order walk in which CallCollector notes imports and attaches them to calls met later;
 * declarations and import lists come from two compiled queries. Changed line numbers come from a
 * line diff and need no tree. get_function_calls_from_lines brings calls and lines together, and
 * relies on the calls being in pre-order and the lines ascending. Nodes are valid only while their
 * tree lives, so the results carry text and line numbers instead of nodes.
 */
#include "helper/function_handler/function_extractor.hpp"

#include <algorithm>
#include <iostream>
#include <utility>

#include "helper/function_handler/syntax_tree.hpp"
#include "support/core/line_views.hpp"
#include "support/core/pytext.hpp"
#include "support/linediff/line_diff.hpp"

namespace rirorer::helper::function_handler {
namespace {

// ---- calls -------------------------------------------------------------------------

// One run of extract_function_calls: the imports seen so far and the calls found.
class CallCollector {
 public:
  explicit CallCollector(const SyntaxTree& tree) : tree_(tree) {}

  // Must be called in text order: a call gets its source from the imports recorded up to that
  // moment, so one visited ahead of its import statement has none.
  void visit(TSNode node) {
    const std::string_view type = node_type(node);
    if (type == "import_statement") {
      record_imports(node);
    } else if (type == "call_expression") {
      record_call(node);
    } else if (type == "jsx_element" || type == "jsx_self_closing_element") {
      record_element(node);
    }
  }

  std::vector<FunctionCall> take_calls() { return std::move(function_calls_); }

 private:
  void record_imports(TSNode statement) {
    const TSNode source = field_child(statement, "source");
    std::vector<std::string> imported_names;
    for (TSNode child : children(statement)) {
      const std::string_view type = node_type(child);
      if (type != "import_clause" && type != "named_imports") continue;
      const std::vector<TSNode> clause_children = children(child);
      // In `import {x, y} from './m'` the clause's first child is the named_imports node, so the
      // names lie one level deeper; in `import d from './m'` the identifier is a direct child of
      // the clause.
      const bool named_first = !clause_children.empty() && node_type(clause_children.front()) == "named_imports";
      for (TSNode candidate : named_first ? children(clause_children.front()) : clause_children) {
        const std::string_view candidate_type = node_type(candidate);
        if (candidate_type == "identifier" || candidate_type == "import_specifier") {
          imported_names.push_back(tree_.text(candidate));
        }
      }
    }
    // Without a source there is no module to map the names to, so the statement leaves the map as
    // it was.
    if (ts_node_is_null(source)) return;
    // The node's text includes its quotes: './m' in the source becomes the bare ./m, the form in
    // which FunctionCall hands it on.
    const std::string module = core::py_strip(tree_.text(source), "\"'");
    // A later import of the same name replaces the earlier module, so calls get the latest one
    // seen.
    for (const std::string& name : imported_names) imports_.insert_or_assign(name, module);
  }

  // Arguments have no names of their own at a call, so they are numbered from 0: f(a, b) gives
  // positional_arg_0 with the text a and positional_arg_1 with the text b.
  void record_call(TSNode call) {
    const TSNode function = field_child(call, "function");
    const TSNode arguments_node = field_child(call, "arguments");
    std::vector<CallArgument> arguments;
    if (!ts_node_is_null(arguments_node)) {
      std::size_t position = 0;
      for (TSNode argument : named_children(arguments_node)) {
        arguments.push_back({"positional_arg_" + std::to_string(position++),
                             {std::string(node_type(argument)), tree_.text(argument)}});
      }
    }
    if (!ts_node_is_null(function)) add_call(tree_.text(function), std::move(arguments), call);
  }

  // An attribute is a name with its value; a bare attribute (`disabled`)
  // gives its name with an empty value, a spread of properties (`{...props}`)
  // names nothing and gives no argument.
  void record_element(TSNode element) {
    // The tag is looked up on the element's own node; when that has no name field, no call is
    // added.
    const TSNode tag = field_child(element, "name");
    std::vector<CallArgument> arguments;
    for (TSNode attribute : field_children(element, "attribute")) {
      if (node_type(attribute) != "jsx_attribute") continue;
      const std::vector<TSNode> parts = named_children(attribute);
      if (parts.empty()) continue;
      ArgumentValue value;
      // The first part is the attribute's name and the second its value, so `b={1}` gives b with
      // the text {1}, braces included. With one part the value keeps its empty type and text.
      if (parts.size() >= 2) value = {std::string(node_type(parts[1])), tree_.text(parts[1])};
      arguments.push_back({tree_.text(parts[0]), std::move(value)});
    }
    if (!ts_node_is_null(tag)) add_call(tree_.text(tag), std::move(arguments), element);
  }

  void add_call(std::string name, std::vector<CallArgument> arguments, TSNode node) {
    std::optional<std::string> source;
    // The lookup has to come before the name is moved into the record. It takes the callee's whole
    // text, so a.b() is searched for as "a.b" and does not match an import of a.
    if (auto found = imports_.find(name); found != imports_.end()) source = found->second;
    function_calls_.push_back({std::move(name), std::move(arguments), std::move(source), start_line(node),
                               end_line(node)});
  }

  // Collects every direct child under one field, which an element with several attributes needs. A
  // field id of 0 means that the grammar has no such field, and the result is then empty.
  static std::vector<TSNode> field_children(TSNode node, std::string_view field) {
    std::vector<TSNode> result;
    const TSFieldId id =
        ts_language_field_id_for_name(JS_LANGUAGE, field.data(), static_cast<std::uint32_t>(field.size()));
    TSTreeCursor cursor = ts_tree_cursor_new(node);
    if (id != 0 && ts_tree_cursor_goto_first_child(&cursor)) {
      do {
        if (ts_tree_cursor_current_field_id(&cursor) == id) result.push_back(ts_tree_cursor_current_node(&cursor));
      } while (ts_tree_cursor_goto_next_sibling(&cursor));
    }
    // The cursor holds memory of its own and must be released by hand; the collected nodes refer
    // to the tree, not to the cursor, and stay usable.
    ts_tree_cursor_delete(&cursor);
    return result;
  }

  // Held by reference: the tree must outlive the collector, which reads node texts from it during
  // the walk.
  const SyntaxTree& tree_;
  std::map<std::string, std::string> imports_;
  std::vector<FunctionCall> function_calls_;
};

// ---- declarations --------------------------------------------------------------------

// The declaration query. tree-sitter's C library applies no text predicate,
// so the query matches every declaration and the name is compared in code:
// no name, whatever characters it holds, becomes part of a query.
constexpr std::string_view kFunctionDeclarationQuery = R"(
    ((function_declaration
      name: (identifier) @function.name
      parameters: (formal_parameters) @function.parameters
      ) @function_declaration
      )
    )";

// Compiled on first use and then shared; the initialisation of a local static runs once even when
// several threads arrive together.
const Query& function_declaration_query() {
  static const Query query(JS_LANGUAGE, kFunctionDeclarationQuery);
  return query;
}

// The first declaration (in text order) whose name is `function_name`.
std::optional<TSNode> first_declaration_named(const SyntaxTree& tree, std::string_view function_name) {
  const Query& query = function_declaration_query();
  const std::uint32_t name_index = query.capture_index("function.name");
  const std::uint32_t declaration_index = query.capture_index("function_declaration");
  std::optional<TSNode> first;
  QueryCursor cursor;
  cursor.for_each_match(query, tree.root(), [&](const TSQueryMatch& match) {
    // Both captures are gathered before deciding, so the result does not depend on which of them
    // the match lists first.
    std::optional<TSNode> declaration;
    bool name_matches = false;
    for (std::uint16_t i = 0; i < match.capture_count; ++i) {
      const TSQueryCapture& capture = match.captures[i];
      if (capture.index == name_index) name_matches = tree.text(capture.node) == function_name;
      if (capture.index == declaration_index) declaration = capture.node;
    }
    if (!name_matches || !declaration) return;
    // Compares start bytes instead of relying on the order in which matches arrive. Of two nested
    // declarations with the same name the outer one is chosen, since it starts earlier.
    if (!first || ts_node_start_byte(*declaration) < ts_node_start_byte(*first)) first = declaration;
  });
  return first;
}

// Flattens an object pattern into its entries: for f({a, b = 1}) the definition gets a as required
// and b as optional, with the default's text left out. Any other parameter is one entry with its
// whole text as the name.
void add_parameter(const SyntaxTree& tree, TSNode param, FunctionDefinition& definition) {
  if (node_type(param) != "object_pattern") {
    definition.arguments.push_back({std::string(node_type(param)), tree.text(param), false});
    return;
  }
  // Holds for the definition as a whole: one object pattern clears it, and no later parameter sets
  // it again.
  definition.positional_parameters = false;
  for (TSNode entry : named_children(param)) {
    if (node_type(entry) == "object_assignment_pattern") {
      definition.arguments.push_back({"object_assignment_pattern", tree.text(field_child(entry, "left")), true});
    } else {
      definition.arguments.push_back({std::string(node_type(entry)), tree.text(entry), false});
    }
  }
}

// ---- imports ---------------------------------------------------------------------------

constexpr std::string_view kImportQuery = R"(
        (import_statement
            (import_clause .
                (identifier) @named_import)?
            (import_clause
                (named_imports
                    (import_specifier (identifier) @named_import))?)?
            (string (string_fragment) @source)) @import_statement
    )";

const Query& import_query() {
  static const Query query(JS_LANGUAGE, kImportQuery);
  return query;
}

// Searches from the given node, so the same query serves twice: from the root it finds the import
// statements, and from one statement the names inside it.
std::vector<TSNode> captured_nodes(const Query& query, TSNode node, std::uint32_t capture_index) {
  std::vector<TSNode> nodes;
  QueryCursor cursor;
  cursor.for_each_capture(query, node, [&](const TSQueryCapture& capture) {
    if (capture.index == capture_index) nodes.push_back(capture.node);
  });
  return nodes;
}

std::string py_list_display(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + core::py_repr(items[i]);
  return out + "]";
}

}  // namespace

// Pre-order puts a call ahead of the calls nested in its arguments: g(h()) lists g, then h.
// select_calls_on_lines depends on this to prefer the outer call.
std::vector<FunctionCall> extract_function_calls(std::string_view js_content) {
  const SyntaxTree tree(js_content);
  CallCollector collector(tree);
  walk_preorder(tree.root(), [&](TSNode node) { collector.visit(node); });
  return collector.take_calls();
}

std::optional<FunctionDefinition> find_function_definition(std::string_view js_content,
                                                           std::string_view function_name) {
  const SyntaxTree tree(js_content);
  const std::optional<TSNode> declaration = first_declaration_named(tree, function_name);
  if (!declaration) return std::nullopt;
  const TSNode name = field_child(*declaration, "name");
  const TSNode parameters = field_child(*declaration, "parameters");
  if (ts_node_is_null(name)) return std::nullopt;
  FunctionDefinition definition{.name = tree.text(name),
                                .start_line = start_line(*declaration),
                                .end_line = end_line(*declaration)};
  if (!ts_node_is_null(parameters)) {
    for (TSNode param : named_children(parameters)) add_parameter(tree, param, definition);
  }
  return definition;
}

void export_imported_functions(std::string_view js_content) {
  const SyntaxTree tree(js_content);
  const Query& query = import_query();
  const std::uint32_t named_import = query.capture_index("named_import");
  std::vector<std::pair<std::string, std::vector<std::string>>> functions_by_source;
  for (TSNode statement : captured_nodes(query, tree.root(), query.capture_index("import_statement"))) {
    // Quotes stay part of the key, so the same path written once in single and once in double
    // quotes gives two entries.
    const std::string source = tree.text(field_child(statement, "source"));
    std::vector<std::string> names;
    for (TSNode name : captured_nodes(query, statement, named_import)) names.push_back(tree.text(name));
    auto same = std::find_if(functions_by_source.begin(), functions_by_source.end(),
                             [&](const auto& entry) { return entry.first == source; });
    // The entry keeps its first position and takes the newer list, as a Python dict does. A
    // statement captured more than once therefore still gives one entry.
    if (same != functions_by_source.end()) {
      same->second = std::move(names);
    } else {
      functions_by_source.emplace_back(source, std::move(names));
    }
  }
  std::string line = "{";
  for (std::size_t i = 0; i < functions_by_source.size(); ++i) {
    line += (i ? ", " : "") + core::py_repr(functions_by_source[i].first) + ": " +
            py_list_display(functions_by_source[i].second);
  }
  std::cout << line << "}\n" << std::flush;
}

void get_used_functions(std::string_view js_content, const ContentLoader& /*load_content*/) {
  export_imported_functions(js_content);
}

// line_number counts the lines of the new text passed so far. For the tags common, removed, added,
// common it goes 1, 1, 2, 3 and the result is 1, 2. It never falls, which keeps the result
// ascending.
std::vector<int> get_modified_lines(std::string_view file_before, std::string_view file_after) {
  std::vector<int> modified_lines;
  int line_number = 0;
  const std::vector<std::string_view> old_lines = core::splitlines_views(file_before);
  const std::vector<std::string_view> new_lines = core::splitlines_views(file_after);
  for (const linediff::DiffTag tag : linediff::compare_line_tags(old_lines, new_lines)) {
    switch (tag) {
      case linediff::DiffTag::common:
        ++line_number;
        break;
      case linediff::DiffTag::removed:
        // A removed line has no number in the new text, so the count is not advanced. Removal
        // before the first new line gives 0, which no call covers because call lines start at 1.
        modified_lines.push_back(line_number);
        break;
      case linediff::DiffTag::added:
        modified_lines.push_back(++line_number);
        break;
    }
  }
  return modified_lines;
}

std::vector<std::size_t> select_calls_on_lines(const std::vector<FunctionCall>& calls, const std::vector<int>& lines) {
  std::vector<std::size_t> selected;
  std::size_t line_idx = 0;
  while (line_idx < lines.size()) {
    const int line = lines[line_idx++];
    auto covering = std::find_if(calls.begin(), calls.end(), [&](const FunctionCall& call) {
      return call.start_line <= line && line <= call.end_line;
    });
    // A changed line outside every call selects nothing, and the search goes on with the next
    // line.
    if (covering == calls.end()) continue;
    selected.push_back(static_cast<std::size_t>(covering - calls.begin()));
    // The lines the selected call spans select nothing further.
    while (line_idx < lines.size() && lines[line_idx] <= covering->end_line) ++line_idx;
  }
  return selected;
}

// Copies the chosen records out, since the full list ends with this function; their order follows
// the changed lines.
std::vector<FunctionCall> get_function_calls_from_lines(std::string_view js_content, const std::vector<int>& lines) {
  const std::vector<FunctionCall> function_calls = extract_function_calls(js_content);
  std::vector<FunctionCall> selected_calls;
  for (std::size_t position : select_calls_on_lines(function_calls, lines))
    selected_calls.push_back(function_calls[position]);
  return selected_calls;
}

}  // namespace rirorer::helper::function_handler
