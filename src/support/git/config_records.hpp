#pragma once
// The records of `git config -z` output: each "key\nvalue" (a key alone for
// a key without a value), and with --show-scope or --show-origin those on
// records of their own before each.
#include <string_view>
#include <vector>

namespace rirorer::git {

inline std::vector<std::string_view> config_records(std::string_view text) {
  std::vector<std::string_view> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\0');
    found.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return found;
}

}  // namespace rirorer::git
