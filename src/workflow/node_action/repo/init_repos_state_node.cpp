/*
 * Seeds the state's pull-request records from the project list held by the shared projects
 * manager, keyed by repository name. invoke only reads the incoming state; its result is a partial
 * update in which repos_pull_request is the one field it ever fills.
 */
#include "workflow/node_action/repo/init_repos_state_node.hpp"

#include <utility>

#include "data/record_text.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/path_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.repo.init_repos_state_node"> init_repos_state_node_logger{};

}  // namespace

// The parameters hide the members of the same names, so each std::move takes from the parameter; a
// constructor body would see the emptied parameters, not the members.
InitReposStateNode::InitReposStateNode(
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
    std::shared_ptr<const PathManager> path_manager)
    : customer_projects_manager(std::move(customer_projects_manager)), path_manager(std::move(path_manager)) {}

FixTaskState InitReposStateNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = init_repos_state_node_logger();
  log.debug_ui("Log file: {}", path_manager->log_file);
  if (state.repos_pull_request && !state.repos_pull_request->empty()) {
    log.debug_ui("Repos state already exists, skipping initialization");
    return FixTaskState{};
  }
  log.debug_ui("Initializing repos_pull_request state from customer projects");
  state::RepoPullRequestDict repos;
  for (const auto& project : customer_projects_manager->projects) {
    log.debug_ui("Initializing RepoState for {}", project->repo_name());
    repos.set(project->repo_name(), data::RepoPullRequestState());
  }
  // The count and the names have to be read before the std::move below, which leaves repos without
  // dependable content.
  log.debug_ui("Initialized repos_pull_request state with {} repositories: {}", repos.size(),
               data::repr(repos.names()));
  FixTaskState update;
  update.repos_pull_request = std::move(repos);
  return update;
}

}  // namespace rirorer::workflow::node_action
