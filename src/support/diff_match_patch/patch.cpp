// Patches: made from a diff with enough context to be unique, split to the
// matcher's width, and applied by fuzzy matching.
#include <algorithm>
#include <utility>

#include "support/core/errors.hpp"
#include "support/diff_match_patch/detail/text_slices.hpp"
#include "support/diff_match_patch/diff_match_patch.hpp"

namespace rirorer::dmp {
namespace {

using detail::slice;

std::size_t index_of(std::int64_t value) { return static_cast<std::size_t>(std::max<std::int64_t>(0, value)); }

std::int64_t length_of(std::u32string_view text) { return static_cast<std::int64_t>(text.size()); }

// text[:at] + piece + text[at + removed:], the cut clamped to the text.
void splice(std::u32string& text, std::int64_t at, std::int64_t removed, std::u32string_view piece) {
  const std::size_t begin = std::min(index_of(at), text.size());
  const std::size_t end = std::max(begin, std::min(index_of(at + removed), text.size()));
  text.replace(begin, end - begin, piece);
}

}  // namespace

Patches diff_match_patch::patch_make(std::u32string_view text1, const Diffs& diffs) const {
  Patches patches;
  if (diffs.empty()) return patches;
  Patch patch;
  std::int64_t char_count1 = 0;  // position in the text before the patches
  std::int64_t char_count2 = 0;  // position in the text after them
  // Each patch's context comes from the text with the earlier patches applied.
  std::u32string prepatch_text(text1);
  std::u32string postpatch_text(text1);
  for (std::size_t x = 0; x < diffs.size(); ++x) {
    const auto& [op, text] = diffs[x];
    const std::int64_t length = length_of(text);
    if (patch.diffs.empty() && op != DIFF_EQUAL) {
      patch.start1 = char_count1;
      patch.start2 = char_count2;
    }
    if (op == DIFF_INSERT) {
      patch.diffs.push_back(diffs[x]);
      patch.length2 += length;
      splice(postpatch_text, char_count2, 0, text);
    } else if (op == DIFF_DELETE) {
      patch.length1 += length;
      patch.diffs.push_back(diffs[x]);
      splice(postpatch_text, char_count2, length, U"");
    } else if (length <= 2 * Patch_Margin && !patch.diffs.empty() && x + 1 != diffs.size()) {
      // A small equality inside a patch.
      patch.diffs.push_back(diffs[x]);
      patch.length1 += length;
      patch.length2 += length;
    }
    if (op == DIFF_EQUAL && length >= 2 * Patch_Margin && !patch.diffs.empty()) {
      // A long equality ends the patch.
      patch_addContext(patch, prepatch_text);
      patches.push_back(std::move(patch));
      patch = Patch{};
      prepatch_text = postpatch_text;
      char_count1 = char_count2;
    }
    if (op != DIFF_INSERT) char_count1 += length;
    if (op != DIFF_DELETE) char_count2 += length;
  }
  if (!patch.diffs.empty()) {
    patch_addContext(patch, prepatch_text);
    patches.push_back(std::move(patch));
  }
  return patches;
}

void diff_match_patch::patch_addContext(Patch& patch, std::u32string_view text) const {
  if (text.empty()) return;
  const std::size_t start = index_of(patch.start2);
  std::u32string_view pattern = slice(text, start, start + index_of(patch.length1));
  std::int64_t padding = 0;
  // Widen the context until the pattern is unique, within the matcher's width.
  while (detail::find(text, pattern, 0) != detail::rfind_from(text, pattern, 0) &&
         (Match_MaxBits == 0 || length_of(pattern) < Match_MaxBits - Patch_Margin - Patch_Margin)) {
    padding += Patch_Margin;
    pattern = slice(text, index_of(patch.start2 - padding), index_of(patch.start2 + patch.length1 + padding));
  }
  padding += Patch_Margin;  // one more chunk for luck
  const std::u32string_view prefix = slice(text, index_of(patch.start2 - padding), start);
  if (!prefix.empty()) patch.diffs.insert(patch.diffs.begin(), {DIFF_EQUAL, std::u32string(prefix)});
  const std::u32string_view suffix = slice(text, index_of(patch.start2 + patch.length1),
                                           index_of(patch.start2 + patch.length1 + padding));
  if (!suffix.empty()) patch.diffs.push_back({DIFF_EQUAL, std::u32string(suffix)});
  patch.start1 -= length_of(prefix);
  patch.start2 -= length_of(prefix);
  patch.length1 += length_of(prefix) + length_of(suffix);
  patch.length2 += length_of(prefix) + length_of(suffix);
}

std::u32string diff_match_patch::patch_addPadding(Patches& patches) const {
  const std::int64_t padding_length = Patch_Margin;
  std::u32string null_padding;
  for (std::int64_t x = 1; x <= padding_length; ++x) null_padding += static_cast<char32_t>(x);
  for (Patch& patch : patches) {
    patch.start1 += padding_length;
    patch.start2 += padding_length;
  }
  // Padding at the start of the first patch.
  Patch& first = patches.front();
  if (first.diffs.empty() || first.diffs.front().op != DIFF_EQUAL) {
    first.diffs.insert(first.diffs.begin(), {DIFF_EQUAL, null_padding});
    first.start1 -= padding_length;
    first.start2 -= padding_length;
    first.length1 += padding_length;
    first.length2 += padding_length;
  } else if (padding_length > length_of(first.diffs.front().text)) {
    // Grow the first equality.
    std::u32string& text = first.diffs.front().text;
    const std::int64_t extra = padding_length - length_of(text);
    text = null_padding.substr(text.size()) + text;
    first.start1 -= extra;
    first.start2 -= extra;
    first.length1 += extra;
    first.length2 += extra;
  }
  // Padding at the end of the last patch.
  Patch& last = patches.back();
  if (last.diffs.empty() || last.diffs.back().op != DIFF_EQUAL) {
    last.diffs.push_back({DIFF_EQUAL, null_padding});
    last.length1 += padding_length;
    last.length2 += padding_length;
  } else if (padding_length > length_of(last.diffs.back().text)) {
    std::u32string& text = last.diffs.back().text;
    const std::int64_t extra = padding_length - length_of(text);
    text += null_padding.substr(0, index_of(extra));
    last.length1 += extra;
    last.length2 += extra;
  }
  return null_padding;
}

void diff_match_patch::patch_splitMax(Patches& patches) const {
  const std::int64_t patch_size = Match_MaxBits;
  if (patch_size == 0) return;
  // As the reference does, visit as many places as there were patches at
  // the start, counted in the list as it grows: the pieces of a split patch
  // take the places after it, so a later over-long patch can stay whole
  // (patch_apply then places its two ends apart). Kept so that patched
  // texts come out the same.
  const std::size_t places = patches.size();
  for (std::size_t x = 0; x < places && x < patches.size(); ++x) {
    if (patches[x].length1 <= patch_size) continue;
    if (Patch_Margin >= patch_size) {
      // No piece could carry any of the patch: it would never shrink.
      throw core::InvalidValueError("Patch_Margin must be smaller than Match_MaxBits to split a patch");
    }
    Patch bigpatch = std::move(patches[x]);
    patches.erase(patches.begin() + static_cast<std::ptrdiff_t>(x));
    split_one_patch(patches, std::move(bigpatch), x);
  }
}

namespace {

// Moves the front of `bigpatch`'s diffs into `patch` until it holds as much
// of the old text as the matcher's width allows. False when it took only
// context.
bool fill_piece(Patch& patch, Patch& bigpatch, std::int64_t& start1, std::int64_t& start2, std::int64_t patch_size,
                std::int64_t margin) {
  bool empty = true;
  while (!bigpatch.diffs.empty() && patch.length1 < patch_size - margin) {
    Diff& front = bigpatch.diffs.front();
    const std::int64_t length = length_of(front.text);
    if (front.op == DIFF_INSERT) {
      // Insertions are harmless: take them whole.
      patch.length2 += length;
      start2 += length;
      patch.diffs.push_back(std::move(front));
      bigpatch.diffs.erase(bigpatch.diffs.begin());
      empty = false;
    } else if (front.op == DIFF_DELETE && patch.diffs.size() == 1 && patch.diffs.front().op == DIFF_EQUAL &&
               length > 2 * patch_size) {
      // A large deletion: let it go in one piece.
      patch.length1 += length;
      start1 += length;
      empty = false;
      patch.diffs.push_back(std::move(front));
      bigpatch.diffs.erase(bigpatch.diffs.begin());
    } else {
      // Deletion or equality: as much as fits.
      const std::u32string piece = front.text.substr(0, index_of(patch_size - patch.length1 - margin));
      patch.length1 += length_of(piece);
      start1 += length_of(piece);
      if (front.op == DIFF_EQUAL) {
        patch.length2 += length_of(piece);
        start2 += length_of(piece);
      } else {
        empty = false;
      }
      patch.diffs.push_back({front.op, piece});
      if (piece == front.text) {
        bigpatch.diffs.erase(bigpatch.diffs.begin());
      } else {
        front.text.erase(0, piece.size());
      }
    }
  }
  return !empty;
}

// The last `margin` elements of a text (all of it when it is shorter, or
// when margin is 0, as a slice from -0 gives).
std::u32string tail(const std::u32string& text, std::int64_t margin) {
  if (margin <= 0 || static_cast<std::size_t>(margin) >= text.size()) return text;
  return text.substr(text.size() - static_cast<std::size_t>(margin));
}

}  // namespace

void diff_match_patch::split_one_patch(Patches& patches, Patch bigpatch, std::size_t at) const {
  std::int64_t start1 = bigpatch.start1;
  std::int64_t start2 = bigpatch.start2;
  std::u32string precontext;
  std::size_t insert_at = at;
  while (!bigpatch.diffs.empty()) {
    Patch patch;
    patch.start1 = start1 - length_of(precontext);
    patch.start2 = start2 - length_of(precontext);
    if (!precontext.empty()) {
      patch.length1 = patch.length2 = length_of(precontext);
      patch.diffs.push_back({DIFF_EQUAL, precontext});
    }
    const bool changed = fill_piece(patch, bigpatch, start1, start2, Match_MaxBits, Patch_Margin);
    // Context for the next piece, and after this one.
    precontext = tail(diff_text2(patch.diffs), Patch_Margin);
    const std::u32string postcontext =
        diff_text1(bigpatch.diffs).substr(0, index_of(Patch_Margin));
    if (!postcontext.empty()) {
      patch.length1 += length_of(postcontext);
      patch.length2 += length_of(postcontext);
      if (!patch.diffs.empty() && patch.diffs.back().op == DIFF_EQUAL) {
        patch.diffs.back().text += postcontext;
      } else {
        patch.diffs.push_back({DIFF_EQUAL, postcontext});
      }
    }
    if (changed) patches.insert(patches.begin() + static_cast<std::ptrdiff_t>(insert_at++), std::move(patch));
  }
}

PatchResult diff_match_patch::patch_apply(const Patches& original_patches, std::u32string_view original_text) {
  if (original_patches.empty()) return {std::u32string(original_text), {}};
  Patches patches = original_patches;  // the caller's patches stay as they are
  const std::u32string null_padding = patch_addPadding(patches);
  std::u32string text = null_padding + std::u32string(original_text) + null_padding;
  patch_splitMax(patches);
  // How far the text has moved from the patches' expectations so far.
  std::int64_t delta = 0;
  PatchResult result;
  for (const Patch& patch : patches) {
    const std::int64_t expected_loc = patch.start2 + delta;
    const std::u32string text1 = diff_text1(patch.diffs);
    std::int64_t end_loc = -1;
    const std::int64_t start_loc = patch_locate(text, text1, expected_loc, end_loc);
    if (start_loc == -1) {
      result.applied.push_back(false);
      // Later patches expect the text without this one.
      delta -= patch.length2 - patch.length1;
      continue;
    }
    delta = start_loc - expected_loc;
    result.applied.push_back(patch_place(text, patch, text1, start_loc, end_loc));
  }
  const std::size_t pad = null_padding.size();
  result.text = text.size() >= 2 * pad ? text.substr(pad, text.size() - 2 * pad) : std::u32string();
  return result;
}

std::int64_t diff_match_patch::patch_locate(std::u32string_view text, std::u32string_view text1,
                                            std::int64_t expected_loc, std::int64_t& end_loc) const {
  end_loc = -1;
  if (length_of(text1) <= Match_MaxBits) return match_main(text, text1, expected_loc);
  // Too long for the matcher: place its start and its end separately.
  const auto width = static_cast<std::size_t>(Match_MaxBits);
  std::int64_t start_loc = match_main(text, text1.substr(0, width), expected_loc);
  if (start_loc != -1) {
    end_loc = match_main(text, text1.substr(text1.size() - width), expected_loc + length_of(text1) - Match_MaxBits);
    if (end_loc == -1 || start_loc >= end_loc) {
      start_loc = -1;  // no sensible stretch between them
      end_loc = -1;
    }
  }
  return start_loc;
}

bool diff_match_patch::patch_place(std::u32string& text, const Patch& patch, std::u32string_view text1,
                                   std::int64_t start_loc, std::int64_t end_loc) {
  const std::u32string text2(end_loc == -1
                                 ? slice(text, index_of(start_loc), index_of(start_loc + length_of(text1)))
                                 : slice(text, index_of(start_loc), index_of(end_loc + Match_MaxBits)));
  if (text1 == text2) {
    // A perfect match: put the new text in.
    splice(text, start_loc, length_of(text1), diff_text2(patch.diffs));
    return true;
  }
  // An imperfect match: carry each edit over through a diff of the two.
  Diffs diffs = diff_main(text1, text2, false);
  if (length_of(text1) > Match_MaxBits &&
      static_cast<double>(diff_levenshtein(diffs)) / static_cast<double>(text1.size()) > Patch_DeleteThreshold) {
    return false;  // too different to trust
  }
  diff_cleanupSemanticLossless(diffs);
  std::int64_t index1 = 0;
  std::int64_t index2 = 0;
  for (const Diff& diff : patch.diffs) {
    if (diff.op != DIFF_EQUAL) index2 = diff_xIndex(diffs, index1);
    if (diff.op == DIFF_INSERT) {
      splice(text, start_loc + index2, 0, diff.text);
    } else if (diff.op == DIFF_DELETE) {
      const std::int64_t end = start_loc + diff_xIndex(diffs, index1 + length_of(diff.text));
      splice(text, start_loc + index2, end - (start_loc + index2), U"");
    }
    if (diff.op != DIFF_DELETE) index1 += length_of(diff.text);
  }
  return true;
}

}  // namespace rirorer::dmp
