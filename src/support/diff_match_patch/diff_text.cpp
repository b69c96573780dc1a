// What a diff says about its two texts: each text, positions across it,
// its edit distance and an HTML view.
#include <algorithm>

#include "support/diff_match_patch/diff_match_patch.hpp"

namespace rirorer::dmp {

// Maps an offset in the first text to the second by keeping running lengths of both. With equal
// "ab", delete "cd", insert "xyz", equal "e", loc 4 gives 5, while loc 3 lies in the deletion and
// gives 2.
std::int64_t diff_match_patch::diff_xIndex(const Diffs& diffs, std::int64_t loc) {
  std::int64_t chars1 = 0;
  std::int64_t chars2 = 0;
  std::int64_t last_chars1 = 0;
  std::int64_t last_chars2 = 0;
  std::size_t x = 0;
  for (; x < diffs.size(); ++x) {
    const auto length = static_cast<std::int64_t>(diffs[x].text.size());
    if (diffs[x].op != DIFF_INSERT) chars1 += length;
    if (diffs[x].op != DIFF_DELETE) chars2 += length;
    // Strict, so an entry ending exactly at loc is passed and text inserted there falls before the
    // result.
    if (chars1 > loc) break;  // overshot the location
    last_chars1 = chars1;
    last_chars2 = chars2;
  }
  // The loop stops at the entry holding `loc`, else at the last one.
  if (!diffs.empty()) x = std::min(x, diffs.size() - 1);
  if (!diffs.empty() && diffs[x].op == DIFF_DELETE) return last_chars2;  // inside a deletion
  // A loc past the end keeps its overshoot unless the last entry is a deletion; with no diffs, loc
  // comes back unchanged.
  return last_chars2 + (loc - last_chars1);
}

std::u32string diff_match_patch::diff_prettyHtml(const Diffs& diffs) {
  std::u32string html;
  for (const Diff& diff : diffs) {
    std::u32string text;
    // One pass per character, so the ampersands of the entities written here are not escaped
    // again.
    for (char32_t c : diff.text) {
      switch (c) {
        case U'&': text += U"&amp;"; break;
        case U'<': text += U"&lt;"; break;
        case U'>': text += U"&gt;"; break;
        case U'\n': text += U"&para;<br>"; break;
        default: text += c;
      }
    }
    if (diff.op == DIFF_INSERT) {
      html += U"<ins style=\"background:#e6ffe6;\">" + text + U"</ins>";
    } else if (diff.op == DIFF_DELETE) {
      html += U"<del style=\"background:#ffe6e6;\">" + text + U"</del>";
    } else {
      html += U"<span>" + text + U"</span>";
    }
  }
  return html;
}

// patch_apply searches for this text, and patch_place puts diff_text2's in its place on a perfect
// match.
std::u32string diff_match_patch::diff_text1(const Diffs& diffs) {
  std::u32string text;
  for (const Diff& diff : diffs) {
    if (diff.op != DIFF_INSERT) text += diff.text;
  }
  return text;
}

std::u32string diff_match_patch::diff_text2(const Diffs& diffs) {
  std::u32string text;
  for (const Diff& diff : diffs) {
    if (diff.op != DIFF_DELETE) text += diff.text;
  }
  return text;
}

// Sums the larger of inserted and deleted lengths per run between equalities: delete 3 with insert
// 5 costs 5.
std::int64_t diff_match_patch::diff_levenshtein(const Diffs& diffs) {
  std::int64_t levenshtein = 0;
  std::int64_t insertions = 0;
  std::int64_t deletions = 0;
  for (const Diff& diff : diffs) {
    const auto length = static_cast<std::int64_t>(diff.text.size());
    if (diff.op == DIFF_INSERT) {
      insertions += length;
    } else if (diff.op == DIFF_DELETE) {
      deletions += length;
    } else {
      // A deletion beside an insertion is one substitution.
      levenshtein += std::max(insertions, deletions);
      // Without the reset, edits on both sides of an equality would pair up: delete 2, equal,
      // insert 2 costs 4.
      insertions = 0;
      deletions = 0;
    }
  }
  // The last run has no equality after it to add it.
  return levenshtein + std::max(insertions, deletions);
}

}  // namespace rirorer::dmp
