#pragma once
// The tagged line-by-line listing of two texts' lines: each old line once,
// as removed or as common, each new line once, as added or as common, both
// sides in their order.
//
// Lines are aligned by longest matching blocks (sequence_matcher.hpp, no junk
// line). Between two aligned runs, old lines alone are removed and new lines
// alone added; where both sides have lines (a replacement) the most similar
// pair of an old and a new line (line_similarity, at least 0.75; of equal
// pairs the first met scanning new lines, then old lines) splits it: the part
// before is listed the same way, then the pair as removed and added, then the
// part after. Without such a pair the first identical pair met the same way
// (lines too frequent to anchor a block) serves as a common line that splits
// it; with neither, all old lines are listed as removed and all new lines as
// added, the added first when the new side is the shorter one.
//
// The hint lines that mark changed characters are not produced.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::linediff {

enum class DiffTag { common, removed, added };

struct DiffEntry {
  DiffTag tag;
  std::string line;
  // The line behind its two-character tag: "  ", "- " or "+ ".
  std::string to_text() const;
  bool operator==(const DiffEntry&) const = default;
};

std::vector<DiffEntry> compare_lines(const std::vector<std::string>& old_lines,
                                     const std::vector<std::string>& new_lines);
// The same listing's tags alone, over lines the caller holds.
std::vector<DiffTag> compare_line_tags(std::span<const std::string_view> old_lines,
                                       std::span<const std::string_view> new_lines);

// The similarity of two lines: twice the characters (code points) their
// longest-matching-blocks matching pairs up, over their total length (1.0
// when both are empty); blanks and tabs of the second line anchor nothing.
double line_similarity(std::string_view first, std::string_view second);

}  // namespace rirorer::linediff
