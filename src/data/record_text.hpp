#pragma once
// Text forms for log lines and messages, in the shape Python prints a
// dataclass: "Name(field=value, ...)" with strings quoted, None for an empty
// optional and lists in brackets. Secrets are shown as MASK, never in clear.
// A record with a JSON field table takes its text form from the table (same
// rules); these pieces serve the values and records without one.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/core/enum_text.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::data {

// What a text form shows in place of a secret that is set.
inline constexpr std::string_view MASK = core::SECRET_MASK;

std::string repr(std::string_view text);
inline std::string repr(const std::string& text) { return repr(std::string_view(text)); }
inline std::string repr(const char* text) { return repr(std::string_view(text)); }
std::string repr(bool value);
std::string repr(double value);
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::string repr(T value) {
  return std::to_string(value);
}
// <GitProvider.GITHUB: 'GITHUB'>, as Python shows an enum member.
template <core::TextEnum E>
std::string repr(E member) {
  return "<" + std::string(core::enum_type_name<E>()) + "." + std::string(core::enum_name(member)) +
         ": " + repr(core::to_text(member)) + ">";
}
template <class T>
std::string repr(const std::optional<T>& value);
template <class T>
std::string repr(const std::vector<T>& values);

template <class T>
std::string repr(const std::optional<T>& value) {
  if (!value) return "None";
  return repr(*value);
}
template <class T>
std::string repr(const std::vector<T>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += repr(values[i]);
  }
  return out + "]";
}

// Builds a record's text form field by field.
class ReprFields {
 public:
  explicit ReprFields(std::string_view type_name) : text_(type_name) { text_ += '('; }
  template <class T>
  ReprFields& add(std::string_view name, const T& value) {
    return add_text(name, repr(value));
  }
  // A field whose text is already rendered.
  ReprFields& add_text(std::string_view name, std::string_view rendered);
  std::string str() const { return text_ + ')'; }

 private:
  std::string text_;
  bool first_ = true;
};

}  // namespace rirorer::data
