/*
 * Runs the coding agent once on a prompt built from the state's task and returns the resulting
 * changes as the state update; failures are not caught.
 */
#include "workflow/node_action/rirorer/generate_documentation_node.hpp"

#include <utility>

#include "support/core/errors.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.rirorer.generate_documentation_node">
    generate_documentation_node_logger{};

}  // namespace

GenerateDocumentationNode::GenerateDocumentationNode(RirorerAgentPtr rirorer_agent)
    : rirorer_agent(std::move(rirorer_agent)) {}

FixTaskState GenerateDocumentationNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = generate_documentation_node_logger();
  log.debug_ui("Generating documentation for projects");
  // Both levels are tested because the field may be unset or hold a null pointer, and the double
  // dereference below needs both to be present.
  if (!state.rirorer_task || !*state.rirorer_task) {
    throw core::InvalidValueError("rirorer_task is required in state for documentation generation");
  }
  const data::Prompt prompt = prompts::build_documentation_prompt(**state.rirorer_task);
  const RirorerAgentResult result = rirorer_agent->execute(prompt);
  log.debug_ui("Successfully generated documentation for projects");
  FixTaskState update;
  // Copies a single field into a fresh state, so nothing else from the run's update reaches the
  // graph.
  update.ai_result_changes = result.to_state_update().ai_result_changes;
  return update;
}

}  // namespace rirorer::workflow::node_action
