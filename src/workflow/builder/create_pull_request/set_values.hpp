#pragma once
// What the pull-request steps mean by a value that is "set": present and not
// empty. An absent value, an empty text, zero and an empty list are unset; a
// present record or enumeration member is set.
#include <concepts>
#include <optional>
#include <string>
#include <vector>

namespace rirorer::workflow::builder {

inline bool is_set(const std::string& text) { return !text.empty(); }

template <class T>
bool is_set(const std::vector<T>& items) {
  return !items.empty();
}

template <class T>
bool is_set(const std::optional<T>& value) {
  if (!value) return false;
  if constexpr (std::same_as<T, std::string> || requires { value->empty(); }) {
    return !value->empty();
  } else if constexpr (std::integral<T>) {
    return *value != 0;
  } else {
    return true;
  }
}

}  // namespace rirorer::workflow::builder
