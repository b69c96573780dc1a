/*
 * Finds the runner project's path and runs the coding agent followed by a set-up rebuild, on
 * behalf of the nodes derived from this class. The lookup throws when no runner project exists,
 * while the guarded agent run turns a std::exception into a log line, so the derived node carries
 * on to its own update either way.
 */
#include "workflow/node_action/repo/repository_setup_node.hpp"

#include <exception>
#include <utility>

#include "support/core/errors.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"

namespace rirorer::workflow::node_action {

RepositorySetupNode::RepositorySetupNode(
    RirorerAgentPtr rirorer_agent,
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
    const prompts::PromptTemplates& templates)
    : rirorer_agent(std::move(rirorer_agent)),
      customer_projects_manager(std::move(customer_projects_manager)),
      templates(templates) {}

std::string RepositorySetupNode::runner_project_path(std::string_view purpose) const {
  const auto& runner = customer_projects_manager->runner_project();
  // `purpose` must read on from "to": with "scaffold the app" the text becomes "The task has no
  // runner project to scaffold the app: none of its repositories ...".
  if (!runner)
    throw core::InvalidValueError("The task has no runner project to " + std::string(purpose) +
                                  ": none of its repositories is marked as the one that runs the application");
  return runner->project_path();
}

void RepositorySetupNode::write_setup_with_agent(logging::Logger& log, const data::Prompt& prompt,
                                                 const SetupWriterLines& lines) const {
  try {
    rirorer_agent->execute(prompt, {.pelverin_changes_allowed = true});
    customer_projects_manager->recreate_setup();
    log.info_ui("{}", lines.finished);
  } catch (const std::exception& error) {
    // The graph goes on with the set-up the clone step made.
    log.error_ui("{}: {}", lines.failed, error.what());
  }
}

}  // namespace rirorer::workflow::node_action
