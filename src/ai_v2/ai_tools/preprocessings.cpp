#include "ai_v2/ai_tools/preprocessings.hpp"

#include "support/core/u32text.hpp"

namespace rirorer::ai_v2::ai_tools {

std::u32string reverse_lines(std::u32string_view text) {
  const std::vector<std::u32string_view> lines = core::split_lines_keepends(text);
  std::u32string out;
  out.reserve(text.size());
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) out += *line;
  return out;
}

Texts strip_blank_lines(const Texts& texts) {
  Texts out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::u32string_view text = texts[i];
    const std::size_t first = text.find_first_not_of(U'\n');
    if (first == std::u32string_view::npos) {
      text = {};
    } else {
      text = text.substr(first, text.find_last_not_of(U'\n') + 1 - first);
    }
    out[i].reserve(text.size() + 1);
    out[i] = text;
    out[i] += U'\n';
  }
  return out;
}

}  // namespace rirorer::ai_v2::ai_tools
