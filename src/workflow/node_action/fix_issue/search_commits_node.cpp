/*
 * Gathers commit evidence through a side effect: a prompt tells the agent what to search for, the
 * agent writes a JSON file, and this code manages that file before and after the run. invoke
 * settles the mode, skips the work or clears an old file, makes the folder and builds the prompt,
 * then hands over to run_search inside a try block. From the graph state it reads the mode alone.
 */
#include "workflow/node_action/fix_issue/search_commits_node.hpp"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "support/logging/file_logger.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

namespace rirorer::workflow::node_action {
namespace {

namespace fs = std::filesystem;
using context::PelverinInitMode;

constexpr logging::FileLogger<"rirorer.workflow.node_action.fix_issue.search_commits_node">
    search_commits_node_logger{};

// Runs the agent and reports whether it left the evidence file.
void run_search(RirorerAgent& agent, const data::Prompt& prompt, const fs::path& commits_file) {
  auto& log = search_commits_node_logger();
  // Nothing execute returns is used here: the file alone decides the outcome, so an agent that
  // finishes without writing it ends in the error line below, not in an exception.
  agent.execute(prompt);
  log.debug_ui("AI agent completed commit search");
  if (fs::exists(commits_file)) {
    log.debug_ui("evidence/related_commits.json created ({} bytes)", fs::file_size(commits_file));
  } else {
    log.error_ui("AI agent did not generate .pelverin/evidence/related_commits.json");
  }
}

}  // namespace

SearchCommitsNode::SearchCommitsNode(
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
    RirorerAgentPtr rirorer_agent, PelverinInitMode default_init_mode)
    : customer_projects_manager(std::move(customer_projects_manager)),
      rirorer_agent(std::move(rirorer_agent)),
      default_init_mode(default_init_mode) {}

FixTaskState SearchCommitsNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = search_commits_node_logger();
  log.debug_ui("Node Action: ---SEARCHING RELATED COMMITS---");
  const std::string workdir = customer_projects_manager->get_workdir();
  // The state's mode wins over the constructor's: with FORCE_REINITIALIZE in the state and
  // SKIP_IF_EXISTS as the default, an existing file is removed and a new search runs.
  const PelverinInitMode init_mode = state.pelverin_init_mode.value_or(default_init_mode);
  const fs::path commits_file = context::get_pelverin_file(workdir, context::RELATED_COMMITS_FILE);

  if (init_mode == PelverinInitMode::SKIP_IF_EXISTS && fs::exists(commits_file)) {
    log.debug_ui("evidence/related_commits.json already exists, skipping (SKIP_IF_EXISTS mode)");
    return {};
  }
  if (init_mode == PelverinInitMode::FORCE_REINITIALIZE && fs::exists(commits_file)) {
    log.debug_ui("Force reinitialize: Removing existing evidence/related_commits.json");
    std::error_code removed;
    // The error_code overload reports a failed removal instead of throwing, so the failure is
    // logged and the search still runs.
    fs::remove(commits_file, removed);
    if (removed) log.error_ui("Error removing evidence/related_commits.json: {}", removed.message());
  }
  // Succeeds as well when the folder is already there.
  fs::create_directories(commits_file.parent_path());

  const data::Prompt prompt = prompts::build_search_commits_prompt(
      customer_projects_manager->get_local_dirs(), workdir, customer_projects_manager->get_main_branches());
  log.debug_ui("Calling AI agent to search git history for related commits...");
  try {
    run_search(*rirorer_agent, prompt, commits_file);
  } catch (const std::exception& error) {
    // The search only gathers evidence: without it the plan is still made.
    log.error_ui("Error during commit search: {}", error.what());
  }
  return {};
}

}  // namespace rirorer::workflow::node_action
