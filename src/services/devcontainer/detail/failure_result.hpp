#pragma once
// Private to the dev-container manager (tests may include it): the one
// shape of a run that did not take place or did not end normally.
//
// failure_result writes `message` and one "\n" into `output_file_path`
// (UTF-8, its folders created, what it held replaced) unless the path is
// empty; a file-system failure is ignored. It returns the result with that
// message as its tail, 0 lines, not truncated, and `failure_reason`.
//
// repo_error is the failure of a repository without a record: no file,
// exit 1, no_config_message, reason "failure".
#include <string>
#include <vector>

#include "services/devcontainer/helpers/exec_result.hpp"

namespace rirorer::services::devcontainer::detail {

ExecResult failure_result(const std::string& repo, const std::string& output_file_path, const std::string& message,
                          int exit_code = 1, const std::string& failure_reason = "failure");

ExecResult repo_error(const std::string& repo, const std::vector<std::string>& configured_names);

// Names the repository as having no dev-container configuration, and the
// configured names as a list ([] for none).
std::string no_config_message(const std::string& repo, const std::vector<std::string>& configured_names);

}  // namespace rirorer::services::devcontainer::detail
