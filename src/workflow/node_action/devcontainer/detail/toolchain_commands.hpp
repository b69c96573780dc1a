#pragma once
// How a toolchain command is read, for the parser and for the progress log's
// discovery record alike.
//
// | call                      | gives                                                   |
// |---------------------------|---------------------------------------------------------|
// | normalize_command         | absent for absent; "none" for an empty value or none in |
// |                           | any case (trimmed, one trailing remark gone); else the  |
// |                           | command so trimmed                                      |
// | strip_trailing_annotation | the value without its last " (remark)", unless the      |
// |                           | remark holds &&, ||, ;, | or & (then the value whole)   |
#include <optional>
#include <string>

namespace rirorer::workflow::node_action::detail {

std::optional<std::string> normalize_command(const std::optional<std::string>& value);
std::string strip_trailing_annotation(const std::string& value);

}  // namespace rirorer::workflow::node_action::detail
