#pragma once
// Strategies that place an edit by the diff-match-patch algorithms: the
// difference between the search and the replace text becomes patches,
// which are applied to the original text by fuzzy matching. dmp_apply
// works on characters, dmp_lines_apply on whole lines (one character per
// line). Each call makes and configures its own engine object.
//
//   dmp_apply / dmp_lines_apply   every patch placed    -> the new text
//                                 a patch not placed    -> nothing
//   dmp_lines_apply               a text without final line feed
//                                 -> AssertionError (message: that text)
//                                 lines not one character each (a form
//                                 feed, a lone CR, ...) -> AssertionError ""
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_v2/ai_tools/search_replace.hpp"
#include "support/diff_match_patch/diff_match_patch.hpp"

namespace rirorer::ai_v2::ai_tools {

// Line feeds that line_pad puts on each side.
inline constexpr std::size_t line_padding = 100;

std::optional<std::u32string> dmp_apply(const Texts& texts, bool remap = true);
// `remap` has no effect; it gives both strategies one signature.
std::optional<std::u32string> dmp_lines_apply(const Texts& texts, bool remap = true);
Strategy dmp_apply_strategy();
Strategy dmp_lines_apply_strategy();

// Moves the patches' positions from the search text into the original text
// (through a diff of the two) and returns the same list. With `debug`, the
// diff's HTML view goes to "tmp.html" in `folder` and the positions with
// excerpts are printed on standard output.
dmp::Patches& map_patches(const Texts& texts, dmp::Patches& patches, bool debug,
                          const std::filesystem::path& folder = ".");

// The text the line characters stand for; a character that indexes no
// entry of `mapping` is an IndexError.
std::u32string lines_to_chars(std::u32string_view lines, const std::vector<std::u32string>& mapping);
std::u32string lines_to_chars(std::u32string_view lines, const std::vector<std::u32string_view>& mapping);

// The line difference as marked lines: "-" removed, "+" added, " " kept,
// each line with its own end.
std::vector<std::u32string> diff_lines(std::u32string_view search_text, std::u32string_view replace_text);

std::u32string line_pad(std::u32string_view text);
// Nothing when the first or last 100 characters are not all line feeds.
std::optional<std::u32string> line_unpad(std::u32string_view text);

}  // namespace rirorer::ai_v2::ai_tools
