/*
 * Has the projects manager clone the repositories when the configuration asks for it, then reports
 * in its update whether the runner's work folder was created. The try covers the clone alone, so
 * its failures are the ones converted to SystemFailureException.
 */
#include "workflow/node_action/repo/clone_repository_node.hpp"

#include <exception>
#include <string>
#include <utility>

#include "support/logging/file_logger.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/middleware/execution_exceptions.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.repo.clone_repository_node"> clone_repository_node_logger{};

}  // namespace

CloneRepositoryNode::CloneRepositoryNode(
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
    std::shared_ptr<const WorkflowConfig> config)
    : customer_projects_manager(std::move(customer_projects_manager)), config(std::move(config)) {}

FixTaskState CloneRepositoryNode::invoke(const FixTaskState&, const graph::RunConfig&) {
  auto& log = clone_repository_node_logger();
  log.debug_ui("Node Action: ---CLONING REPOSITORY---");
  // Tested before the manager is touched, so a switched-off run makes no call to it.
  if (!config->clone_repository) {
    log.debug_ui("Clone repository is disabled. Skipping...");
    return FixTaskState{};
  }
  log.debug_ui("Cloning repositories...");
  try {
    customer_projects_manager->clone_repositories();
  } catch (const std::exception& error) {
    // One text serves both the log and the exception, so the two can be matched.
    const std::string reason = std::string("Could not clone repositories: ") + error.what();
    log.error_ui("{}", reason);
    throw middleware::SystemFailureException("Clone Repository Failure", reason);
  }
  FixTaskState update;
  // Asked only once the clone has returned, so that the answer takes its effects into account.
  update.pelverin_changes_allowed = customer_projects_manager->get_runner_pelverin_created();
  return update;
}

}  // namespace rirorer::workflow::node_action
