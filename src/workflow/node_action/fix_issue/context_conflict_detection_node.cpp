/*
 * Runs the coding agent over the collected context files and logs the conflicts it reports. The
 * skip flag in the state decides first whether the agent runs at all. The agent's answer travels
 * through the work folder: execute must finish before the conflicts section is read back from
 * disk. Nothing flows on through the returned state, which stays empty.
 */
#include "workflow/node_action/fix_issue/context_conflict_detection_node.hpp"

#include <exception>
#include <utility>

#include "support/logging/file_logger.hpp"
#include "workflow/context/conflict_resolution.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.fix_issue.context_conflict_detection_node">
    context_conflict_detection_node_logger{};

// An empty optional takes the quiet branch, so a run that left no conflicts section still leaves a
// line in the log.
void log_conflict_results(const std::string& workdir) {
  if (const auto conflicts = context::extract_conflicts_section(workdir)) {
    context_conflict_detection_node_logger().warn_ui("Context conflicts detected:\n{}", *conflicts);
  } else {
    context_conflict_detection_node_logger().debug_ui("No critical conflicts detected between context files");
  }
}

}  // namespace

ContextConflictDetectionNode::ContextConflictDetectionNode(RirorerAgentPtr rirorer_agent,
                                                           std::shared_ptr<const PathManager> path_manager)
    : rirorer_agent(std::move(rirorer_agent)), path_manager(std::move(path_manager)) {}

FixTaskState ContextConflictDetectionNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = context_conflict_detection_node_logger();
  // An unset flag counts as false, so detection runs unless it was explicitly switched off.
  if (state.skip_context_conflict_detection.value_or(false)) {
    log.debug_ui("Skipping context conflict detection (inputs unchanged since last run; fingerprint from collect).");
    return {};
  }
  log.debug_ui("Node Action: ---DETECTING CONTEXT CONFLICTS---");
  // The work directory and the prompt are obtained outside the try block, so their errors reach
  // the caller.
  const std::string workdir = path_manager->get_workdir();
  const data::Prompt prompt = prompts::build_context_conflict_detection_prompt();
  log.debug_ui("Invoking AI agent to analyze context files for conflicts...");
  // Every failure, a stop or a system failure included, only costs the
  // advice: the planning goes on without it.
  try {
    rirorer_agent->execute(prompt);
    log_conflict_results(workdir);
  } catch (const std::exception& error) {
    log.warn_ui("Context conflict detection failed (non-blocking): {}", error.what());
  }
  return {};
}

}  // namespace rirorer::workflow::node_action
