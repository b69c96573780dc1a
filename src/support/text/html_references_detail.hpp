#pragma once
// The table of named character references behind decode_html_references.
#include <span>
#include <string_view>

namespace rirorer::text::detail {

struct NamedReference {
  std::string_view name;  // without the "&"; with its ";" where the name has one
  std::string_view text;  // UTF-8
};

// Sorted by name, byte by byte.
std::span<const NamedReference> named_references();

}  // namespace rirorer::text::detail
