#pragma once
// The analyzer's reading and parsing steps. Private to the patch analyzer;
// its tests include this header.
//
// Every parsing step splits its text at "\n" only (a final "\n" gives a last
// empty line, the empty text one empty line), tests prefixes exactly and
// never fails. Texts are UTF-8; lengths count code points.
#include <filesystem>
#include <iosfwd>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "helper/patch_analyzer/patch_diff_analyzer.hpp"

namespace rirorer::helper::patch_analyzer {

// The text cut at each `separator` and nowhere else; the views point into `text`.
std::vector<std::string_view> split_at(std::string_view text, char separator);

// The members of `a` that are not in `b`.
std::set<std::string> set_difference_of(const std::set<std::string>& a, const std::set<std::string>& b);

// The file's whole text (see the class comment); core::OSError naming the
// path and the system's reason when it can't be read.
std::string _read_file(const std::filesystem::path& path);

// The `reviewed_files` member of the document at `path`: empty without a
// message when nothing exists there, and empty after the warning line on
// `out` when the document can't be read, is not strict UTF-8, begins with a
// byte-order mark, is not JSON, is not an object at the top, or holds a
// member that is neither null nor an array of strings.
std::vector<std::string> _load_reviewed_files(const std::filesystem::path& path, std::ostream& out);

// The paths of "diff --git a/<old> b/<new>" lines (the shortest old name
// before " b/" and at least one more character) and of "--- a/<rest>" lines
// (the whole rest, a tab and time stamp included).
std::set<std::string> _extract_files_changed(const std::string& content);

// Lines beginning "+" but not "+++" are added, then lines beginning "-" but
// not "---" removed; every line of the text counts, the mail header too.
FileChanges _extract_changes(const std::string& content);

// Each line beginning "@@ -<digits>[,][<digits>] +<digits>[,][<digits>] @@",
// digits of any script.
std::vector<Hunk> _extract_hunks(const std::string& content);

// Lines beginning "From " set has_git_headers; "From: ", "Date: " and
// "Subject: " set the value to the rest of the line, untrimmed.
PatchMetadata _extract_metadata(const std::string& content);

// The lines from the first "diff --git" line on, without those beginning
// "index ", "From ", "Date: " or "Subject: ", joined by "\n"; the empty
// text when there is no "diff --git" line.
std::string _clean_content(const std::string& content);

// 2 * M / T over code points, M the characters of the longest matching
// blocks, with characters frequent in a second text of 200 or more
// characters anchoring no block; 1.0 when both texts are empty.
double _calculate_content_similarity(const std::string& text1, const std::string& text2);

}  // namespace rirorer::helper::patch_analyzer
