#pragma once
// Python renderings of JSON values: repr() and str() of the equivalent
// Python value, json.dumps(), and str.format with a JSON object of values.
#include <optional>
#include <string>
#include <string_view>

#include "support/core/json_fwd.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::core {

// repr() of the Python value: None, True, False, 1, 1.0, 'text', ['a', 'b'],
// {'k': 'v', 'n': 1} (keys in the object's order).
std::string py_repr(const Json& value);

// str() of the Python value: a string as it is, everything else as py_repr.
std::string py_str(const Json& value);

struct DumpsOptions {
  // Pretty printing: a newline and `indent` spaces per level (0 gives newlines only).
  std::optional<int> indent;
  // Between items: ", " by default, "," when indenting (the newline follows it).
  std::optional<std::string> item_separator;
  std::string key_separator = ": ";
  bool sort_keys = false;
  // Non-ASCII as \uXXXX escapes (surrogate pairs beyond U+FFFF).
  bool ensure_ascii = true;
};

// json.dumps(value, ...). Floats as Python prints them, non-finite ones as
// NaN / Infinity / -Infinity. A byte that is not UTF-8 is written as \udcXX.
std::string json_dumps(const Json& value, const DumpsOptions& options = {});

// str_format with the values of a JSON object, each rendered by py_str
// ("{name!r}" by py_repr). `values` must be an object. With this header a
// braced list of values fits both overloads: name its type.
std::string str_format(std::string_view tmpl, const Json& values);

}  // namespace rirorer::core
