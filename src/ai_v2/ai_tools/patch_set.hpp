#pragma once
// Our unified-diff parser: a diff text cut into patched files, their hunks
// and the hunks' lines.
//
// The text is cut after each line feed; every line keeps its ending.
//   "--- <name>" directly followed by "+++ <name>"
//                       starts a patched file (a name ends at a tab, which
//                       begins a time stamp, or at the line's end)
//   "@@ -a,b +c,d @@..." starts a hunk of that file; a count left out is 1
//   " x", "-x", "+x"    a context, removed or added line of the open hunk
//                       (a line that is only a line ending is an empty
//                       context line); its value is the text after the
//                       marker, with its ending
//   "\ No newline at end of file"
//                       takes the ending off the value of the line before
//   anything else       outside a hunk, skipped (fences, "diff --git",
//                       "index ..." lines, prose)
//
// A file's path is its "+++ " name, or for "+++ /dev/null" its "--- " name;
// when the "--- " name begins with "a/" and the "+++ " name with "b/" (a
// "/dev/null" counting as either), both prefixes are dropped.
//
// Errors (core::InvalidValueError), each naming the hunk or line:
//   a hunk whose body ends before its header's counts are reached, or that
//   goes on past them (naming the file and saying which)
//   a hunk header before any file header
//   a line beginning "@@ -" that is no hunk header
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::ai_v2::ai_tools {

struct PatchLine {
  char marker = ' ';  // ' ' context, '-' removed, '+' added
  std::string value;  // the text after the marker, with its line ending
  // 1-based numbers: in the source for context and removed lines, in the
  // target for context and added lines.
  std::optional<int> source_line_no;
  std::optional<int> target_line_no;

  bool is_added() const { return marker == '+'; }
  bool is_removed() const { return marker == '-'; }
  bool is_context() const { return marker == ' '; }
  bool operator==(const PatchLine&) const = default;
};

struct Hunk {
  int source_start = 0;
  int source_length = 0;
  int target_start = 0;
  int target_length = 0;
  std::string section_header;  // what follows the closing "@@", without its line ending
  std::vector<PatchLine> lines;

  // The values of the context and removed lines, in order.
  std::vector<std::string> source_lines() const;
  // "@@ -a,b +c,d @@" with the section header.
  std::string header() const;
};

struct PatchedFile {
  std::string source_file;  // the "--- " name
  std::string target_file;  // the "+++ " name
  std::string path;
  std::vector<Hunk> hunks;
};

struct PatchSet {
  std::vector<PatchedFile> files;

  static PatchSet parse(std::string_view diff);
  // The diff written out again: each file's two header lines, then its
  // hunks, a value without a line ending followed by the marker line.
  std::string to_text() const;
};

// The text cut after each line feed, the endings kept; a text that ends
// with a line feed has no empty last piece, and "" has none.
std::vector<std::string> split_after_line_feeds(std::string_view text);

}  // namespace rirorer::ai_v2::ai_tools
