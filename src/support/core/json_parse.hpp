#pragma once
// Reading a JSON document that comes from outside: the platform, a hosting
// service, the agent program, a tool server's client, a model, a file of the
// task or of a repository. The document is hostile until read: nesting
// deeper than the bound (MAX_JSON_NESTING, support/core/input_bounds.hpp) is
// refused while parsing, before anything copies, compares, dumps or walks
// the value recursively (each of those recurses once per level, and a few
// ten thousand levels end the stack).
//
//   parse_json(text)                   -> the value
//                                         Json::parse_error: malformed
//                                         JsonNestingError: nested too deep
//   parse_json_or_discarded(text)      -> the value, or a discarded value
//                                         (is_discarded()) for either fault
//
// JsonNestingError is a Json::exception, so a caller that treats malformed
// JSON as invalid input by catching Json::exception treats a too deep
// document alike; one that must tell the two apart catches it first.
// Included by the .cpp files that parse (they need the whole value type).
#include <string_view>

#include "support/core/input_bounds.hpp"
#include "support/core/json_value.hpp"

namespace rirorer::core {

class JsonNestingError : public Json::exception {
 public:
  // The message names the bound.
  explicit JsonNestingError(int max_nesting);
  int max_nesting() const noexcept { return max_nesting_; }

 private:
  int max_nesting_;
};

Json parse_json(std::string_view text, int max_nesting = MAX_JSON_NESTING);
Json parse_json_or_discarded(std::string_view text, int max_nesting = MAX_JSON_NESTING);

}  // namespace rirorer::core
