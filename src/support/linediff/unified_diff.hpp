#pragma once
// The unified diff of two lists of lines, without file names or dates and
// without line ends on the produced lines:
//
//   --- 
//   +++ 
//   @@ -1,2 +1,2 @@
//    a
//   -b
//   +c
//
// Lines are matched by longest matching blocks (sequence_matcher.hpp, no
// junk line; only the popularity rule of long sequences applies). Changes
// separated by at most 2 * `context` equal lines share one hunk; each hunk
// keeps up to `context` equal lines before and after its changes. In a
// replacement all removed lines come before the added ones.
//
// A hunk header's range is "<first line>,<count>" counted from 1; a count of
// 1 is written as the line alone, and an empty side as the number of the
// line after which it stands (0 at the very start) with ",0". Two equal
// lists give no line at all, not even the two header lines.
#include <cstddef>
#include <string>
#include <vector>

namespace rirorer::linediff {

std::vector<std::string> unified_diff(const std::vector<std::string>& old_lines,
                                      const std::vector<std::string>& new_lines, std::size_t context = 3);

}  // namespace rirorer::linediff
