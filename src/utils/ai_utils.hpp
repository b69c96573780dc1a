#pragma once
// Small helpers that put fixed instructions and project files into chat
// prompts, and text tests for model answers.
//
//   get_diff_prompt()               roadmap + improve with every "FILE_FORMAT"
//                                   replaced by file_format_diff, the three
//                                   files of PREPROMPTS_PATH read anew at every
//                                   call; the first read that fails is thrown
//                                   (no partial text)
//   build_files_dict(root, files)   the regular files among `files` (joined to
//                                   root; an absolute name is read where it
//                                   points) under the names as given
//   build_messages_with_review_notes[_no_project_tree](...)
//                                   [system, human]: the plan, the issue, the
//                                   diff prompt, the tree and the files; the
//                                   request to revise the plan after the notes
//   is_done(s)                      "|DONE|" anywhere in s (case-sensitive)
//   last_line_contains(text, sub)   sub in the last line of text (lines as
//                                   core::splitlines cuts them); false for a
//                                   text without lines
//   safe_endswith(s, suffix)        false for no text, else s ends with suffix
//   compare(f1, f2)                 the coloured diff of the first file whose
//                                   content differs, written to standard output
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/files_dict.hpp"

namespace rirorer::chat {
struct Message;
}  // namespace rirorer::chat

namespace rirorer::utils::ai_utils {

// The folder of the diff-format instructions, beside the program's other
// data (program_data_dir() / "gpte_preprompts_v2"); distinct from
// utils::PREPROMPTS_PATH.
extern const std::filesystem::path PREPROMPTS_PATH;

// The placeholder in `improve` that the diff format takes.
inline constexpr std::string_view FILE_FORMAT_PLACEHOLDER = "FILE_FORMAT";
// The completion marker a model is asked to answer with.
inline constexpr std::string_view DONE_MARKER = "|DONE|";

std::string get_diff_prompt();

// A name that does not lead to a regular file (missing, a folder, a dangling
// link) is passed over in silence; a file that cannot be read or decoded
// fails the whole call. A name given twice keeps its first place and the
// text of its last read.
FilesDict build_files_dict(const std::filesystem::path& root_path, const std::vector<std::string>& files);

// System text: "You are a senior NodeJs/Javascript enginner and you created a
// plan to fix the issue: " + issue_prompt + ".Here is your plan: " + plan +
// get_diff_prompt() + "Here is the tree of files for the project: " +
// project_tree + " \n" + files_dict.to_chat(); the variant without a tree
// leaves out the tree's three parts. Human text: "Revise the plan to fix the
// issue: " + issue_prompt + " based on the reviewer notes: " + review.
std::vector<chat::Message> build_messages_with_review_notes(const std::string& plan, const std::string& issue_prompt,
                                                            const std::string& review,
                                                            const std::string& project_tree,
                                                            const FilesDict& files_dict);
std::vector<chat::Message> build_messages_with_review_notes_no_project_tree(const std::string& plan,
                                                                            const std::string& issue_prompt,
                                                                            const std::string& review,
                                                                            const FilesDict& files_dict);

bool is_done(std::string_view s);
bool last_line_contains(std::string_view text, std::string_view substring);
bool safe_endswith(std::optional<std::string_view> s, std::string_view suffix);

// Walks the names of both maps, each once, in code-point order of their
// texts; a name missing from one side counts there as an empty file. At the
// first name whose two contents give a non-empty coloured diff (f1 the
// removed side, f2 the added one), writes "Changes to <name>:" and the diff
// as lines to standard output and returns the diff; later names are not
// looked at. No differing name: nothing is written and nothing returned.
std::optional<std::string> compare(const FilesDict& f1, const FilesDict& f2);

}  // namespace rirorer::utils::ai_utils
