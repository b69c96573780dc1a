#pragma once
// The agent folders the coding agent may not touch, as the permission policy
// of an agent run needs them, and the refusal text it shows the agent.
//
//   get_blocked_folders_for_project_paths({"/w/app", "/w/api"}, {"/w/api"})
//     -> {"/w/app/.pelverin", "/w/app/pelverin", "/w/api/.pelverin"}
//
// The folders are absolute, resolved and without a trailing separator,
// because the policy tests containment by prefix and shell commands by
// substring.
//
// Also the names of the worker's own secrets in a task's work directory (the
// SSH keys copied for the task, its environment file), which whatever serves
// a project's files to a model leaves out.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::utils {

inline constexpr std::string_view SSH_FOLDER = ".ssh";
// File name of the task's environment file in the work directory.
inline constexpr std::string_view ENVIRONMENT_FILE_NAME = ".env.pelverin";

// The refusal the agent is shown for a change inside an agent folder: it
// names the path and says why such files are protected.
std::string get_protected_path_error_message(const std::filesystem::path& file_path);

// For each project folder in order (resolved: absolute, symbolic links of the
// existing part followed, "." and ".." removed): <root>/.pelverin, then
// <root>/pelverin unless the resolved root is one of the resolved
// `pelverin_changes_allowed_paths`. No projects: an empty list.
std::vector<std::string> get_blocked_folders_for_project_paths(
    const std::optional<std::vector<std::string>>& project_paths = std::nullopt,
    const std::optional<std::vector<std::string>>& pelverin_changes_allowed_paths = std::nullopt);

}  // namespace rirorer::utils
