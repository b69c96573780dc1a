// The diff prompt and the review-notes messages of ai_utils.hpp.
#include <system_error>

#include "support/chat/messages.hpp"
#include "support/os_path/os_path.hpp"
#include "utils/ai_utils.hpp"
#include "utils/ai_utils_detail.hpp"
#include "utils/paths.hpp"
#include "utils/program_location.hpp"

namespace rirorer::utils::ai_utils {
namespace {

// Every occurrence of `placeholder` in `text` replaced by `value`, scanning
// once from left to right: the inserted text is not searched again.
std::string replace_placeholder(const std::string& text, std::string_view placeholder, const std::string& value) {
  std::string out;
  std::size_t start = 0;
  // With "aFILE_FORMATb" the match is at 1: "a" and the value are appended, start becomes 1 + 11 =
  // 12, and the append after the loop adds "b". The placeholder must not be empty, as an empty one
  // matches at start without ever moving it on.
  for (std::size_t at; (at = text.find(placeholder, start)) != std::string::npos; start = at + placeholder.size()) {
    out.append(text, start, at - start).append(value);
  }
  return out.append(text, start);
}

// Shared by both message builders, so the human text is the same with or without a project tree.
std::string review_request(const std::string& issue_prompt, const std::string& review) {
  return "Revise the plan to fix the issue: " + issue_prompt + " based on the reviewer notes: " + review;
}

// Reads the instruction files through get_diff_prompt() on each use, so a failed read leaves the
// message builders by exception before any message exists.
std::string plan_introduction(const std::string& plan, const std::string& issue_prompt) {
  return "You are a senior NodeJs/Javascript enginner and you created a plan to fix the issue: " + issue_prompt +
         ".Here is your plan: " + plan + get_diff_prompt();
}

}  // namespace

// Set during dynamic initialisation, so initialisers of globals in other source files must not
// rely on it being ready.
const std::filesystem::path PREPROMPTS_PATH = program_data_dir() / "gpte_preprompts_v2";

std::string get_diff_prompt() { return utils::detail::diff_prompt_from(PREPROMPTS_PATH); }

FilesDict build_files_dict(const std::filesystem::path& root_path, const std::vector<std::string>& files) {
  FilesDict files_dict;
  for (const std::string& name : files) {
    const std::string full_path = os_path::join(root_path.string(), name);
    std::error_code error;
    // The error_code overload makes a path whose status cannot be read count as not regular, where
    // the other overload would throw.
    if (!std::filesystem::is_regular_file(full_path, error)) continue;
    // The key is the name as the caller gave it, not the joined path, so the root does not show up
    // in the map's names.
    files_dict.set(name, get_file_content(full_path));
  }
  return files_dict;
}

std::vector<chat::Message> build_messages_with_review_notes(const std::string& plan, const std::string& issue_prompt,
                                                            const std::string& review,
                                                            const std::string& project_tree,
                                                            const FilesDict& files_dict) {
  // The tree goes between the introduction and the file texts, closed by a space and a line feed
  // so that the first file does not run on from it.
  std::string system = plan_introduction(plan, issue_prompt) + "Here is the tree of files for the project: " +
                       project_tree + " \n" + files_dict.to_chat();
  return {chat::system_message(std::move(system)), chat::human_message(review_request(issue_prompt, review))};
}

std::vector<chat::Message> build_messages_with_review_notes_no_project_tree(const std::string& plan,
                                                                            const std::string& issue_prompt,
                                                                            const std::string& review,
                                                                            const FilesDict& files_dict) {
  // Here the file texts follow the diff prompt directly, with no separator added.
  std::string system = plan_introduction(plan, issue_prompt) + files_dict.to_chat();
  return {chat::system_message(std::move(system)), chat::human_message(review_request(issue_prompt, review))};
}

}  // namespace rirorer::utils::ai_utils

namespace rirorer::utils::detail {

// All three files are read before any text is joined. The placeholder is replaced in "improve"
// only; an occurrence in "roadmap" stays as written. Nothing is put between the two parts, so any
// line break there must come from the files themselves.
std::string diff_prompt_from(const std::filesystem::path& folder) {
  const std::string roadmap = get_file_content((folder / "roadmap").string());
  const std::string improve = get_file_content((folder / "improve").string());
  const std::string file_format = get_file_content((folder / "file_format_diff").string());
  return roadmap + ai_utils::replace_placeholder(improve, ai_utils::FILE_FORMAT_PLACEHOLDER, file_format);
}

}  // namespace rirorer::utils::detail
