// Fuzzy matching: the Bitap algorithm with a score that weighs errors
// against the distance from the expected place.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "support/core/errors.hpp"
#include "support/diff_match_patch/detail/text_slices.hpp"
#include "support/diff_match_patch/diff_match_patch.hpp"

namespace rirorer::dmp {
namespace {

using Mask = diff_match_patch::Mask;
constexpr std::int64_t kMaskBits = 128;

// Scores a match with e errors at x: 0 is best, 1 as bad as a mismatch.
struct BitapScorer {
  std::int64_t pattern_length;
  std::int64_t loc;
  std::int64_t distance;
  double operator()(std::int64_t e, std::int64_t x) const {
    const double accuracy = static_cast<double>(e) / static_cast<double>(pattern_length);
    const std::int64_t proximity = std::abs(loc - x);
    if (distance == 0) return proximity != 0 ? 1.0 : accuracy;
    return accuracy + static_cast<double>(proximity) / static_cast<double>(distance);
  }
};

// The widest distance from `loc` at which d errors can still beat the
// threshold, by binary search below `bin_max`.
std::int64_t bitap_reach(const BitapScorer& score, std::int64_t d, double threshold, std::int64_t bin_max) {
  std::int64_t bin_min = 0;
  std::int64_t bin_mid = bin_max;
  while (bin_min < bin_mid) {
    if (score(d, score.loc + bin_mid) <= threshold) {
      bin_min = bin_mid;
    } else {
      bin_max = bin_mid;
    }
    bin_mid = (bin_max - bin_min) / 2 + bin_min;
  }
  return bin_mid;
}

// match_alphabet's masks in an open-addressed table of 256 places (a
// pattern has at most 128 distinct characters), read once for every text
// character of every round: a probe or two, no node to follow.
class AlphabetMasks {
 public:
  explicit AlphabetMasks(std::u32string_view pattern) {
    for (const auto& [c, mask] : diff_match_patch::match_alphabet(pattern)) slot(c).mask = mask;
  }

  // The character's mask; 0 for one the pattern lacks.
  Mask operator[](char32_t c) const {
    for (std::size_t at = place(c);; at = (at + 1) % kPlaces) {
      if (!places_[at].used) return 0;
      if (places_[at].c == c) return places_[at].mask;
    }
  }

 private:
  static constexpr std::size_t kPlaces = 256;
  struct Place {
    Mask mask = 0;
    char32_t c = 0;
    bool used = false;
  };

  static std::size_t place(char32_t c) { return (static_cast<std::uint32_t>(c) * 0x9E3779B1u) >> 24; }

  Place& slot(char32_t c) {
    std::size_t at = place(c);
    while (places_[at].used && places_[at].c != c) at = (at + 1) % kPlaces;
    places_[at].used = true;
    places_[at].c = c;
    return places_[at];
  }

  Place places_[kPlaces];
};

}  // namespace

std::int64_t diff_match_patch::match_main(std::u32string_view text, std::u32string_view pattern,
                                          std::int64_t loc) const {
  loc = std::max<std::int64_t>(0, std::min<std::int64_t>(loc, static_cast<std::int64_t>(text.size())));
  if (text == pattern) return 0;
  if (text.empty()) return -1;
  if (detail::slice(text, static_cast<std::size_t>(loc), static_cast<std::size_t>(loc) + pattern.size()) ==
      pattern) {
    return loc;  // a perfect match where expected
  }
  return match_bitap(text, pattern, loc);
}

std::unordered_map<char32_t, Mask> diff_match_patch::match_alphabet(std::u32string_view pattern) {
  std::unordered_map<char32_t, Mask> s;
  for (std::size_t i = 0; i < pattern.size(); ++i) s[pattern[i]] |= Mask{1} << (pattern.size() - i - 1);
  return s;
}

std::int64_t diff_match_patch::match_bitap(std::u32string_view text, std::u32string_view pattern,
                                           std::int64_t loc) const {
  const auto pattern_length = static_cast<std::int64_t>(pattern.size());
  const auto text_length = static_cast<std::int64_t>(text.size());
  if (pattern_length == 0 || pattern_length > kMaskBits) {
    throw core::InvalidValueError("Pattern too long for this application.");
  }
  const AlphabetMasks s(pattern);
  const BitapScorer score{pattern_length, loc, Match_Distance};

  // An exact match nearby (either side) bounds the threshold at once.
  double score_threshold = Match_Threshold;
  std::int64_t best_loc = detail::find(text, pattern, loc);
  if (best_loc != -1) {
    score_threshold = std::min(score(0, best_loc), score_threshold);
    best_loc = detail::rfind_from(text, pattern, loc + pattern_length);
    if (best_loc != -1) score_threshold = std::min(score(0, best_loc), score_threshold);
  }

  const Mask matchmask = Mask{1} << (pattern_length - 1);
  best_loc = -1;
  std::int64_t bin_max = pattern_length + text_length;
  std::vector<Mask> last_rd;
  for (std::int64_t d = 0; d < pattern_length; ++d) {
    const std::int64_t bin_mid = bitap_reach(score, d, score_threshold, bin_max);
    bin_max = bin_mid;  // the next round is no wider
    const std::int64_t start = std::max<std::int64_t>(1, loc - bin_mid + 1);
    const std::int64_t finish = std::min(loc + bin_mid, text_length) + pattern_length;

    std::vector<Mask> rd(static_cast<std::size_t>(finish + 2), 0);
    rd[static_cast<std::size_t>(finish + 1)] = (Mask{1} << d) - 1;
    for (std::int64_t j = finish; j >= start; --j) {
      const Mask char_match = j - 1 < text_length ? s[text[static_cast<std::size_t>(j - 1)]] : 0;
      const auto uj = static_cast<std::size_t>(j);
      if (d == 0) {
        rd[uj] = ((rd[uj + 1] << 1) | 1) & char_match;  // first pass: exact match
      } else {
        // Later passes: a substitution, insertion or deletion more.
        const Mask prev_j = uj < last_rd.size() ? last_rd[uj] : 0;
        const Mask prev_j1 = uj + 1 < last_rd.size() ? last_rd[uj + 1] : 0;
        rd[uj] = (((rd[uj + 1] << 1) | 1) & char_match) | (((prev_j1 | prev_j) << 1) | 1) | prev_j1;
      }
      if ((rd[uj] & matchmask) != 0) {
        const double candidate = score(d, j - 1);
        if (candidate <= score_threshold) {
          score_threshold = candidate;
          best_loc = j - 1;
          // Once past the expected place nothing further left can score
          // better.
          if (best_loc <= loc) break;
        }
      }
    }
    if (score(d + 1, loc) > score_threshold) break;  // no better match with more errors
    last_rd = std::move(rd);
  }
  return best_loc;
}

}  // namespace rirorer::dmp
