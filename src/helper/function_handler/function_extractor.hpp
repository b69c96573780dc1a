#pragma once
// The analysis of JavaScript source (JSX included) that the changes
// validator runs on changed code: the calls a text makes, the declaration of
// a named function, the imports of a text, and the calls on changed lines.
//
//   extract_function_calls         every call and every JSX element with a tag
//                                  name, in pre-order; never fails on syntax errors
//   find_function_definition       the first `function` declaration of that name,
//                                  or nothing
//   export_imported_functions      prints the names each import statement imports,
//                                  keyed by the source as written, on one line
//   get_used_functions             the same, for a file a loader has loaded
//   get_modified_lines             the new text's numbers of the changed lines
//   get_function_calls_from_lines  the outermost calls covering those lines
//   select_calls_on_lines          the same choice over calls already extracted,
//                                  as positions in their list
//
// Lines are 1-based; a node's text is the exact slice of the source that it
// covers, quotes, white space and comments included. Every function may run on
// any thread: each thread parses with its own parser.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::helper::function_handler {

struct ArgumentValue {
  std::string type;  // node type of the argument or attribute value ("" for a bare attribute)
  std::string value;  // its text
  bool operator==(const ArgumentValue&) const = default;
};

struct CallArgument {
  // "positional_arg_<position>" for a call, the attribute's name for an element.
  std::string name;
  ArgumentValue value;
  bool operator==(const CallArgument&) const = default;
};

struct FunctionCall {
  std::string name;  // the callee's text, or the element's tag name
  std::vector<CallArgument> arguments;
  std::optional<std::string> source;  // where this text imports the name from, quotes removed
  int start_line = 0;
  int end_line = 0;
  bool operator==(const FunctionCall&) const = default;
};

struct FunctionParameter {
  std::string type;
  std::string name;
  bool optional = false;  // true only for an entry with a default inside an object pattern
  bool operator==(const FunctionParameter&) const = default;
};

struct FunctionDefinition {
  std::string name;
  std::vector<FunctionParameter> arguments;  // the declared parameters
  int start_line = 0;
  int end_line = 0;
  bool positional_parameters = true;  // false when a parameter is destructured from an object
  bool operator==(const FunctionDefinition&) const = default;
};

// Loads a file's text by its path relative to the project.
using ContentLoader = std::function<std::string(const std::string& relative_file_path)>;

std::vector<FunctionCall> extract_function_calls(std::string_view js_content);

std::optional<FunctionDefinition> find_function_definition(std::string_view js_content,
                                                           std::string_view function_name);

// Writes one line to standard output: a map from each import statement's
// source literal (quotes included) to the names it imports, in Python's dict
// display, e.g. {"'./m'": ['x', 'y']}; a later statement with the same source
// replaces the earlier one's list.
void export_imported_functions(std::string_view js_content);
// export_imported_functions(js_content); the loader is not called.
void get_used_functions(std::string_view js_content, const ContentLoader& load_content);

// Ascending, possibly repeated: a line only in the new text gives its own
// number, a line only in the old text the number of the new line above it (0
// before the first). Texts are cut into lines as str.splitlines() cuts them.
std::vector<int> get_modified_lines(std::string_view file_before, std::string_view file_after);

// `lines` ascending. For each line not already covered by a selected call,
// the first call in pre-order whose lines cover it.
std::vector<FunctionCall> get_function_calls_from_lines(std::string_view js_content, const std::vector<int>& lines);
// The positions in `calls` (pre-order, as extract_function_calls lists them)
// of the calls get_function_calls_from_lines selects.
std::vector<std::size_t> select_calls_on_lines(const std::vector<FunctionCall>& calls, const std::vector<int>& lines);

}  // namespace rirorer::helper::function_handler
