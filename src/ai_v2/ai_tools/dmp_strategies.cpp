/*
 * Both strategies take the same path: diff the search text against the replace text, tidy that
 * diff, cut it into patches, place them in the original text and accept the result when each patch
 * found its place. The character route can first shift the patches from search positions to
 * original positions, which has to happen between making and applying them. The line route encodes
 * the three texts with one shared line table, patches the encoded forms and decodes the result
 * with the same table. The remaining functions give a marked line diff and add or strip a fence of
 * line feeds. No state outlives a call.
 */
#include "ai_v2/ai_tools/dmp_strategies.hpp"

#include <algorithm>
#include <fstream>
#include <iostream>

#include "support/core/pytext.hpp"
#include "support/core/u32text.hpp"

namespace rirorer::ai_v2::ai_tools {
namespace {

using dmp::diff_match_patch;

// The limit holds for each engine's diff_main call, not for a whole strategy: dmp_apply with remap
// runs two such diffs. A diff cut off by it is still valid, only coarser.
constexpr double kDiffTimeoutSeconds = 5;

// True for an empty list: equal search and replace texts give no patches, and the unchanged
// original then counts as a success.
bool all_applied(const std::vector<bool>& flags) {
  return std::all_of(flags.begin(), flags.end(), [](bool flag) { return flag; });
}

// The diff of two texts, tidied for patching.
dmp::Diffs tidy_diff(diff_match_patch& engine, std::u32string_view from, std::u32string_view to) {
  dmp::Diffs diffs = engine.diff_main(from, to, false);
  // The cleanups fold short chance matches into the edits around them, which gives fewer and
  // larger edits; the diff still leads from `from` to `to`.
  engine.diff_cleanupSemantic(diffs);
  engine.diff_cleanupEfficiency(diffs);
  return diffs;
}

std::size_t line_count(std::u32string_view text) { return core::count_lines(text); }

// The debug lines of one moved patch: the old and the new start with the
// 50 characters that follow each.
void print_moved_patch(const Texts& texts, std::int64_t old_start1, const dmp::Patch& patch) {
  auto excerpt = [](const std::u32string& text, std::int64_t from) {
    // Clamped at both ends, since substr throws for a start beyond the text.
    const std::size_t begin = std::min(static_cast<std::size_t>(std::max<std::int64_t>(from, 0)), text.size());
    return core::py_repr(core::encode_utf8(std::u32string_view(text).substr(begin, 50)));
  };
  std::string diffs = "[";
  for (const dmp::Diff& diff : patch.diffs) {
    if (diffs.size() > 1) diffs += ", ";
    diffs += "(" + std::to_string(static_cast<int>(diff.op)) + ", " + core::py_repr(core::encode_utf8(diff.text)) + ")";
  }
  diffs += "]";
  std::cout << "\n"
            << old_start1 << " " << excerpt(texts[0], old_start1) << "\n"
            << patch.start1 << " " << excerpt(texts[2], patch.start1) << "\n"
            << diffs << "\n\n";
}

// lines_to_chars over a table of strings or of views.
template <class Line>
std::u32string decode_lines(std::u32string_view lines, const std::vector<Line>& mapping) {
  // The first pass checks each index and adds up the lengths, so a bad index throws before any
  // text is built and the second pass needs one allocation. With the table {"", "a\n", "b\n"}, the
  // characters 2, 1 give size 4 and "b\na\n".
  std::size_t size = 0;
  for (char32_t c : lines) {
    if (c >= mapping.size()) throw IndexError("list index out of range");
    size += mapping[c].size();
  }
  std::u32string text;
  text.reserve(size);
  for (char32_t c : lines) text += mapping[c];
  return text;
}

}  // namespace

std::optional<std::u32string> dmp_apply(const Texts& texts, bool remap) {
  const auto& [search_text, replace_text, original_text] = texts;
  diff_match_patch engine;
  engine.Diff_Timeout = kDiffTimeoutSeconds;
  // A match scores its error share plus its distance from the expected place over Match_Distance,
  // and must stay within the threshold. Being 100 characters off costs 0.2 with remap but 0.001
  // without, where positions still refer to the search text and say little about the original.
  engine.Match_Threshold = remap ? 0.95 : 0.5;
  engine.Match_Distance = remap ? 500 : 100000;
  engine.Match_MaxBits = remap ? 128 : 32;
  engine.Patch_Margin = remap ? 32 : 8;

  const dmp::Diffs diffs = tidy_diff(engine, search_text, replace_text);
  dmp::Patches patches = engine.patch_make(search_text, diffs);
  if (remap) map_patches(texts, patches, false);
  dmp::PatchResult result = engine.patch_apply(patches, original_text);
  // patch_apply skips a patch it cannot place and applies the others, so a partly edited text is
  // dropped here.
  if (!all_applied(result.applied)) return std::nullopt;
  return std::move(result.text);
}

dmp::Patches& map_patches(const Texts& texts, dmp::Patches& patches, bool debug, const std::filesystem::path& folder) {
  const auto& [search_text, replace_text, original_text] = texts;
  diff_match_patch engine;
  engine.Diff_Timeout = kDiffTimeoutSeconds;
  // For search "b\n" and original "a\nb\n" the diff inserts "a\n" ahead of the kept "b\n", so
  // position 0 moves to 2.
  const dmp::Diffs diff_s_o = engine.diff_main(search_text, original_text);
  if (debug) {
    std::ofstream(folder / "tmp.html", std::ios::binary | std::ios::trunc)
        << core::encode_utf8(diff_match_patch::diff_prettyHtml(diff_s_o));
    std::cout << search_text.size() << "\n" << original_text.size() << "\n";
  }
  for (dmp::Patch& patch : patches) {
    const std::int64_t start1 = patch.start1;
    const std::int64_t start2 = patch.start2;
    // Both ends go through the search-to-original diff.
    patch.start1 = diff_match_patch::diff_xIndex(diff_s_o, start1);
    patch.start2 = diff_match_patch::diff_xIndex(diff_s_o, start2);
    if (debug) print_moved_patch(texts, start1, patch);
  }
  return patches;
}

std::optional<std::u32string> dmp_lines_apply(const Texts& texts, bool /*remap*/) {
  // Without its final line feed a text's last line would fuse with the next text's first line in
  // the join below: "a" and "b\n" would become the single line "ab\n".
  for (const std::u32string& text : texts) {
    if (text.empty() || text.back() != U'\n') throw AssertionError(core::encode_utf8(text));
  }
  const auto& [search_text, replace_text, original_text] = texts;
  diff_match_patch engine;
  engine.Diff_Timeout = kDiffTimeoutSeconds;
  // Strict, as one character is a whole line here: one differing line in 20 costs 0.05 and can
  // pass, one in 5 costs 0.2 and cannot.
  engine.Match_Threshold = 0.1;
  engine.Match_Distance = 100000;
  engine.Match_MaxBits = 32;
  engine.Patch_Margin = 1;

  // One line table for all three texts, its lines views into their join.
  const std::u32string all_text = search_text + replace_text + original_text;
  // Equal lines get equal characters across the texts, which is what lets search patches match the
  // original. Search "a\nb\n", replace "a\nc\n" and original "x\na\nb\n" encode as 1 2, 1 3 and 4
  // 1 2. The table's views point into `all_text`, which must live until the result is decoded.
  const dmp::LineViewsToChars encoded = engine.diff_linesToViews(all_text, U"");
  const std::u32string& all_lines = encoded.chars1;
  const std::size_t search_num = line_count(search_text);
  const std::size_t replace_num = line_count(replace_text);
  const std::size_t original_num = line_count(original_text);
  // Each text ends with a line feed, so the joined text's lines are the
  // three texts' lines: its count is their sum, without counting it again.
  if (all_lines.size() != search_num + replace_num + original_num) throw AssertionError("");
  const std::u32string_view all_view = all_lines;
  const std::u32string_view search_lines = all_view.substr(0, search_num);
  const std::u32string_view replace_lines = all_view.substr(std::min(search_num, all_view.size()), replace_num);
  const std::u32string_view original_lines = all_view.substr(std::min(search_num + replace_num, all_view.size()));
  if (search_lines.size() != search_num || replace_lines.size() != replace_num ||
      original_lines.size() != original_num) {
    throw AssertionError("");
  }

  const dmp::Diffs diffs = tidy_diff(engine, search_lines, replace_lines);
  const dmp::Patches patches = engine.patch_make(search_lines, diffs);
  const dmp::PatchResult result = engine.patch_apply(patches, original_lines);
  std::u32string new_text = lines_to_chars(result.text, encoded.lineArray);
  if (!all_applied(result.applied)) return std::nullopt;
  return new_text;
}

Strategy dmp_apply_strategy() {
  return {"dmp_apply", [](const Texts& texts) { return dmp_apply(texts); }};
}

Strategy dmp_lines_apply_strategy() {
  return {"dmp_lines_apply", [](const Texts& texts) { return dmp_lines_apply(texts); }};
}

std::u32string lines_to_chars(std::u32string_view lines, const std::vector<std::u32string>& mapping) {
  return decode_lines(lines, mapping);
}

std::u32string lines_to_chars(std::u32string_view lines, const std::vector<std::u32string_view>& mapping) {
  return decode_lines(lines, mapping);
}

std::vector<std::u32string> diff_lines(std::u32string_view search_text, std::u32string_view replace_text) {
  diff_match_patch engine;
  engine.Diff_Timeout = kDiffTimeoutSeconds;
  const dmp::LineViewsToChars encoded = engine.diff_linesToViews(search_text, replace_text);
  // A short run of unchanged lines between edits may be folded into them, and then shows up both
  // as removed and as added.
  dmp::Diffs diffs = tidy_diff(engine, encoded.chars1, encoded.chars2);
  // Back to lines as diff_charsToLines does, from views of the lines.
  for (dmp::Diff& diff : diffs) diff.text = decode_lines(diff.text, encoded.lineArray);
  std::vector<std::u32string> marked;
  for (const dmp::Diff& diff : diffs) {
    const char32_t mark = diff.op == dmp::DIFF_DELETE ? U'-' : diff.op == dmp::DIFF_INSERT ? U'+' : U' ';
    // One diff entry can span several lines, and each needs its own mark: "a\nb\n" against
    // "a\nc\n" gives " a\n", "-b\n", "+c\n".
    for (const std::u32string_view line : core::split_lines_keepends(diff.text)) {
      std::u32string entry(1, mark);
      entry += line;
      marked.push_back(std::move(entry));
    }
  }
  return marked;
}

std::u32string line_pad(std::u32string_view text) {
  const std::u32string fence(line_padding, U'\n');
  return fence + std::u32string(text) + fence;
}

std::optional<std::u32string> line_unpad(std::u32string_view text) {
  const std::u32string_view head = text.substr(0, std::min(line_padding, text.size()));
  const std::u32string_view tail = text.substr(text.size() - std::min(line_padding, text.size()));
  const auto only_line_feeds = [](std::u32string_view piece) {
    return piece.find_first_not_of(U'\n') == std::u32string_view::npos;
  };
  if (text.empty() || !only_line_feeds(head) || !only_line_feeds(tail)) return std::nullopt;
  // Up to 200 characters, head and tail together cover the whole text, so it is all line feeds by
  // now and nothing lies between the fences. Returning here also keeps the unsigned subtraction
  // below from wrapping.
  if (text.size() <= 2 * line_padding) return std::u32string();
  return std::u32string(text.substr(line_padding, text.size() - 2 * line_padding));
}

}  // namespace rirorer::ai_v2::ai_tools
