// The diff itself: trimming of the common ends, the quick cases, the
// half-match split, the line-mode pass and Myers' bisection.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "support/diff_match_patch/diff_match_patch.hpp"
#include "support/core/text_numbers.hpp"
#include "support/core/u32text.hpp"
#include "support/diff_match_patch/detail/edit_run.hpp"
#include "support/diff_match_patch/detail/text_slices.hpp"

namespace rirorer::dmp {
namespace {



// The two searches of the bisection, one from each end, with their frontier
// vectors and the bounds that keep them inside the edit graph.
struct BisectState {
  std::u32string_view text1;
  std::u32string_view text2;
  std::int64_t length1;
  std::int64_t length2;
  std::int64_t v_offset;
  std::int64_t v_length;
  std::vector<std::int64_t> v1;
  std::vector<std::int64_t> v2;
  std::int64_t delta;
  bool front;
  std::int64_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;
};

// One round of the forward search for edit distance d. True with (x, y) set
// when the paths met.
bool bisect_forward(BisectState& s, std::int64_t d, std::int64_t& x, std::int64_t& y) {
  for (std::int64_t k1 = -d + s.k1start; k1 < d + 1 - s.k1end; k1 += 2) {
    const std::int64_t k1_offset = s.v_offset + k1;
    std::int64_t x1 = 0;
    if (k1 == -d || (k1 != d && s.v1[k1_offset - 1] < s.v1[k1_offset + 1])) {
      x1 = s.v1[k1_offset + 1];
    } else {
      x1 = s.v1[k1_offset - 1] + 1;
    }
    std::int64_t y1 = x1 - k1;
    while (x1 < s.length1 && y1 < s.length2 && s.text1[x1] == s.text2[y1]) {
      ++x1;
      ++y1;
    }
    s.v1[k1_offset] = x1;
    if (x1 > s.length1) {
      s.k1end += 2;  // ran off the right of the graph
    } else if (y1 > s.length2) {
      s.k1start += 2;  // ran off the bottom
    } else if (s.front) {
      const std::int64_t k2_offset = s.v_offset + s.delta - k1;
      if (k2_offset >= 0 && k2_offset < s.v_length && s.v2[k2_offset] != -1) {
        if (x1 >= s.length1 - s.v2[k2_offset]) {
          x = x1;
          y = y1;
          return true;
        }
      }
    }
  }
  return false;
}

// One round of the reverse search, from the ends of the texts.
bool bisect_reverse(BisectState& s, std::int64_t d, std::int64_t& x, std::int64_t& y) {
  for (std::int64_t k2 = -d + s.k2start; k2 < d + 1 - s.k2end; k2 += 2) {
    const std::int64_t k2_offset = s.v_offset + k2;
    std::int64_t x2 = 0;
    if (k2 == -d || (k2 != d && s.v2[k2_offset - 1] < s.v2[k2_offset + 1])) {
      x2 = s.v2[k2_offset + 1];
    } else {
      x2 = s.v2[k2_offset - 1] + 1;
    }
    std::int64_t y2 = x2 - k2;
    while (x2 < s.length1 && y2 < s.length2 && s.text1[s.length1 - x2 - 1] == s.text2[s.length2 - y2 - 1]) {
      ++x2;
      ++y2;
    }
    s.v2[k2_offset] = x2;
    if (x2 > s.length1) {
      s.k2end += 2;
    } else if (y2 > s.length2) {
      s.k2start += 2;
    } else if (!s.front) {
      const std::int64_t k1_offset = s.v_offset + s.delta - k2;
      if (k1_offset >= 0 && k1_offset < s.v_length && s.v1[k1_offset] != -1) {
        const std::int64_t x1 = s.v1[k1_offset];
        const std::int64_t y1 = s.v_offset + x1 - k1_offset;
        if (x1 >= s.length1 - x2) {
          x = x1;
          y = y1;
          return true;
        }
      }
    }
  }
  return false;
}

// The best common middle of two texts that starts with the quarter of
// `longtext` at i, when it is at least half as long as `longtext`.
std::optional<HalfMatch> half_match_at(std::u32string_view longtext, std::u32string_view shorttext, std::size_t i) {
  const std::u32string_view seed = detail::slice(longtext, i, i + longtext.size() / 4);
  HalfMatch best;
  std::int64_t j = detail::find(shorttext, seed, 0);
  while (j != -1) {
    const auto uj = static_cast<std::size_t>(j);
    const std::size_t prefix_length = diff_match_patch::diff_commonPrefix(longtext.substr(i), shorttext.substr(uj));
    const std::size_t suffix_length =
        diff_match_patch::diff_commonSuffix(longtext.substr(0, i), shorttext.substr(0, uj));
    if (best.mid_common.size() < suffix_length + prefix_length) {
      best.mid_common = std::u32string(shorttext.substr(uj - suffix_length, suffix_length + prefix_length));
      best.text1_a = std::u32string(longtext.substr(0, i - suffix_length));
      best.text1_b = std::u32string(longtext.substr(i + prefix_length));
      best.text2_a = std::u32string(shorttext.substr(0, uj - suffix_length));
      best.text2_b = std::u32string(shorttext.substr(uj + prefix_length));
    }
    j = detail::find(shorttext, seed, j + 1);
  }
  if (best.mid_common.size() * 2 >= longtext.size()) return best;
  return std::nullopt;
}

}  // namespace

Deadline diff_match_patch::deadline_from_now() const {
  if (Diff_Timeout <= 0) return std::nullopt;
  return clock_->monotonic() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(Diff_Timeout));
}

bool diff_match_patch::past(const Deadline& deadline) {
  if (!deadline || clock_->monotonic() <= *deadline) return false;
  deadline_reached_ = true;
  return true;
}

Diffs diff_match_patch::diff_main(std::u32string_view text1, std::u32string_view text2, bool checklines) {
  return diff_main(text1, text2, checklines, deadline_from_now());
}

Diffs diff_match_patch::diff_main(std::u32string_view text1, std::u32string_view text2, bool checklines,
                                  Deadline deadline) {
  if (text1 == text2) {
    if (text1.empty()) return {};
    return {{DIFF_EQUAL, std::u32string(text1)}};
  }
  const std::size_t prefix_length = diff_commonPrefix(text1, text2);
  const std::u32string_view common_prefix = text1.substr(0, prefix_length);
  text1.remove_prefix(prefix_length);
  text2.remove_prefix(prefix_length);
  const std::size_t suffix_length = diff_commonSuffix(text1, text2);
  const std::u32string_view common_suffix = text1.substr(text1.size() - suffix_length);
  text1.remove_suffix(suffix_length);
  text2.remove_suffix(suffix_length);

  Diffs diffs = diff_compute(text1, text2, checklines, deadline);
  if (!common_prefix.empty()) diffs.insert(diffs.begin(), {DIFF_EQUAL, std::u32string(common_prefix)});
  if (!common_suffix.empty()) diffs.push_back({DIFF_EQUAL, std::u32string(common_suffix)});
  diff_cleanupMerge(diffs);
  return diffs;
}

Diffs diff_match_patch::diff_compute(std::u32string_view text1, std::u32string_view text2, bool checklines,
                                     Deadline deadline) {
  if (text1.empty()) return {{DIFF_INSERT, std::u32string(text2)}};
  if (text2.empty()) return {{DIFF_DELETE, std::u32string(text1)}};
  const bool first_longer = text1.size() > text2.size();
  const std::u32string_view longtext = first_longer ? text1 : text2;
  const std::u32string_view shorttext = first_longer ? text2 : text1;
  const std::size_t i = longtext.find(shorttext);
  if (i != std::u32string_view::npos) {
    // The shorter text lies inside the longer one.
    const Operation op = first_longer ? DIFF_DELETE : DIFF_INSERT;
    return {{op, std::u32string(longtext.substr(0, i))},
            {DIFF_EQUAL, std::u32string(shorttext)},
            {op, std::u32string(longtext.substr(i + shorttext.size()))}};
  }
  if (shorttext.size() == 1) {
    // One character that is not in the other text: nothing in common.
    return {{DIFF_DELETE, std::u32string(text1)}, {DIFF_INSERT, std::u32string(text2)}};
  }
  if (auto hm = diff_halfMatch(text1, text2)) {
    Diffs diffs = diff_main(hm->text1_a, hm->text2_a, checklines, deadline);
    Diffs diffs_b = diff_main(hm->text1_b, hm->text2_b, checklines, deadline);
    diffs.push_back({DIFF_EQUAL, std::move(hm->mid_common)});
    diffs.insert(diffs.end(), std::make_move_iterator(diffs_b.begin()), std::make_move_iterator(diffs_b.end()));
    return diffs;
  }
  if (checklines && text1.size() > 100 && text2.size() > 100) return diff_lineMode(text1, text2, deadline);
  return diff_bisect(text1, text2, deadline);
}

Diffs diff_match_patch::diff_lineMode(std::u32string_view text1, std::u32string_view text2, Deadline deadline) {
  LinesToChars encoded = diff_linesToChars(text1, text2);
  Diffs diffs = diff_main(encoded.chars1, encoded.chars2, false, deadline);
  diff_charsToLines(diffs, encoded.lineArray);
  diff_cleanupSemantic(diffs);

  // Rediff each run of deletions and insertions character by character.
  diffs.push_back({DIFF_EQUAL, U""});
  std::size_t pointer = 0;
  detail::EditRun run;
  while (pointer < diffs.size()) {
    if (!run.take(diffs[pointer])) {
      if (run.count_delete >= 1 && run.count_insert >= 1) {
        Diffs sub = diff_main(run.text_delete, run.text_insert, false, deadline);
        const std::size_t first = pointer - run.size();
        diffs.erase(diffs.begin() + static_cast<std::ptrdiff_t>(first),
                    diffs.begin() + static_cast<std::ptrdiff_t>(pointer));
        diffs.insert(diffs.begin() + static_cast<std::ptrdiff_t>(first), sub.begin(), sub.end());
        pointer = first + sub.size();
      }
      run = {};
    }
    ++pointer;
  }
  diffs.pop_back();
  return diffs;
}

Diffs diff_match_patch::diff_bisect(std::u32string_view text1, std::u32string_view text2, Deadline deadline) {
  const auto length1 = static_cast<std::int64_t>(text1.size());
  const auto length2 = static_cast<std::int64_t>(text2.size());
  const std::int64_t max_d = (length1 + length2 + 1) / 2;
  BisectState s{text1, text2, length1, length2, max_d, 2 * max_d, {}, {}, length1 - length2, false};
  s.v1.assign(static_cast<std::size_t>(s.v_length), -1);
  s.v1[static_cast<std::size_t>(s.v_offset + 1)] = 0;
  s.v2 = s.v1;
  // With an odd difference of lengths the forward path meets the reverse one.
  s.front = s.delta % 2 != 0;
  for (std::int64_t d = 0; d < max_d; ++d) {
    if (past(deadline)) break;
    std::int64_t x = 0;
    std::int64_t y = 0;
    if (bisect_forward(s, d, x, y) || bisect_reverse(s, d, x, y)) return diff_bisectSplit(text1, text2, x, y, deadline);
  }
  // Out of time (or no common path, which cannot happen): no common part.
  return {{DIFF_DELETE, std::u32string(text1)}, {DIFF_INSERT, std::u32string(text2)}};
}

Diffs diff_match_patch::diff_bisectSplit(std::u32string_view text1, std::u32string_view text2, std::int64_t x,
                                         std::int64_t y, Deadline deadline) {
  const auto ux = static_cast<std::size_t>(x);
  const auto uy = static_cast<std::size_t>(y);
  Diffs diffs = diff_main(text1.substr(0, ux), text2.substr(0, uy), false, deadline);
  Diffs diffs_b = diff_main(text1.substr(ux), text2.substr(uy), false, deadline);
  diffs.insert(diffs.end(), std::make_move_iterator(diffs_b.begin()), std::make_move_iterator(diffs_b.end()));
  return diffs;
}

std::optional<HalfMatch> diff_match_patch::diff_halfMatch(std::u32string_view text1,
                                                          std::u32string_view text2) const {
  if (Diff_Timeout <= 0) return std::nullopt;  // unlimited time: find the minimal diff instead
  const bool first_longer = text1.size() > text2.size();
  const std::u32string_view longtext = first_longer ? text1 : text2;
  const std::u32string_view shorttext = first_longer ? text2 : text1;
  if (longtext.size() < 4 || shorttext.size() * 2 < longtext.size()) return std::nullopt;
  // Seeds at the second and the third quarter of the longer text.
  std::optional<HalfMatch> hm1 = half_match_at(longtext, shorttext, (longtext.size() + 3) / 4);
  std::optional<HalfMatch> hm2 = half_match_at(longtext, shorttext, (longtext.size() + 1) / 2);
  if (!hm1 && !hm2) return std::nullopt;
  HalfMatch hm;
  if (!hm2) {
    hm = std::move(*hm1);
  } else if (!hm1) {
    hm = std::move(*hm2);
  } else {
    hm = hm1->mid_common.size() > hm2->mid_common.size() ? std::move(*hm1) : std::move(*hm2);
  }
  if (first_longer) return hm;
  return HalfMatch{std::move(hm.text2_a), std::move(hm.text2_b), std::move(hm.text1_a), std::move(hm.text1_b),
                   std::move(hm.mid_common)};
}

namespace {

using LineTable = core::TextNumbers<char32_t>;

// Adds each line of `text` to the table (when new) and returns the text as
// line characters. When the table is full, the rest of the text becomes its
// last line. The table's texts are views into the texts being encoded; its
// numbers are the indexes of `line_array`.
template <class Line>
std::u32string munge_lines(std::u32string_view text, std::vector<Line>& line_array, LineTable& line_hash,
                           std::size_t max_lines) {
  std::u32string chars;
  chars.reserve(text.size() / 16 + 1);  // lines of code are rarely shorter
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    const std::size_t line_feed = core::find_char(text.substr(line_start), U'\n');
    std::size_t line_end = line_feed == std::u32string_view::npos ? text.size() - 1 : line_start + line_feed;
    std::u32string_view line = text.substr(line_start, line_end + 1 - line_start);
    std::uint32_t number = line_array.size() == max_lines ? line_hash.find(line) : line_hash.number(line);
    if (number == LineTable::kNone) {
      line = text.substr(line_start);
      line_end = text.size();
      number = line_hash.renumber(line);
    }
    if (number == line_array.size()) line_array.emplace_back(line);
    chars += static_cast<char32_t>(number);
    line_start = line_end + 1;
  }
  return chars;
}

template <class Line>
BasicLinesToChars<Line> encode_lines(std::u32string_view text1, std::u32string_view text2) {
  BasicLinesToChars<Line> out;
  out.lineArray.emplace_back();  // index 0 stands for no line
  LineTable line_hash(text1.size() / 16 + text2.size() / 16);
  line_hash.number(U"");
  // The first text may take 2/3 of the code points, the second the rest.
  out.chars1 = munge_lines(text1, out.lineArray, line_hash, 666666);
  out.chars2 = munge_lines(text2, out.lineArray, line_hash, 1114111);
  return out;
}

}  // namespace

LinesToChars diff_match_patch::diff_linesToChars(std::u32string_view text1, std::u32string_view text2) const {
  return encode_lines<std::u32string>(text1, text2);
}

LineViewsToChars diff_match_patch::diff_linesToViews(std::u32string_view text1, std::u32string_view text2) const {
  return encode_lines<std::u32string_view>(text1, text2);
}

void diff_match_patch::diff_charsToLines(Diffs& diffs, const std::vector<std::u32string>& lineArray) const {
  for (Diff& diff : diffs) {
    std::u32string text;
    for (char32_t c : diff.text) text += lineArray.at(c);
    diff.text = std::move(text);
  }
}

std::size_t diff_match_patch::diff_commonPrefix(std::u32string_view text1, std::u32string_view text2) {
  const std::size_t n = std::min(text1.size(), text2.size());
  std::size_t i = 0;
  while (i < n && text1[i] == text2[i]) ++i;
  return i;
}

std::size_t diff_match_patch::diff_commonSuffix(std::u32string_view text1, std::u32string_view text2) {
  const std::size_t n = std::min(text1.size(), text2.size());
  std::size_t i = 0;
  while (i < n && text1[text1.size() - 1 - i] == text2[text2.size() - 1 - i]) ++i;
  return i;
}

std::size_t diff_match_patch::diff_commonOverlap(std::u32string_view text1, std::u32string_view text2) {
  if (text1.empty() || text2.empty()) return 0;
  // Only the end of text1 and the start of text2 can overlap.
  if (text1.size() > text2.size()) text1 = text1.substr(text1.size() - text2.size());
  if (text2.size() > text1.size()) text2 = text2.substr(0, text1.size());
  const std::size_t text_length = text1.size();
  if (text1 == text2) return text_length;
  // Grow the candidate only where its last part occurs in text2.
  std::size_t best = 0;
  std::size_t length = 1;
  while (true) {
    const std::u32string_view pattern = text1.substr(text_length - length);
    const std::size_t found = text2.find(pattern);
    if (found == std::u32string_view::npos) return best;
    length += found;
    if (found == 0 || text1.substr(text_length - length) == text2.substr(0, length)) {
      best = length;
      ++length;
    }
  }
}

}  // namespace rirorer::dmp
