/*
 * Lets the coding agent produce a debug analysis and a plan as files, then copies both into the
 * log. Files already complete in the work folder end the step before a prompt is built. Otherwise
 * the prompt is made from the project folders and the optional context, and the agent's result is
 * read from disk, not from a return value. Both ways end in the same state update, even after a
 * failed agent run.
 */
#include "workflow/node_action/fix_issue/debug_and_plan_node.hpp"

#include <exception>
#include <filesystem>
#include <utility>

#include "support/logging/file_logger.hpp"
#include "workflow/context/pelverin_constants.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/utf8_file.hpp"
#include "workflow/prompts/test_authoring_prompts.hpp"

namespace rirorer::workflow::node_action {
namespace {

namespace fs = std::filesystem;

constexpr logging::FileLogger<"rirorer.workflow.node_action.fix_issue.debug_and_plan_node">
    debug_and_plan_node_logger{};

// Shared by the skipping and the running road, so later nodes cannot tell from these fields
// whether the agent ran.
FixTaskState initialized_update(const fs::path& pelverin_dir) {
  FixTaskState update;
  update.pelverin_initialized = true;
  update.pelverin_path = pelverin_dir.string();
  update.pelverin_init_mode = context::PelverinInitMode::SKIP_IF_EXISTS;
  return update;
}

}  // namespace

DebugAndPlanNode::DebugAndPlanNode(
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
    RirorerAgentPtr rirorer_agent, std::shared_ptr<const prompts::TestAuthoringPrompts> test_authoring_prompts)
    : customer_projects_manager(std::move(customer_projects_manager)),
      rirorer_agent(std::move(rirorer_agent)),
      test_authoring_prompts(std::move(test_authoring_prompts)) {}

FixTaskState DebugAndPlanNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = debug_and_plan_node_logger();
  log.debug_ui("Node Action: ---DEBUG AND PLAN---");
  const std::string workdir = customer_projects_manager->get_workdir();
  const fs::path pelverin_dir = context::get_pelverin_dir(workdir);
  if (context::debug_artifacts_complete(pelverin_dir)) {
    log.debug_ui("Debug and plan artifacts already exist; skipping (archive owned by CollectRirorerContextNode).");
    return initialized_update(pelverin_dir);
  }

  // Both the optional and the pointer inside it may be empty; either way the prompt builder
  // receives nullptr. The raw pointer is only borrowed from state, which outlives this call.
  const state::RirorerContext* rirorer_context =
      state.rirorer_context && *state.rirorer_context ? state.rirorer_context->get() : nullptr;
  const data::Prompt prompt = test_authoring_prompts->build_debug_and_plan_prompt(
      customer_projects_manager->get_local_dirs(), workdir, rirorer_context);
  log.debug_ui("Calling AI agent to investigate root cause and create plan...");
  try {
    rirorer_agent->execute(prompt);
    log.debug_ui("AI agent completed debug and plan");
    // If reading this first file throws, the second is not logged, as control goes straight to the
    // handler.
    log_output_file(workdir, context::DEBUG_ANALYSIS_FILE, "Debug analysis");
    log_output_file(workdir, context::IMPLEMENTATION_PLAN_FILE, "Implementation plan");
  } catch (const std::exception& error) {
    // The plan validation decides what becomes of missing or broken files.
    log.error_ui("Error during debug and plan: {}", error.what());
  }
  return initialized_update(pelverin_dir);
}

void DebugAndPlanNode::log_output_file(const std::string& workdir, std::string_view filename, std::string_view label) {
  auto& log = debug_and_plan_node_logger();
  const fs::path filepath = context::get_pelverin_file(workdir, filename);
  // A missing file is logged rather than thrown, so the other file still gets its turn; a read
  // failure goes up to the handler in invoke.
  if (!fs::exists(filepath)) {
    log.error_ui("AI agent did not generate .pelverin/{}", filename);
    return;
  }
  log.debug_ui("{}:\n{}", label, read_utf8_file(filepath));
}

}  // namespace rirorer::workflow::node_action
