#include "workflow/path_manager.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "utils/paths.hpp"
#include "workflow/path_strings.hpp"

namespace rirorer::workflow {

std::string ssh_dir_from_environment() {
  if (const char* value = std::getenv("QUORVELTA_SSH_DIR")) return value;
  std::string home;
  if (const char* env_home = std::getenv("HOME"); env_home && *env_home) {
    home = env_home;
  } else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
    home = entry->pw_dir;
  } else {
    return "~/.ssh";  // no home folder known: left unexpanded, so nothing is found there
  }
  return detail::join_path(home, SSH_FOLDER);
}

const std::string SSH_DIR = ssh_dir_from_environment();

namespace {

// The first of `folders` joined with `name` where an entry exists, else the
// first one joined with it.
std::string first_existing(const std::vector<std::string>& folders, std::string_view name) {
  for (const std::string& folder : folders) {
    std::string candidate = detail::join_path(folder, name);
    if (utils::path_exists(candidate)) return candidate;
  }
  return detail::join_path(folders.front(), name);
}

}  // namespace

PathManager::PathManager(std::string workdir_in, std::string log_file_in, std::optional<std::string> state_dir_in)
    : workdir(std::move(workdir_in)) {
  state_dir = state_dir_in && !state_dir_in->empty() ? *state_dir_in : workdir;
  log_file = std::move(log_file_in);
  log_path = detail::dirname(log_file);
  for (std::string_view name : QUORVELTA_PATHS) quorvelta_paths.push_back(detail::join_path(workdir, name));
  application_log_path = detail::join_path(workdir, APPLICATION_LOGS_PATH);
  utils::create_folder(application_log_path);
  application_run_script_log_file =
      utils::create_log_file(application_log_path, std::string(APPLICATION_RUN_SCRIPT_LOG_FILE));
  ai_log_path = detail::join_path(log_path, AI_LOGS_PATH);
}

std::string PathManager::get_full_log_file_path(const std::string& log_file_name) const {
  return detail::join_path(application_log_path, log_file_name);
}

std::string PathManager::create_temp() const {
  return utils::create_unique_folder(workdir, std::string(TEMP_FOLDER_PREFIX));
}

std::string PathManager::create_project_dir(const std::string& repo_name) const {
  std::string path = detail::join_path(workdir, repo_name);
  utils::create_folder(path);
  return path;
}

std::string PathManager::get_project_info_file_path() const {
  return first_existing(quorvelta_paths, PROJECT_INFO_FILE_PATH);
}

std::string PathManager::get_all_test_cases_yaml_file_path() const {
  return first_existing(quorvelta_paths, ALL_TESTCASES_YAML_FILE_PATH);
}

}  // namespace rirorer::workflow
