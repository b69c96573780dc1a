/*
 * Runs the coding agent on the review threads, then checks the replies file in the work directory
 * and sends failures back to the agent until the check passes or the retries are spent. The check
 * reads what the agent wrote, so each agent run has to finish before the next check. Success and
 * skipping both return an empty update; only an exception tells the graph that the replies are
 * unusable.
 */
#include "workflow/node_action/repo/fix_pr_comments_node.hpp"

#include <optional>
#include <string>
#include <utility>

#include "services/git/helper/github_comments_api_handler.hpp"
#include "support/core/errors.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/node_action/repo/pr_comments_replies_helper.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.repo.fix_pr_comments_node"> fix_pr_comments_node_logger{};

// Whether the context holds at least one review thread to answer.
bool has_comments_to_process(const state::RirorerContext* rirorer_context) {
  // Tests from the outside in, so no null pointer is followed.
  return rirorer_context != nullptr && rirorer_context->github_comment_tree != nullptr &&
         !rirorer_context->github_comment_tree->root_comments.empty();
}

// A check result of "" counts as passing, like none.
bool failed(const std::optional<std::string>& error) { return error && !error->empty(); }

}  // namespace

FixPrCommentsNode::FixPrCommentsNode(RirorerAgentPtr rirorer_agent, std::shared_ptr<const PathManager> path_manager)
    : rirorer_agent(std::move(rirorer_agent)), path_manager(std::move(path_manager)) {}

void FixPrCommentsNode::run_agent(const data::Prompt& prompt, const FixTaskState& state) const {
  // Both the first prompt and the retry prompts go through here, so they run with the same
  // permission.
  rirorer_agent->execute(prompt, {.pelverin_changes_allowed = state.pelverin_changes_allowed.value_or(false)});
}

FixTaskState FixPrCommentsNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  fix_pr_comments_node_logger().debug_ui("Starting Fix PR Comments with validation loop");
  // An absent key and a key holding a null pointer both end up as nullptr.
  const state::RirorerContext* rirorer_context = state.rirorer_context ? state.rirorer_context->get() : nullptr;
  if (!has_comments_to_process(rirorer_context)) {
    fix_pr_comments_node_logger().warn_ui(
        "No github_comment_tree or root comments found in rirorer context, skipping PR comments fix");
    return FixTaskState{};
  }
  run_agent(prompts::build_fix_pr_commands_prompt(*rirorer_context), state);

  const std::string& workdir = path_manager->get_workdir();
  fix_pr_comments_node_logger().debug_ui("Validating PR comments replies JSONL file");
  std::optional<std::string> error = validate_pr_comments_replies_jsonl(workdir);
  // Only retries are counted. If the checks after runs 1 to 4 all fail, retry goes 1, 2, 3 and the
  // loop ends at 4 with the last error still set.
  for (int retry = 1; failed(error) && retry <= MAX_VALIDATION_RETRIES; ++retry) {
    fix_pr_comments_node_logger().warn_ui("PR comments replies validation failed (attempt {}/{}): {}", retry,
                                          MAX_VALIDATION_RETRIES, *error);
    // This prompt is built from the latest error alone, so error must be refreshed after each run.
    run_agent(prompts::build_fix_pr_comments_validation_errors_prompt(*error), state);
    error = validate_pr_comments_replies_jsonl(workdir);
  }
  // Tested again because the loop also ends when a check has passed.
  if (failed(error)) {
    const std::string message = "PR comments replies validation failed after " +
                                std::to_string(MAX_VALIDATION_RETRIES) + " retries. Error: " + *error;
    fix_pr_comments_node_logger().error("{}", message);
    throw core::InvalidValueError(message);
  }
  fix_pr_comments_node_logger().debug_ui("Successfully validated PR comments replies JSONL file");
  return FixTaskState{};
}

}  // namespace rirorer::workflow::node_action
