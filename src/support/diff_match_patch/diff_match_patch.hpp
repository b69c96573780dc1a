#pragma once
// Diff, fuzzy match and patch over texts of code points: our port of the
// published diff-match-patch algorithms (Myers' diff with the usual
// speed-ups, Bitap matching, patches with context), written from their
// documented behaviour. The original library is
//   Copyright 2018 The diff-match-patch Authors.
//   Licensed under the Apache License, Version 2.0
//   (http://www.apache.org/licenses/LICENSE-2.0).
//
// The settings and operation names are the library's, so that code written
// against it reads the same here. Texts are std::u32string, one element per
// code point; the line mode stands one element for one line.
//
// Time: a diff runs under Diff_Timeout seconds, read from the injected
// clock's monotonic time. A diff cut short by the limit is still a valid
// diff (just not a minimal one); deadline_reached() tells a caller that some
// result of this object depended on time.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/core/clock.hpp"

namespace rirorer::dmp {

enum Operation : int { DIFF_DELETE = -1, DIFF_EQUAL = 0, DIFF_INSERT = 1 };

struct Diff {
  Operation op = DIFF_EQUAL;
  std::u32string text;
  friend bool operator==(const Diff&, const Diff&) = default;
};
using Diffs = std::vector<Diff>;

// One patch: its diffs (context included) and where it applies. Positions
// and lengths count elements; start1/length1 refer to the text the patch
// was made from, start2/length2 to the text it produces.
struct Patch {
  Diffs diffs;
  std::int64_t start1 = 0;
  std::int64_t start2 = 0;
  std::int64_t length1 = 0;
  std::int64_t length2 = 0;
  friend bool operator==(const Patch&, const Patch&) = default;
};
using Patches = std::vector<Patch>;

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Two texts as line characters and the line table their code points index
// (entry 0 is the empty text and stands for no line): the lines held as
// strings, or as views into the two texts.
template <class Line>
struct BasicLinesToChars {
  std::u32string chars1;
  std::u32string chars2;
  std::vector<Line> lineArray;
};
using LinesToChars = BasicLinesToChars<std::u32string>;
using LineViewsToChars = BasicLinesToChars<std::u32string_view>;

// The common middle of two texts and what lies around it in each.
struct HalfMatch {
  std::u32string text1_a, text1_b, text2_a, text2_b, mid_common;
  friend bool operator==(const HalfMatch&, const HalfMatch&) = default;
};

// The patched text and, per patch, whether it was placed.
struct PatchResult {
  std::u32string text;
  std::vector<bool> applied;
};

class diff_match_patch {
 public:
  explicit diff_match_patch(const core::Clock& clock = core::system_clock()) : clock_(&clock) {}

  // Seconds a diff may take; 0 or less means no limit (and no half-match).
  double Diff_Timeout = 1.0;
  // The cost of an empty edit, in characters, for the efficiency clean-up.
  int Diff_EditCost = 4;
  // 0.0 asks for a perfect match, 1.0 accepts anything.
  double Match_Threshold = 0.5;
  // How far from the expected place a match may lie: at this distance a
  // match scores as badly as a complete mismatch (0: exactly there).
  std::int64_t Match_Distance = 1000;
  // How much of a deletion may differ from the text at its place and still
  // be deleted (0.0 exactly, 1.0 anything).
  double Patch_DeleteThreshold = 0.5;
  // Context each patch carries on each side.
  std::int64_t Patch_Margin = 4;
  // The longest pattern the matcher takes; at most 128 here (the bit masks
  // are 128 bits wide).
  std::int64_t Match_MaxBits = 32;

  // True once a diff of this object stopped early at its deadline.
  bool deadline_reached() const noexcept { return deadline_reached_; }

  // ---- diff ---------------------------------------------------------------------------
  // `checklines`: a quick line-level diff first on long texts.
  Diffs diff_main(std::u32string_view text1, std::u32string_view text2, bool checklines = true);
  Diffs diff_main(std::u32string_view text1, std::u32string_view text2, bool checklines, Deadline deadline);
  Diffs diff_bisect(std::u32string_view text1, std::u32string_view text2, Deadline deadline);
  std::optional<HalfMatch> diff_halfMatch(std::u32string_view text1, std::u32string_view text2) const;
  LinesToChars diff_linesToChars(std::u32string_view text1, std::u32string_view text2) const;
  // The same encoding without a copy of each line: the texts must outlive it.
  LineViewsToChars diff_linesToViews(std::u32string_view text1, std::u32string_view text2) const;
  void diff_charsToLines(Diffs& diffs, const std::vector<std::u32string>& lineArray) const;
  static std::size_t diff_commonPrefix(std::u32string_view text1, std::u32string_view text2);
  static std::size_t diff_commonSuffix(std::u32string_view text1, std::u32string_view text2);
  static std::size_t diff_commonOverlap(std::u32string_view text1, std::u32string_view text2);

  void diff_cleanupSemantic(Diffs& diffs) const;
  void diff_cleanupSemanticLossless(Diffs& diffs) const;
  void diff_cleanupEfficiency(Diffs& diffs) const;
  void diff_cleanupMerge(Diffs& diffs) const;

  // The position in the diff's target text that `loc` of its source text
  // corresponds to (a position inside a deletion maps to where it was).
  static std::int64_t diff_xIndex(const Diffs& diffs, std::int64_t loc);
  static std::u32string diff_prettyHtml(const Diffs& diffs);
  static std::u32string diff_text1(const Diffs& diffs);
  static std::u32string diff_text2(const Diffs& diffs);
  static std::int64_t diff_levenshtein(const Diffs& diffs);

  // ---- match --------------------------------------------------------------------------
  // The best place of `pattern` in `text` near `loc`, or -1.
  std::int64_t match_main(std::u32string_view text, std::u32string_view pattern, std::int64_t loc) const;
  // Bitap search; a pattern longer than 128 elements is an InvalidValueError.
  std::int64_t match_bitap(std::u32string_view text, std::u32string_view pattern, std::int64_t loc) const;
  using Mask = unsigned __int128;
  static std::unordered_map<char32_t, Mask> match_alphabet(std::u32string_view pattern);

  // ---- patch --------------------------------------------------------------------------
  Patches patch_make(std::u32string_view text1, const Diffs& diffs) const;
  void patch_addContext(Patch& patch, std::u32string_view text) const;
  std::u32string patch_addPadding(Patches& patches) const;
  // Cuts patches longer than Match_MaxBits into pieces the matcher takes.
  // Only as many places are visited as there were patches (the pieces of a
  // split take the places after it), so a later long patch can stay whole,
  // as in the reference.
  void patch_splitMax(Patches& patches) const;
  PatchResult patch_apply(const Patches& patches, std::u32string_view text);

 private:
  Deadline deadline_from_now() const;
  bool past(const Deadline& deadline);
  Diffs diff_compute(std::u32string_view text1, std::u32string_view text2, bool checklines, Deadline deadline);
  Diffs diff_lineMode(std::u32string_view text1, std::u32string_view text2, Deadline deadline);
  Diffs diff_bisectSplit(std::u32string_view text1, std::u32string_view text2, std::int64_t x, std::int64_t y,
                         Deadline deadline);
  std::int64_t patch_locate(std::u32string_view text, std::u32string_view text1, std::int64_t expected_loc,
                            std::int64_t& end_loc) const;
  bool patch_place(std::u32string& text, const Patch& patch, std::u32string_view text1, std::int64_t start_loc,
                   std::int64_t end_loc);
  // Puts the pieces of `bigpatch` into `patches` from place `at` on.
  void split_one_patch(Patches& patches, Patch bigpatch, std::size_t at) const;

  const core::Clock* clock_;
  bool deadline_reached_ = false;
};

}  // namespace rirorer::dmp
