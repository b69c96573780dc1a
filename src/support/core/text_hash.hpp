#pragma once
// A cheap hash of a short text (a line, a word) for the open-addressed
// tables that intern them: eight bytes at a time, each word mixed in by a
// multiplication. Each text is hashed once, so speed matters more than spread.
#include <cstdint>
#include <cstring>
#include <string_view>

namespace rirorer::core {

inline std::uint64_t text_hash(std::string_view text) {
  constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ULL;
  std::uint64_t h = text.size() * kMix;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    h = (h ^ word) * kMix;
    h ^= h >> 32;
  }
  // The last one to seven bytes: two four-byte loads that may overlap, or
  // the first, middle and last byte of a shorter rest (the size is in `h`).
  const char* rest = text.data() + at;
  const std::size_t left = text.size() - at;
  std::uint64_t tail = 0;
  if (left >= 4) {
    std::uint32_t low, high;
    std::memcpy(&low, rest, 4);
    std::memcpy(&high, rest + left - 4, 4);
    tail = (static_cast<std::uint64_t>(high) << 32) | low;
  } else if (left > 0) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(rest[i])); };
    tail = byte(0) << 16 | byte(left / 2) << 8 | byte(left - 1);
  }
  h = (h ^ tail) * kMix;
  return h ^ (h >> 29);
}

}  // namespace rirorer::core
