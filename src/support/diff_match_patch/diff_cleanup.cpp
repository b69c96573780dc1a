// The clean-ups of a diff: merging neighbours, semantic and efficiency
// passes, and shifting single edits to word and line boundaries.
#include <unicode/uchar.h>

#include <algorithm>
#include <utility>

#include "support/core/u32text.hpp"
#include "support/diff_match_patch/detail/edit_run.hpp"
#include "support/diff_match_patch/diff_match_patch.hpp"

namespace rirorer::dmp {
namespace {

std::ptrdiff_t at(std::size_t index) { return static_cast<std::ptrdiff_t>(index); }

bool ends_with(std::u32string_view text, std::u32string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool starts_with(std::u32string_view text, std::u32string_view start) {
  return text.substr(0, start.size()) == start;
}

// A letter or a character with a numeric value.
bool is_alnum(char32_t c) {
  if (c < 0x80) return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  const auto cp = static_cast<UChar32>(c);
  switch (u_charType(cp)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      return u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
  }
}

bool blank_line_end(std::u32string_view text) { return ends_with(text, U"\n\n") || ends_with(text, U"\n\r\n"); }

bool blank_line_start(std::u32string_view text) {
  return starts_with(text, U"\n\n") || starts_with(text, U"\n\r\n") || starts_with(text, U"\r\n\n") ||
         starts_with(text, U"\r\n\r\n");
}

// How good a boundary between `one` and `two` is for an edit: 6 at an edge
// of the text, 5 at a blank line, 4 at a line break, 3 at the end of a
// sentence, 2 at white space, 1 at other punctuation, 0 inside a word.
int semantic_score(std::u32string_view one, std::u32string_view two) {
  if (one.empty() || two.empty()) return 6;
  const char32_t char1 = one.back();
  const char32_t char2 = two.front();
  const bool non_alnum1 = !is_alnum(char1);
  const bool non_alnum2 = !is_alnum(char2);
  const bool whitespace1 = non_alnum1 && core::is_white_space(char1);
  const bool whitespace2 = non_alnum2 && core::is_white_space(char2);
  const bool line_break1 = whitespace1 && (char1 == U'\r' || char1 == U'\n');
  const bool line_break2 = whitespace2 && (char2 == U'\r' || char2 == U'\n');
  const bool blank_line1 = line_break1 && blank_line_end(one);
  const bool blank_line2 = line_break2 && blank_line_start(two);
  if (blank_line1 || blank_line2) return 5;
  if (line_break1 || line_break2) return 4;
  if (non_alnum1 && !whitespace1 && whitespace2) return 3;
  if (whitespace1 || whitespace2) return 2;
  if (non_alnum1 || non_alnum2) return 1;
  return 0;
}

// Replaces the run of edits before `pointer` by the merged deletion and
// insertion (first factoring their common prefix into the equality before
// and their common suffix into the one at `pointer`). Returns the index
// after the equality at the (moved) pointer.
std::size_t merge_edit_run(Diffs& diffs, std::size_t pointer, detail::EditRun run) {
  const std::size_t count_delete = run.count_delete;
  const std::size_t count_insert = run.count_insert;
  std::u32string& text_delete = run.text_delete;
  std::u32string& text_insert = run.text_insert;
  if (count_delete != 0 && count_insert != 0) {
    std::size_t common = diff_match_patch::diff_commonPrefix(text_insert, text_delete);
    if (common != 0) {
      const std::ptrdiff_t x = at(pointer) - at(count_delete) - at(count_insert) - 1;
      if (x >= 0 && diffs[static_cast<std::size_t>(x)].op == DIFF_EQUAL) {
        diffs[static_cast<std::size_t>(x)].text += text_insert.substr(0, common);
      } else {
        diffs.insert(diffs.begin(), {DIFF_EQUAL, text_insert.substr(0, common)});
        ++pointer;
      }
      text_insert.erase(0, common);
      text_delete.erase(0, common);
    }
    common = diff_match_patch::diff_commonSuffix(text_insert, text_delete);
    if (common != 0) {
      diffs[pointer].text = text_insert.substr(text_insert.size() - common) + diffs[pointer].text;
      text_insert.resize(text_insert.size() - common);
      text_delete.resize(text_delete.size() - common);
    }
  }
  Diffs new_ops;
  if (!text_delete.empty()) new_ops.push_back({DIFF_DELETE, std::move(text_delete)});
  if (!text_insert.empty()) new_ops.push_back({DIFF_INSERT, std::move(text_insert)});
  pointer -= count_delete + count_insert;
  diffs.erase(diffs.begin() + at(pointer), diffs.begin() + at(pointer + count_delete + count_insert));
  diffs.insert(diffs.begin() + at(pointer), new_ops.begin(), new_ops.end());
  return pointer + new_ops.size() + 1;
}

// Single edits between two equalities that can slide over one of them:
// A<ins>BA</ins>C becomes <ins>AB</ins>AC. True when one moved.
bool shift_single_edits(Diffs& diffs) {
  bool changes = false;
  std::size_t pointer = 1;
  while (pointer + 1 < diffs.size()) {
    Diff& prev = diffs[pointer - 1];
    Diff& edit = diffs[pointer];
    Diff& next = diffs[pointer + 1];
    if (prev.op == DIFF_EQUAL && next.op == DIFF_EQUAL) {
      if (ends_with(edit.text, prev.text)) {
        if (!prev.text.empty()) {
          edit.text = prev.text + edit.text.substr(0, edit.text.size() - prev.text.size());
          next.text = prev.text + next.text;
        }
        diffs.erase(diffs.begin() + at(pointer - 1));
        changes = true;
      } else if (starts_with(edit.text, next.text)) {
        prev.text += next.text;
        edit.text = edit.text.substr(next.text.size()) + next.text;
        diffs.erase(diffs.begin() + at(pointer + 1));
        changes = true;
      }
    }
    ++pointer;
  }
  return changes;
}

}  // namespace

void diff_match_patch::diff_cleanupMerge(Diffs& diffs) const {
  diffs.push_back({DIFF_EQUAL, U""});  // sentinel
  std::size_t pointer = 0;
  detail::EditRun run;
  while (pointer < diffs.size()) {
    if (run.take(diffs[pointer])) {
      ++pointer;
      continue;
    }
    if (run.size() > 1) {
      pointer = merge_edit_run(diffs, pointer, std::move(run));
    } else if (pointer != 0 && diffs[pointer - 1].op == DIFF_EQUAL) {
      diffs[pointer - 1].text += diffs[pointer].text;
      diffs.erase(diffs.begin() + at(pointer));
    } else {
      ++pointer;
    }
    run = {};
  }
  if (diffs.back().text.empty()) diffs.pop_back();
  // Slid edits may now stand beside others: merge again.
  if (shift_single_edits(diffs)) diff_cleanupMerge(diffs);
}

namespace {

// Lengths of insertions and deletions before and after an equality.
struct EditLengths {
  std::size_t insertions1 = 0, deletions1 = 0, insertions2 = 0, deletions2 = 0;
};

// Splits an equality into a deletion and an insertion of its text.
void split_equality(Diffs& diffs, std::size_t index) {
  const std::u32string text = diffs[index].text;
  diffs.insert(diffs.begin() + at(index), {DIFF_DELETE, text});
  diffs[index + 1].op = DIFF_INSERT;
}

// Turns each deletion followed by an insertion that overlap (the end of one
// is the start of the other) into an equality between two shorter edits,
// when the overlap is at least half of either edit.
void extract_overlaps(Diffs& diffs) {
  std::size_t pointer = 1;
  while (pointer < diffs.size()) {
    if (diffs[pointer - 1].op == DIFF_DELETE && diffs[pointer].op == DIFF_INSERT) {
      const std::u32string deletion = diffs[pointer - 1].text;
      const std::u32string insertion = diffs[pointer].text;
      const std::size_t overlap1 = diff_match_patch::diff_commonOverlap(deletion, insertion);
      const std::size_t overlap2 = diff_match_patch::diff_commonOverlap(insertion, deletion);
      const double half_deletion = static_cast<double>(deletion.size()) / 2.0;
      const double half_insertion = static_cast<double>(insertion.size()) / 2.0;
      if (overlap1 >= overlap2) {
        if (static_cast<double>(overlap1) >= half_deletion || static_cast<double>(overlap1) >= half_insertion) {
          diffs.insert(diffs.begin() + at(pointer), {DIFF_EQUAL, insertion.substr(0, overlap1)});
          diffs[pointer - 1] = {DIFF_DELETE, deletion.substr(0, deletion.size() - overlap1)};
          diffs[pointer + 1] = {DIFF_INSERT, insertion.substr(overlap1)};
          ++pointer;
        }
      } else if (static_cast<double>(overlap2) >= half_deletion || static_cast<double>(overlap2) >= half_insertion) {
        // The insertion's end is the deletion's start: swap them around it.
        diffs.insert(diffs.begin() + at(pointer), {DIFF_EQUAL, deletion.substr(0, overlap2)});
        diffs[pointer - 1] = {DIFF_INSERT, insertion.substr(0, insertion.size() - overlap2)};
        diffs[pointer + 1] = {DIFF_DELETE, deletion.substr(overlap2)};
        ++pointer;
      }
      ++pointer;
    }
    ++pointer;
  }
}

}  // namespace

void diff_match_patch::diff_cleanupSemantic(Diffs& diffs) const {
  bool changes = false;
  std::vector<std::size_t> equalities;  // indices of equalities seen
  std::optional<std::u32string> last_equality;
  EditLengths lengths;
  std::ptrdiff_t pointer = 0;
  while (pointer < at(diffs.size())) {
    const Diff& diff = diffs[static_cast<std::size_t>(pointer)];
    if (diff.op == DIFF_EQUAL) {
      equalities.push_back(static_cast<std::size_t>(pointer));
      lengths = {lengths.insertions2, lengths.deletions2, 0, 0};
      last_equality = diff.text;
    } else {
      (diff.op == DIFF_INSERT ? lengths.insertions2 : lengths.deletions2) += diff.text.size();
      // An equality no longer than the edits on both sides of it goes.
      if (last_equality && !last_equality->empty() &&
          last_equality->size() <= std::max(lengths.insertions1, lengths.deletions1) &&
          last_equality->size() <= std::max(lengths.insertions2, lengths.deletions2)) {
        split_equality(diffs, equalities.back());
        equalities.pop_back();
        // The equality before it needs another look.
        if (!equalities.empty()) equalities.pop_back();
        pointer = equalities.empty() ? -1 : at(equalities.back());
        lengths = {};
        last_equality.reset();
        changes = true;
      }
    }
    ++pointer;
  }
  if (changes) diff_cleanupMerge(diffs);
  diff_cleanupSemanticLossless(diffs);
  extract_overlaps(diffs);
}

void diff_match_patch::diff_cleanupSemanticLossless(Diffs& diffs) const {
  std::size_t pointer = 1;
  while (pointer + 1 < diffs.size()) {
    if (diffs[pointer - 1].op == DIFF_EQUAL && diffs[pointer + 1].op == DIFF_EQUAL) {
      std::u32string equality1 = diffs[pointer - 1].text;
      std::u32string edit = diffs[pointer].text;
      std::u32string equality2 = diffs[pointer + 1].text;
      // First shift the edit as far left as it goes.
      const std::size_t common_offset = diff_commonSuffix(equality1, edit);
      if (common_offset != 0) {
        const std::u32string common = edit.substr(edit.size() - common_offset);
        equality1.resize(equality1.size() - common_offset);
        edit = common + edit.substr(0, edit.size() - common_offset);
        equality2 = common + equality2;
      }
      // Then step right one character at a time, keeping the best place.
      std::u32string best_equality1 = equality1;
      std::u32string best_edit = edit;
      std::u32string best_equality2 = equality2;
      int best_score = semantic_score(equality1, edit) + semantic_score(edit, equality2);
      while (!edit.empty() && !equality2.empty() && edit.front() == equality2.front()) {
        equality1 += edit.front();
        edit = edit.substr(1) + equality2.front();
        equality2.erase(0, 1);
        const int score = semantic_score(equality1, edit) + semantic_score(edit, equality2);
        if (score >= best_score) {  // ties go right, away from the text's start
          best_score = score;
          best_equality1 = equality1;
          best_edit = edit;
          best_equality2 = equality2;
        }
      }
      if (diffs[pointer - 1].text != best_equality1) {
        if (!best_equality1.empty()) {
          diffs[pointer - 1].text = best_equality1;
        } else {
          diffs.erase(diffs.begin() + at(pointer - 1));
          --pointer;
        }
        diffs[pointer].text = best_edit;
        if (!best_equality2.empty()) {
          diffs[pointer + 1].text = best_equality2;
        } else {
          diffs.erase(diffs.begin() + at(pointer + 1));
          // (Both equalities cannot vanish: their texts do not shrink.)
          if (pointer > 0) --pointer;
        }
      }
    }
    ++pointer;
  }
}

namespace {

// What surrounds the equality under review in the efficiency pass.
struct EditFlags {
  bool pre_ins = false, pre_del = false, post_ins = false, post_del = false;
  int count() const { return int{pre_ins} + int{pre_del} + int{post_ins} + int{post_del}; }
};

}  // namespace

void diff_match_patch::diff_cleanupEfficiency(Diffs& diffs) const {
  bool changes = false;
  std::vector<std::size_t> equalities;
  std::optional<std::u32string> last_equality;
  EditFlags flags;
  std::ptrdiff_t pointer = 0;
  while (pointer < at(diffs.size())) {
    const Diff& diff = diffs[static_cast<std::size_t>(pointer)];
    if (diff.op == DIFF_EQUAL) {
      if (at(diff.text.size()) < Diff_EditCost && (flags.post_ins || flags.post_del)) {
        // A candidate: short and after an edit.
        equalities.push_back(static_cast<std::size_t>(pointer));
        flags.pre_ins = flags.post_ins;
        flags.pre_del = flags.post_del;
        last_equality = diff.text;
      } else {
        equalities.clear();
        last_equality.reset();
      }
      flags.post_ins = flags.post_del = false;
    } else {
      (diff.op == DIFF_DELETE ? flags.post_del : flags.post_ins) = true;
      // Five kinds of equality go: <ins>A</ins><del>B</del>XY<ins>C</ins><del>D</del>
      // and, when shorter than half the edit cost, with three edits around.
      if (last_equality && !last_equality->empty() &&
          ((flags.pre_ins && flags.pre_del && flags.post_ins && flags.post_del) ||
           (static_cast<double>(last_equality->size()) < Diff_EditCost / 2.0 && flags.count() == 3))) {
        split_equality(diffs, equalities.back());
        equalities.pop_back();
        last_equality.reset();
        if (flags.pre_ins && flags.pre_del) {
          // Nothing before it can change any more.
          flags.post_ins = flags.post_del = true;
          equalities.clear();
        } else {
          if (!equalities.empty()) equalities.pop_back();
          pointer = equalities.empty() ? -1 : at(equalities.back());
          flags.post_ins = flags.post_del = false;
        }
        changes = true;
      }
    }
    ++pointer;
  }
  if (changes) diff_cleanupMerge(diffs);
}

}  // namespace rirorer::dmp
