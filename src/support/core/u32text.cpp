#include "support/core/u32text.hpp"

#include <algorithm>
#include <array>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::core {
namespace {

[[noreturn]] void throw_bad_utf8(std::size_t offset) {
  throw DecodeError("invalid UTF-8 at byte " + std::to_string(offset));
}

// The number of continuation bytes a lead byte announces and the smallest
// code point that form may carry; zero continuations for a byte that leads
// nothing.
struct Lead {
  int continuations;
  char32_t bits;
  char32_t minimum;
};

Lead read_lead(unsigned char byte) {
  if (byte < 0x80) return {0, byte, 0};
  if ((byte & 0xE0) == 0xC0) return {1, static_cast<char32_t>(byte & 0x1F), 0x80};
  if ((byte & 0xF0) == 0xE0) return {2, static_cast<char32_t>(byte & 0x0F), 0x800};
  if ((byte & 0xF8) == 0xF0) return {3, static_cast<char32_t>(byte & 0x07), 0x10000};
  return {-1, 0, 0};
}

}  // namespace

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Lead lead = read_lead(static_cast<unsigned char>(bytes[pos]));
    if (lead.continuations < 0) throw_bad_utf8(pos);
    char32_t cp = lead.bits;
    for (int i = 1; i <= lead.continuations; ++i) {
      if (pos + i >= bytes.size()) throw_bad_utf8(pos);
      const auto next = static_cast<unsigned char>(bytes[pos + i]);
      if ((next & 0xC0) != 0x80) throw_bad_utf8(pos);
      cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < lead.minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) throw_bad_utf8(pos);
    out += cp;
    pos += 1 + lead.continuations;
  }
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}


std::size_t find_line_boundary(std::u32string_view text, std::size_t from) {
  constexpr std::size_t kBlock = 16;
  std::size_t at = from;
  for (; at + kBlock <= text.size(); at += kBlock) {
    unsigned other = 0;
    for (std::size_t k = 0; k < kBlock; ++k) other |= static_cast<unsigned>(text[at + k] - 0x20u >= 0x65u);
    if (!other) continue;  // printable ASCII only
    for (std::size_t k = 0; k < kBlock; ++k) {
      if (is_line_boundary(text[at + k])) return at + k;
    }
  }
  for (; at < text.size(); ++at) {
    if (is_line_boundary(text[at])) return at;
  }
  return std::u32string_view::npos;
}

std::size_t line_end(std::u32string_view text, std::size_t start) {
  const std::size_t boundary = find_line_boundary(text, start);
  if (boundary == std::u32string_view::npos) return text.size();
  const bool cr_lf = text[boundary] == U'\r' && boundary + 1 < text.size() && text[boundary + 1] == U'\n';
  return boundary + (cr_lf ? 2 : 1);
}

std::vector<std::u32string_view> split_lines_keepends(std::u32string_view text) {
  std::vector<std::u32string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = line_end(text, start);
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::size_t count_lines(std::u32string_view text) {
  // Blocks of printable ASCII and line feeds (most of any text) are counted
  // by a scan the compiler can vectorise, the others character by character;
  // a CR LF counts once, at its CR.
  const auto boundaries_in = [text](std::size_t begin, std::size_t end) {
    std::size_t boundaries = 0;
    for (std::size_t i = begin; i < end; ++i) {
      if (is_line_boundary(text[i]) && !(text[i] == U'\n' && i > 0 && text[i - 1] == U'\r')) ++boundaries;
    }
    return boundaries;
  };
  constexpr std::size_t kBlock = 16;
  std::size_t boundaries = 0;
  std::size_t at = 0;
  for (; at + kBlock <= text.size(); at += kBlock) {
    unsigned plain = 1;
    unsigned line_feeds = 0;
    for (std::size_t k = 0; k < kBlock; ++k) {
      const char32_t c = text[at + k];
      plain &= static_cast<unsigned>(c - 0x20u < 0x65u) | static_cast<unsigned>(c == U'\n');
      line_feeds += static_cast<unsigned>(c == U'\n');
    }
    // A line feed just after a CR ending the block before belongs to it.
    const bool plain_start = at == 0 || text[at - 1] != U'\r';
    boundaries += plain && plain_start ? line_feeds : boundaries_in(at, at + kBlock);
  }
  boundaries += boundaries_in(at, text.size());
  // The last line may have no boundary of its own.
  return boundaries + (!text.empty() && !is_line_boundary(text.back()) ? 1 : 0);
}

std::size_t find_text(std::u32string_view text, std::u32string_view pattern, std::size_t from) {
  const std::size_t m = pattern.size();
  if (m < 4 || from > text.size() || m > UINT32_MAX) return text.find(pattern, from);
  if (text.size() - from < m) return std::u32string_view::npos;
  // Shifts by the pair of characters under the pattern's last two places
  // (code has few distinct characters, so single ones recur near the
  // pattern's end and allow only short shifts; pairs recur far less):
  // pairs sharing a slot share the smallest shift, which is safe. Only as
  // many of the pattern's last places are read as there are places left to
  // try, since a longer shift ends the search all the same: a long pattern
  // in a text hardly longer than it costs no pass of its own. A pair the
  // pattern lacks there shifts by that reach.
  constexpr std::size_t kSlots = 4096;
  const auto slot = [](char32_t first, char32_t second) { return ((first << 5) ^ second) & (kSlots - 1); };
  const std::size_t reach = std::min(m - 1, text.size() - from - m + 1);
  std::array<std::uint32_t, kSlots> shift;
  shift.fill(static_cast<std::uint32_t>(reach));
  for (std::size_t i = std::max<std::size_t>(1, m - 1 - reach); i + 1 < m; ++i) {
    shift[slot(pattern[i - 1], pattern[i])] = static_cast<std::uint32_t>(m - 1 - i);
  }
  const char32_t last = pattern[m - 1];
  for (std::size_t at = from; text.size() - at >= m;) {
    const char32_t c = text[at + m - 1];
    if (c == last && std::char_traits<char32_t>::compare(text.data() + at, pattern.data(), m - 1) == 0) return at;
    at += shift[slot(text[at + m - 2], c)];
    if (at > text.size()) break;
  }
  return std::u32string_view::npos;
}

std::size_t find_char(std::u32string_view text, char32_t c) {
  constexpr std::size_t kBlock = 16;
  std::size_t at = 0;
  for (; at + kBlock <= text.size(); at += kBlock) {
    unsigned found = 0;
    for (std::size_t k = 0; k < kBlock; ++k) found |= static_cast<unsigned>(text[at + k] == c);
    if (found) break;
  }
  for (; at < text.size(); ++at) {
    if (text[at] == c) return at;
  }
  return std::u32string_view::npos;
}

std::u32string_view strip_white_space(std::u32string_view text) {
  while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace rirorer::core
