#pragma once
// Marks such as "{R}" in a test's command lines and expected texts, filled
// with what only the running test knows (its scratch folder):
//
//   fill_marks("{R}/app", {{"{R}", root}})  -> "/tmp/x/app"
#include <string>
#include <utility>
#include <vector>

namespace rirorer::testing {

inline std::string fill_marks(std::string text, const std::vector<std::pair<std::string, std::string>>& marks) {
  for (const auto& [mark, value] : marks) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
      text.replace(at, mark.size(), value);
  }
  return text;
}

}  // namespace rirorer::testing
