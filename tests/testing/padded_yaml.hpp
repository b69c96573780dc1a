#pragma once
// A YAML text made exactly `size` bytes long by a comment after `yaml` (a
// line of its own) that ends in a two-byte character, so that a byte bound
// of `size - 1` falls inside that character:
//
//   padded_yaml("a: 1\n", 12)  -> "a: 1\n# xx\xc3\xa9"
#include <cstddef>
#include <string>

namespace rirorer::testing {

inline std::string padded_yaml(const std::string& yaml, std::size_t size) {
  const std::string start = "# ", last = "\xc3\xa9";
  return yaml + start + std::string(size - yaml.size() - start.size() - last.size(), 'x') + last;
}

}  // namespace rirorer::testing
