/*
 * Serves each request in one of two ways: a loop over the project list that gathers a result or
 * forwards a call, or a single call passed to the runner project. Name lookups build on one
 * another, from a plain search to one that throws to one that returns the repository's manager.
 * The methods are const because the list and pointers stay fixed, yet the projects behind them do
 * change when cloned, started or stopped. The runner pointer is used without a null check, so
 * runner methods need a manager built with a real runner.
 */
#include "workflow/customer_project_manager/customer_projects_manager.hpp"

#include <utility>

#include "support/core/errors.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::customer_project_manager {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.customer_project_manager.customer_projects_manager">
    customer_projects_manager_logger{};

}  // namespace

// The runner is not looked up in the list, so the caller must pass the same pointer in both places
// for the loops and the runner methods to act on one object.
CustomerProjectsManager::CustomerProjectsManager(std::string workdir, std::vector<CustomerProjectPtr> projects,
                                                 CustomerProjectPtr runner_project,
                                                 std::function<void()> before_start_runner,
                                                 std::shared_ptr<const data::RirorerTask> rirorer_task)
    : workdir(std::move(workdir)),
      projects(std::move(projects)),
      rirorer_task(std::move(rirorer_task)),
      runner_project_(std::move(runner_project)),
      before_start_runner_(std::move(before_start_runner)) {}

CustomerProjectPtr CustomerProjectsManager::find_project(const std::string& repo_name) const {
  // With "a/app" and "b/app" in that order, "app" gives the first; only the full name "b/app"
  // reaches the second.
  for (const CustomerProjectPtr& project : projects)
    if (project->matches(repo_name)) return project;
  return nullptr;
}

CustomerProjectPtr CustomerProjectsManager::get_project(const std::string& repo_name) const {
  if (CustomerProjectPtr project = find_project(repo_name)) return project;
  throw core::KeyError("No project found for repo: " + repo_name);
}

std::shared_ptr<RepoManager> CustomerProjectsManager::get_repo(const std::string& repo_name) const {
  // An unknown name throws inside get_project, so repo() is never called on a null project.
  return get_project(repo_name)->repo();
}

std::optional<std::vector<std::string>> CustomerProjectsManager::get_selected_repo_names() const {
  std::vector<std::string> selected;
  for (const CustomerProjectPtr& project : projects)
    if (project->is_selected()) selected.push_back(project->repo_name());
  // Comparing counts is enough, as each project adds at most one name. Of three projects, three
  // selected give no value, two give two names, and none gives an empty list, which means "nothing
  // selected" and not "no restriction". An empty project list also gives no value, since 0 equals
  // 0.
  if (selected.size() == projects.size()) return std::nullopt;
  return selected;
}

std::map<std::string, std::string> CustomerProjectsManager::get_local_dirs() const {
  std::map<std::string, std::string> dirs;
  // Projects sharing a full name collapse into one entry and the last one wins, whereas
  // get_project_paths keeps a path for each.
  for (const CustomerProjectPtr& project : projects) dirs[project->repo_name()] = project->local_dir();
  return dirs;
}

std::vector<std::string> CustomerProjectsManager::get_project_paths() const {
  std::vector<std::string> paths;
  for (const CustomerProjectPtr& project : projects) paths.push_back(project->local_dir());
  return paths;
}

std::map<std::string, std::string> CustomerProjectsManager::get_main_branches() const {
  std::map<std::string, std::string> branches;
  // A project whose main branch is unset keeps its key with an empty string, so callers must test
  // the value and not just the key.
  for (const CustomerProjectPtr& project : projects)
    branches[project->repo_name()] = project->repo()->main_branch.value_or("");
  return branches;
}

std::map<std::string, std::string> CustomerProjectsManager::get_all_diffs() const {
  std::map<std::string, std::string> diffs;
  for (const CustomerProjectPtr& project : projects) {
    customer_projects_manager_logger().debug_ui("Getting diffs for project: {}", project->repo_name());
    std::string diff = project->get_diff();
    diffs[project->repo_name()] = std::move(diff);
  }
  return diffs;
}

std::vector<std::string> CustomerProjectsManager::get_modified_files_list() const {
  std::vector<std::string> files;
  for (const CustomerProjectPtr& project : projects) {
    customer_projects_manager_logger().debug_ui("Getting modified files for project: {}", project->repo_name());
    // Moving empties the source strings, so this relies on get_modified_files handing over a list
    // of its own. Duplicates are kept.
    for (std::string& file : project->repo()->get_modified_files()) files.push_back(std::move(file));
  }
  customer_projects_manager_logger().debug_ui("Total modified files across all projects: {}", files.size());
  return files;
}

std::vector<std::string> CustomerProjectsManager::get_container_names() const {
  return runner_project_->container_names();
}

std::optional<std::string> CustomerProjectsManager::get_entry_point() const { return runner_project_->entry_point(); }

bool CustomerProjectsManager::get_runner_pelverin_created() const { return runner_project_->pelverin_created(); }

void CustomerProjectsManager::start_runner_app() const {
  // The hook is optional, and calling an empty std::function would throw std::bad_function_call.
  // If the hook itself throws, the application is not started.
  if (before_start_runner_) before_start_runner_();
  customer_projects_manager_logger().debug_ui("Starting runner project first: {}", runner_project_->repo_name());
  runner_project_->start_app();
}

void CustomerProjectsManager::stop_runner_app() const {
  customer_projects_manager_logger().debug_ui("Stopping runner project first: {}", runner_project_->repo_name());
  runner_project_->stop_app();
}

void CustomerProjectsManager::cleanup_runner_app() const {
  customer_projects_manager_logger().debug_ui("Cleaning up runner project: {}", runner_project_->repo_name());
  runner_project_->cleanup();
}

bool CustomerProjectsManager::has_start_errors() const {
  if (!runner_project_->has_start_errors()) return false;
  customer_projects_manager_logger().debug_ui("Runner project {} has start errors.", runner_project_->repo_name());
  return true;
}

std::string CustomerProjectsManager::get_runner_app_output() const {
  customer_projects_manager_logger().debug_ui("Getting output for runner project: {}", runner_project_->repo_name());
  // One local pointer serves both the check and the call. A missing runner raises an error, so it
  // cannot be mistaken for an application that printed nothing.
  const auto runner = runner_project_->app();
  if (!runner) throw core::InvalidValueError("Project " + runner_project_->repo_name() + " has no application runner");
  return runner->get_output();
}

void CustomerProjectsManager::clone_repositories() const {
  // There is no rollback: if the second of three projects throws, the first stays set up and the
  // third is untouched.
  for (const CustomerProjectPtr& project : projects) {
    customer_projects_manager_logger().debug_ui("Setting up clone for project: {}", project->repo_name());
    project->setup_clone();
  }
}

void CustomerProjectsManager::recreate_setup() const {
  for (const CustomerProjectPtr& project : projects) {
    customer_projects_manager_logger().debug_ui("Recreating setup for project: {}", project->repo_name());
    project->recreate_setup();
  }
}

}  // namespace rirorer::workflow::customer_project_manager
