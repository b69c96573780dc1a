#pragma once
// The agent's own folders inside the customer's repositories, which the
// coding agent may not change.
//
// Two groups of operations:
//   - the folder list and the refusal text the coding-agent driver hands its
//     permission policy (utils/protected_paths.hpp, re-exported here);
//   - a check by folder name on single paths and lists of paths; it looks only
//     at the path's own components, never at the file system.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "utils/protected_paths.hpp"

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

// The refusal text and the blocked folders of an agent run live with the
// coding-agent driver's neighbours in utils; task set-up uses them from there.
using utils::get_blocked_folders_for_project_paths;
using utils::get_protected_path_error_message;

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

}  // namespace rirorer::workflow::task_setup
