#pragma once
// The agent's own folders inside the customer's repositories, which the
// coding agent may not change.
//
// Two groups of operations:
//   - the folder list and the refusal text the coding-agent driver hands its
//     permission policy each time it runs the agent with file tools:
//       get_blocked_folders_for_project_paths({"/w/app", "/w/api"}, {"/w/api"})
//         -> {"/w/app/.pelverin", "/w/app/pelverin", "/w/api/.pelverin"}
//     The folders are absolute, resolved and without a trailing separator,
//     because the policy tests containment by prefix and shell commands by
//     substring.
//   - a check by folder name on single paths and lists of paths; it looks only
//     at the path's own components, never at the file system.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace rirorer::workflow::task_setup {

// The folder names the name check protects: the per-repository agent folder
// ("pelverin") alone; the agent work folder ".pelverin" is not among them.
extern const std::set<std::string> PROTECTED_FOLDER_NAMES;
// File names that may still be changed inside a protected folder: none.
extern const std::set<std::string> ALLOWED_MODIFICATIONS_IN_PROTECTED;

// True when a component of `file_path` (split lexically: empty and "."
// components dropped, ".." kept, a root a component of its own) equals a name
// of `protected_folders` (exact, case-sensitive) and the path's last component
// is not in `allowed_files`. Absent sets mean the defaults above; an empty set
// given explicitly stays empty.
bool is_path_in_protected_folder(const std::filesystem::path& file_path,
                                 const std::optional<std::set<std::string>>& protected_folders = std::nullopt,
                                 const std::optional<std::set<std::string>>& allowed_files = std::nullopt);

// "BLOCKED: Cannot modify '<path>'. Files inside 'pelverin' folders (in
// repositories) are protected and contain essential instructions for running
// applications. These files cannot be modified to ensure test integrity and
// application stability."
std::string get_protected_path_error_message(const std::filesystem::path& file_path);

// (paths that may be changed, protected paths), both in input order, as texts.
std::pair<std::vector<std::string>, std::vector<std::string>> filter_protected_paths(
    const std::vector<std::filesystem::path>& file_paths,
    const std::optional<std::set<std::string>>& protected_folders = std::nullopt,
    const std::optional<std::set<std::string>>& allowed_files = std::nullopt);

// (true, none) when the change is allowed; (false, the refusal text) otherwise.
std::pair<bool, std::optional<std::string>> validate_file_modification(
    const std::filesystem::path& file_path,
    const std::optional<std::set<std::string>>& protected_folders = std::nullopt,
    const std::optional<std::set<std::string>>& allowed_files = std::nullopt);

// For each project folder in order (resolved: absolute, symbolic links of the
// existing part followed, "." and ".." removed): <root>/.pelverin, then
// <root>/pelverin unless the resolved root is one of the resolved
// `pelverin_changes_allowed_paths`. No projects: an empty list.
std::vector<std::string> get_blocked_folders_for_project_paths(
    const std::optional<std::vector<std::string>>& project_paths = std::nullopt,
    const std::optional<std::vector<std::string>>& pelverin_changes_allowed_paths = std::nullopt);

}  // namespace rirorer::workflow::task_setup
