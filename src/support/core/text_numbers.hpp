#pragma once
// Numbers for distinct texts (lines, mostly): equal texts get equal numbers,
// 0, 1, ... in the order they are first met. The line matchers hash and
// compare each line's text once here and then work on its number, not at
// every level of their recursion.
//
//   number(text)     the text's number; the next one when it is new
//   numbers(texts)   number() of each in turn
//   find(text)       the text's number; kNone when it was never met
//   renumber(text)   the next number even when the text was met; from then
//                    on it stands for the text
//   reset(expected)  every text forgotten, the room kept (a table kept
//                    between calls numbers from 0 again)
//
// The table keeps views: the texts must outlive it. It is open-addressed
// (a text's number + 1, 0 for a free place) and at most half full.
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace rirorer::core {

// A cheap hash of a text's bytes: sixteen at a time in two independent
// lanes, each word mixed in by a multiplication, so that long lines cost a
// few cycles per word rather than one round per character.
inline std::uint64_t text_bytes_hash(const void* data, std::size_t size) {
  constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ULL;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::uint64_t left = size * kMix;
  std::uint64_t right = ~size;
  std::size_t at = 0;
  for (; at + 16 <= size; at += 16) {
    std::uint64_t words[2];
    std::memcpy(words, bytes + at, 16);
    left = (left ^ words[0]) * kMix;
    right = (right ^ words[1]) * kMix;
    left ^= left >> 32;
    right ^= right >> 29;
  }
  // The rest: the last sixteen bytes (some of them mixed in already) in one
  // fixed-size read, or a shorter text padded with zeros.
  std::uint64_t tail[2] = {0, 0};
  if (size >= 16) {
    std::memcpy(tail, bytes + size - 16, 16);
  } else if (size > 0) {
    std::memcpy(tail, bytes, size);
  }
  left = (left ^ tail[0]) * kMix;
  right = (right ^ tail[1]) * kMix;
  const std::uint64_t hash = (left ^ (right >> 31) ^ (right << 33)) * kMix;
  return hash ^ (hash >> 29);
}

template <class Char>
class TextNumbers {
 public:
  using View = std::basic_string_view<Char>;
  static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);

  // Room for `expected` distinct texts before the table first grows.
  explicit TextNumbers(std::size_t expected = 0) { reset(expected); }

  // Room for `expected` distinct texts, none known.
  void reset(std::size_t expected) {
    std::size_t places = 16;
    while (places < 2 * expected) places *= 2;
    table_.assign(places, 0);
    texts_.clear();
    hashes_.clear();
    texts_.reserve(expected);
    hashes_.reserve(expected);
  }

  std::uint32_t number(View text) {
    const std::uint64_t hash = hash_of(text);
    const std::size_t at = place_of(text, hash);
    return table_[at] != 0 ? table_[at] - 1 : add(at, text, hash);
  }

  std::uint32_t find(View text) const {
    const std::size_t at = place_of(text, hash_of(text));
    return table_[at] != 0 ? table_[at] - 1 : kNone;
  }

  std::uint32_t renumber(View text) {
    const std::uint64_t hash = hash_of(text);
    const std::size_t at = place_of(text, hash);
    if (table_[at] == 0) return add(at, text, hash);
    // The known place stands for the new number from now on.
    texts_.push_back(text);
    hashes_.push_back(hash);
    table_[at] = static_cast<std::uint32_t>(texts_.size());
    return table_[at] - 1;
  }

  // The number of each text in turn.
  std::vector<std::uint32_t> numbers(std::span<const View> texts) {
    std::vector<std::uint32_t> out;
    out.reserve(texts.size());
    for (const View text : texts) out.push_back(number(text));
    return out;
  }

  // The text a number stands for.
  View text(std::uint32_t number) const { return texts_[number]; }
  std::size_t size() const { return texts_.size(); }

 private:
  static std::uint64_t hash_of(View text) { return text_bytes_hash(text.data(), text.size() * sizeof(Char)); }

  // The place that holds `text`, or the free place where it would go.
  std::size_t place_of(View text, std::uint64_t hash) const {
    const std::size_t mask = table_.size() - 1;
    std::size_t at = hash & mask;
    for (; table_[at] != 0; at = (at + 1) & mask) {
      const std::uint32_t known = table_[at] - 1;
      if (hashes_[known] == hash && texts_[known] == text) break;
    }
    return at;
  }

  std::uint32_t add(std::size_t at, View text, std::uint64_t hash) {
    texts_.push_back(text);
    hashes_.push_back(hash);
    table_[at] = static_cast<std::uint32_t>(texts_.size());
    if (2 * texts_.size() > table_.size()) grow();
    return static_cast<std::uint32_t>(texts_.size() - 1);
  }

  // Twice the places, the numbers the table holds put in again.
  void grow() {
    std::vector<std::uint32_t> table(2 * table_.size(), 0);
    const std::size_t mask = table.size() - 1;
    for (const std::uint32_t entry : table_) {
      if (entry == 0) continue;
      std::size_t at = hashes_[entry - 1] & mask;
      while (table[at] != 0) at = (at + 1) & mask;
      table[at] = entry;
    }
    table_ = std::move(table);
  }

  std::vector<std::uint32_t> table_;
  std::vector<View> texts_;
  std::vector<std::uint64_t> hashes_;
};

}  // namespace rirorer::core
