#pragma once
// The one object through which a task's graphs reach its repositories: every
// customer project in a fixed order, the runner project (one of them), the
// hook run before the runner's application starts, and the task.
//
// A project answers to a name when the name is its full repository name or
// its short one; lookups take the first such project in list order. Maps
// are keyed by full names only. Nothing is cached, caught or reordered: every
// loop visits the projects in order and stops at the first failure.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/rirorer_task.hpp"

namespace rirorer::workflow {
class RepoManager;
}  // namespace rirorer::workflow

namespace rirorer::workflow::customer_project_manager {

class CustomerProject;
using CustomerProjectPtr = std::shared_ptr<CustomerProject>;

class CustomerProjectsManager {
 public:
  CustomerProjectsManager(std::string workdir, std::vector<CustomerProjectPtr> projects,
                          CustomerProjectPtr runner_project, std::function<void()> before_start_runner = nullptr,
                          std::shared_ptr<const data::RirorerTask> rirorer_task = nullptr);

  const std::string workdir;
  const std::vector<CustomerProjectPtr> projects;
  const std::shared_ptr<const data::RirorerTask> rirorer_task;

  const CustomerProjectPtr& runner_project() const { return runner_project_; }

  // core::KeyError naming the repository when none answers.
  CustomerProjectPtr get_project(const std::string& repo_name) const;
  CustomerProjectPtr find_project(const std::string& repo_name) const;  // null when none answers
  std::shared_ptr<RepoManager> get_repo(const std::string& repo_name) const;

  // Absent when every project is selected (no restriction); else the
  // selected projects' names (possibly none).
  std::optional<std::vector<std::string>> get_selected_repo_names() const;
  const std::string& get_workdir() const { return workdir; }
  std::map<std::string, std::string> get_local_dirs() const;
  std::vector<std::string> get_project_paths() const;
  std::map<std::string, std::string> get_main_branches() const;
  std::map<std::string, std::string> get_all_diffs() const;
  // Every project's modified files, with its folder in front, concatenated.
  std::vector<std::string> get_modified_files_list() const;

  std::vector<std::string> get_container_names() const;
  std::optional<std::string> get_entry_point() const;
  bool get_runner_pelverin_created() const;
  // The hook first (on every call), then the runner project's start.
  void start_runner_app() const;
  void stop_runner_app() const;
  void cleanup_runner_app() const;
  bool has_start_errors() const;
  std::string get_runner_app_output() const;

  void clone_repositories() const;
  void recreate_setup() const;

 private:
  CustomerProjectPtr runner_project_;
  std::function<void()> before_start_runner_;
};

}  // namespace rirorer::workflow::customer_project_manager
