#pragma once
// Cuts a chat model's reply into unified-diff edits. Only fenced blocks whose
// opening line starts with "```diff" are read; every other line is skipped.
// Hunk headers' line numbers are never read (a bare "@@ @@" separates hunks
// too), hunks without a changed line are dropped, and one block may hold
// several files.
//
//   reply                                   -> edits
//   no "```diff" line                       -> none
//   block without closing fence             -> ends before the reply's last line
//   "```diff" on the reply's last line      -> none
//   "--- a" / "+++ b" opening the block     -> old path "a", path "b"
//   such a pair later in the block          -> a new path, the old path kept
//   a block without header                  -> paths absent (get_edits carries
//                                              the previous edit's over)
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rirorer::ai_v2::ai_tools {

// The lines of one hunk in reply order, each with its line end. A line of two
// or more characters starts with its operation: ' ' context, '-' removed,
// '+' added; a one-character line is a bare line end (an empty line).
using HunkLines = std::vector<std::u32string>;

struct UnifiedDiffEdit {
  // The "--- " name of the block's opening header pair ("/dev/null" for a
  // created file); absent when the block opened without one.
  std::optional<std::u32string> old_path;
  // The latest "+++ " name of the block; absent before the block has one.
  std::optional<std::u32string> path;
  HunkLines hunk;

  bool operator==(const UnifiedDiffEdit&) const = default;
};

// The edits of every diff block of the reply, in order, with the paths as
// each block gives them.
std::vector<UnifiedDiffEdit> find_diffs(std::u32string_view content);

// One block, starting at the line after its opening fence: the line at which
// the scan of the reply goes on, and the block's edits.
std::pair<std::size_t, std::vector<UnifiedDiffEdit>> process_fenced_block(const std::vector<std::u32string>& lines,
                                                                          std::size_t start_line_num);

// The reply's edits with paths carried over: an edit without a (non-empty)
// path takes the path and old path of the last edit that had one. Edits
// before any path keep an absent one.
std::vector<UnifiedDiffEdit> get_edits(std::u32string_view content);

}  // namespace rirorer::ai_v2::ai_tools
