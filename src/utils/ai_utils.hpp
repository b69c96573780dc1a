#pragma once
// Small helpers that put fixed instructions and project files into chat
// prompts. The text tests for model answers and the coloured comparison of
// two file maps are in ai_utils_answers.hpp.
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
#include <filesystem>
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

std::string get_diff_prompt();

// A name that does not lead to a regular file (missing, a folder, a dangling
// link) is passed over in silence; a file that cannot be read or decoded
// fails the whole call. A name given twice keeps its first place and the
// text of its last read.
FilesDict build_files_dict(const std::filesystem::path& root_path, const std::vector<std::string>& files);

// The system text casts the model as the engineer who wrote the plan and
// holds, in this order, the issue, the plan, get_diff_prompt(), the project
// tree and files_dict.to_chat(); the variant without a tree leaves the tree
// out. The human text asks to revise the plan for the issue after the
// reviewer's notes.
std::vector<chat::Message> build_messages_with_review_notes(const std::string& plan, const std::string& issue_prompt,
                                                            const std::string& review,
                                                            const std::string& project_tree,
                                                            const FilesDict& files_dict);
std::vector<chat::Message> build_messages_with_review_notes_no_project_tree(const std::string& plan,
                                                                            const std::string& issue_prompt,
                                                                            const std::string& review,
                                                                            const FilesDict& files_dict);

}  // namespace rirorer::utils::ai_utils
