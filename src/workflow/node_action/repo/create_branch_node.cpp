#include "workflow/node_action/repo/create_branch_node.hpp"

#include <exception>
#include <string>
#include <utility>

#include "support/core/errors.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/hash_generator.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.repo.create_branch_node"> create_branch_node_logger{};

}  // namespace

CreateBranchNode::CreateBranchNode(
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager)
    : customer_projects_manager(std::move(customer_projects_manager)) {}

FixTaskState CreateBranchNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = create_branch_node_logger();
  if (!state.issue_id) throw core::KeyError("'issue_id'");
  const std::string branch_name = "fix-issue-" + *state.issue_id + "-" + utils::generate_unique_uuid();
  log.debug_ui("Creating and checking out branch: {}", branch_name);

  state::RepoPullRequestDict updated;
  for (const auto& [repo_name, repo_state] : state.repos_pull_request.value_or(state::RepoPullRequestDict())) {
    const auto project = customer_projects_manager->get_project(repo_name);
    // What a folder of the operator's holds uncommitted goes into the task's
    // commit, and a rollback resets its tracked part: recorded and named
    // before the checkout carries it along.
    project->record_uncommitted_work(branch_name);
    const auto repo = project->repo();
    log.debug_ui("Creating and checking out branch: {} for {}", branch_name, repo_name);
    repo->create_and_checkout_branch(branch_name);
    updated.set(repo_name, repo_state.with_update(data::RepoPullRequestChanges().branch_name(branch_name)));
  }

  // A bisect left open would keep the runner's repository off its branch;
  // the branches are made first so that it is ended only afterwards.
  const auto runner_repo = customer_projects_manager->runner_project()->repo();
  try {
    log.debug_ui("Resetting any existing bisect process");
    runner_repo->reset_bisect_process();
  } catch (const std::exception& error) {
    log.debug_ui("No bisect process to reset: {}", error.what());
  }

  FixTaskState update;
  update.repos_pull_request = std::move(updated);
  return update;
}

}  // namespace rirorer::workflow::node_action
