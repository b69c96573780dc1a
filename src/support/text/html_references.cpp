/*
 * Replaces the character references in HTML text, numeric ones such as "&#65;" and named ones from
 * a table, by the UTF-8 text they stand for. One pass goes from "&" to "&" and copies the text
 * between them unchanged. Each helper gets the text after the prefix and tells how far the
 * reference reaches, and an "&" that starts none is kept.
 */
#include "support/text/html_references.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "support/core/pytext.hpp"
#include "support/text/html_references_detail.hpp"

namespace rirorer::text {
namespace {

// Bounds the lookups per "&"; a longer name in the table would never be found.
constexpr std::size_t LONGEST_NAME = 32;  // "CounterClockwiseContourIntegral;" and the like
constexpr char32_t REPLACEMENT = 0xFFFD;

// Code points 0x80..0x9F that the standard reads as Windows-1252 bytes.
constexpr std::pair<char32_t, char32_t> C1_REPLACEMENTS[] = {
    {0x80, 0x20AC}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026}, {0x86, 0x2020}, {0x87, 0x2021},
    {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160}, {0x8B, 0x2039}, {0x8C, 0x0152}, {0x8E, 0x017D}, {0x91, 0x2018},
    {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014}, {0x98, 0x02DC},
    {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A}, {0x9C, 0x0153}, {0x9E, 0x017E}, {0x9F, 0x0178},
};

// Zero, surrogates and values past 0x10FFFF become U+FFFD. The value 150 (0x96) gives 0x2013,
// while 0x81, which has no entry, stays as it is.
char32_t checked_code_point(std::uint64_t value) {
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return REPLACEMENT;
  for (const auto& [byte, replacement] : C1_REPLACEMENTS)
    if (value == byte) return replacement;
  return static_cast<char32_t>(value);
}

int digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `rest` begins after "&#". The decoded text and how many bytes of `rest` it
// used, or no value when no digit follows.
std::optional<std::pair<std::string, std::size_t>> numeric_reference(std::string_view rest) {
  const bool hex = !rest.empty() && (rest[0] == 'x' || rest[0] == 'X');
  std::size_t i = hex ? 1 : 0;
  const std::size_t first_digit = i;
  std::uint64_t value = 0;
  for (; i < rest.size(); ++i) {
    const int digit = digit_value(rest[i], hex);
    if (digit < 0) break;
    // Capped one above the largest code point: a long run of digits cannot overflow, and the value
    // stays out of range whatever digits follow.
    value = std::min<std::uint64_t>(value * (hex ? 16 : 10) + static_cast<unsigned>(digit), 0x110000);
  }
  // For "&#x;" no digit follows the x, so the caller keeps the "&" and the rest as text.
  if (i == first_digit) return std::nullopt;
  if (i < rest.size() && rest[i] == ';') ++i;
  std::string text;
  core::append_utf8(text, checked_code_point(value));
  return std::pair{std::move(text), i};
}

// `rest` begins after "&": the longest table name it begins with.
const detail::NamedReference* named_reference(std::string_view rest) {
  // The binary search needs the table in ascending byte order of the names.
  const auto table = detail::named_references();
  // Goes from long to short, so that a name is not cut off at a shorter one that it begins with.
  for (std::size_t length = std::min(rest.size(), LONGEST_NAME); length > 0; --length) {
    const std::string_view candidate = rest.substr(0, length);
    const auto found = std::lower_bound(table.begin(), table.end(), candidate,
                                        [](const detail::NamedReference& entry, std::string_view name) {
                                          return entry.name < name;
                                        });
    if (found != table.end() && found->name == candidate) return &*found;
  }
  return nullptr;
}

}  // namespace

// Decoded text goes straight to the output and is not scanned again, so a "&" that comes out of a
// reference cannot start another.
std::string decode_html_references(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(i, amp - i));
    const std::string_view rest = text.substr(amp + 1);
    if (!rest.empty() && rest[0] == '#') {
      if (auto decoded = numeric_reference(rest.substr(1))) {
        out += decoded->first;
        // The 2 stands for "&#". In "a&#65;b" the "&" is at 1 and "65;" uses 3 bytes, so the scan
        // goes on at 6, the "b".
        i = amp + 2 + decoded->second;
        continue;
      }
    } else if (const detail::NamedReference* reference = named_reference(rest)) {
      out += reference->text;
      i = amp + 1 + reference->name.size();
      continue;
    }
    out += '&';
    // Only the "&" is passed over, so a reference right after it is still found.
    i = amp + 1;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

}  // namespace rirorer::text
