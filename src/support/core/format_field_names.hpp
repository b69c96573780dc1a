#pragma once
// The field names of a str.format template (see str_format in pytext.hpp),
// apart so that the widely included text header stays as it is.
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::core {

// Each field name once, in the order the names first occur ("{a}{b}{a}"
// gives a, b); "{{" and "}}" name nothing. A malformed template is the
// InvalidValueError str_format would raise.
std::vector<std::string> format_field_names(std::string_view tmpl);

}  // namespace rirorer::core
