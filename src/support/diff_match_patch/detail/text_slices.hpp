#pragma once
// Cuts and searches with the bounds rules the algorithms are written for:
// a cut past the end is shortened (or empty), a search that finds nothing
// gives -1.
#include <algorithm>
#include <cstdint>
#include <string_view>

namespace rirorer::dmp::detail {

// text[begin:end] with both bounds clamped to the text.
inline std::u32string_view slice(std::u32string_view text, std::size_t begin, std::size_t end) {
  begin = std::min(begin, text.size());
  end = std::min(end, text.size());
  if (end <= begin) return {};
  return text.substr(begin, end - begin);
}

// The first place of `needle` at or after `from`, or -1.
inline std::int64_t find(std::u32string_view text, std::u32string_view needle, std::int64_t from) {
  if (from < 0) from = 0;
  if (static_cast<std::size_t>(from) > text.size()) return -1;
  const std::size_t at = text.find(needle, static_cast<std::size_t>(from));
  return at == std::u32string_view::npos ? -1 : static_cast<std::int64_t>(at);
}

// The last place of `needle` at or after `from`, or -1.
inline std::int64_t rfind_from(std::u32string_view text, std::u32string_view needle, std::int64_t from) {
  if (from < 0) from = 0;
  if (static_cast<std::size_t>(from) > text.size()) return -1;
  const std::size_t at = text.rfind(needle);
  if (at == std::u32string_view::npos || at < static_cast<std::size_t>(from)) return -1;
  return static_cast<std::int64_t>(at);
}

}  // namespace rirorer::dmp::detail
