#include "workflow/customer_project_manager/stage_exclusions.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "services/git/branch_record.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/setup/path_resolver.hpp"

namespace rirorer::workflow::customer_project_manager {
namespace {

namespace fs = std::filesystem;

// What the worker itself keeps in a work directory; several of them hold
// secrets (the SSH keys, the environment file, the exported test values).
// The self-hosted run's default log folder is among them when the operator
// names no log path.
std::vector<std::string> worker_workdir_entries() {
  return {std::string(utils::PELVERIN_DIR),
          std::string(SSH_FOLDER),
          std::string(ENVIRONMENT_FILE_NAME),
          std::string(TEMP_FOLDER_PREFIX) + "_*",
          std::string(APPLICATION_LOGS_PATH),
          std::string(AI_LOGS_PATH),
          std::string(DOWNLOADS_FOLDER),
          std::string(PROJECT_INFO_FILE_PATH),
          std::string(ALL_TESTCASES_YAML_FILE_PATH),
          std::string(setup::PELVERIN_STATE_FILE),
          std::string(setup::PELVERIN_STATE_TEMPORARIES),
          std::string(services::git::BRANCH_RECORD_FILE),
          std::string(services::git::BRANCH_RECORD_TEMPORARIES),
          std::string(SELF_HOSTED_LOG_FOLDER)};
}

}  // namespace

std::vector<std::string> stage_exclude_patterns(const std::string& workdir, const std::string& repo_dir) {
  std::vector<std::string> patterns(GIT_STAGE_EXCLUDE_PATTERNS.begin(), GIT_STAGE_EXCLUDE_PATTERNS.end());
  if (workdir.empty() || repo_dir.empty()) return patterns;
  std::error_code error;
  const fs::path work = fs::weakly_canonical(fs::absolute(workdir), error);
  if (error) return patterns;
  const fs::path repo = fs::weakly_canonical(fs::absolute(repo_dir), error);
  if (error) return patterns;
  const fs::path relative = work.lexically_relative(repo);
  if (relative.empty() || *relative.begin() == "..") return patterns;
  for (const std::string& entry : worker_workdir_entries()) {
    const std::string pattern = relative == "." ? entry : (relative / entry).generic_string();
    if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end()) patterns.push_back(pattern);
  }
  return patterns;
}

}  // namespace rirorer::workflow::customer_project_manager
