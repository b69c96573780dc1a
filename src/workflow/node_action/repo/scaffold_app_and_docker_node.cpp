/*
 * Turns the state's ticket and context texts and the runner project's path into one prompt, then
 * leaves the agent run and the rebuild to the base class. That guarded call returns nothing, so
 * its success or failure shows only in the log and the node's update is the same in both cases.
 */
#include "workflow/node_action/repo/scaffold_app_and_docker_node.hpp"

#include <optional>
#include <string>
#include <utility>

#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/pelverin_folders.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.repo.scaffold_app_and_docker_node">
    scaffold_app_and_docker_node_logger{};

std::string text_or_empty(const std::optional<std::string>& value) { return core::has_text(value) ? *value : ""; }

// The issue statement, else the user's additional context, else "".
std::string additional_context(const FixTaskState& state) {
  // The two texts are never joined: when both are set, user_inputs is dropped; with an empty
  // issue_description and user_inputs "use port 8080" the result is "use port 8080".
  if (core::has_text(state.issue_description)) return *state.issue_description;
  return text_or_empty(state.user_inputs);
}

FixTaskState changes_allowed() {
  FixTaskState update;
  update.pelverin_changes_allowed = true;
  return update;
}

}  // namespace

FixTaskState ScaffoldAppAndDockerNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = scaffold_app_and_docker_node_logger();
  const std::string folder(utils::PELVERIN_REPO_FOLDER);
  const std::string project_path =
      runner_project_path("scaffold the app and docker in " + folder);
  // The ticket is an optional inside an optional; value_or folds "never set" and "set to none"
  // into one empty value, so a single test is enough below.
  const std::optional<data::TicketInput> ticket = state.ticket.value_or(std::nullopt);
  const std::string user_additional_context = additional_context(state);
  const std::string ticket_title = ticket ? text_or_empty(ticket->title) : "";
  const std::string ticket_description = ticket ? text_or_empty(ticket->description) : "";
  if (project_path.empty()) {
    log.warn_ui("No project_path, skipping scaffolding app and docker in {}", folder);
    return changes_allowed();
  }
  // Built outside the guarded call, so a failure to build the prompt leaves invoke instead of
  // becoming an error line.
  const data::Prompt prompt = prompts::build_scaffold_app_and_docker_prompt(
      project_path, ticket_title, ticket_description, user_additional_context, templates);
  log.info_ui("Scaffolding app and docker in {}...", folder);
  write_setup_with_agent(log, prompt,
                         {.finished = "✅ Successfully scaffolded app and docker in " + folder + ".",
                          .failed = "❌ Failed to scaffold app and docker in " + folder});
  return changes_allowed();
}

}  // namespace rirorer::workflow::node_action
