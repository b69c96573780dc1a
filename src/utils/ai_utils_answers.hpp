#pragma once
// Text tests for a chat model's answers, and the coloured comparison of two
// file maps. The prompt helpers of the same module are in ai_utils.hpp.
//
//   is_done(s)                      "|DONE|" anywhere in s (case-sensitive)
//   last_line_contains(text, sub)   sub in the last line of text (lines as
//                                   core::splitlines cuts them); false for a
//                                   text without lines
//   safe_endswith(s, suffix)        false for no text, else s ends with suffix
//   compare(f1, f2)                 the coloured diff of the first file whose
//                                   content differs, written to standard output
#include <optional>
#include <string>
#include <string_view>

#include "utils/files_dict.hpp"

namespace rirorer::utils::ai_utils {

// The completion marker a model is asked to answer with.
inline constexpr std::string_view DONE_MARKER = "|DONE|";

bool is_done(std::string_view s);
bool last_line_contains(std::string_view text, std::string_view substring);
bool safe_endswith(std::optional<std::string_view> s, std::string_view suffix);

// Walks the names of both maps, each once, in code-point order of their
// texts; a name missing from one side counts there as an empty file. At the
// first name whose two contents give a non-empty coloured diff (f1 the
// removed side, f2 the added one), writes a line naming the file and then
// the diff to standard output and returns the diff; later names are not
// looked at. No differing name: nothing is written and nothing returned.
std::optional<std::string> compare(const FilesDict& f1, const FilesDict& f2);

}  // namespace rirorer::utils::ai_utils
