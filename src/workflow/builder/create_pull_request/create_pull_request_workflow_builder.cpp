/*
 * Wires the commit, repair, push and reply steps into one compiled graph and runs it on behalf of
 * the fix-task graph. Which node comes next depends on the state alone: the two routers read
 * errors, commit_retry_count and the pull-request records, while the strategy is fixed when the
 * graph is built. An end at the retry limit reaches the caller of invoke like an ordinary end, so
 * run_pull_request_graph repeats the router's counter test on the final state to tell the two
 * apart.
 */
#include "workflow/builder/create_pull_request/create_pull_request_workflow_builder.hpp"

#include <utility>

#include "workflow/state/failure_markers.hpp"

namespace rirorer::workflow::builder {

namespace {

using state::GitPRState;

// Serves as the node's display name and as the name in the failure entry, so the two stay equal.
constexpr const char* kGitCommit = "Git Commit";

// Why the graph gave up: each repository of the last errors with its text,
// or the retry limit when the last commit went through.
std::string retry_limit_reason(const GitPRState& final_state) {
  std::string reason;
  // Two levels to test: the field may be absent, and what it holds may be empty. Entries a with
  // text x and b with text y give "Failed to commit a: x; Failed to commit b: y".
  if (final_state.errors && *final_state.errors)
    for (const auto& [repo_name, error] : **final_state.errors)
      reason += (reason.empty() ? "" : "; ") + std::string("Failed to commit ") + repo_name + ": " + error;
  if (!reason.empty()) return reason;
  return "Commit retry limit of " + std::to_string(MAX_COMMIT_RETRIES) + " reached; nothing was pushed";
}

}  // namespace

graph::Router<GitPRState> check_commit_and_retry_limit() {
  return [](const GitPRState& state) -> std::string {
    // From an absent counter, each repair adds 1, so after the tenth repair git_commit runs an
    // eleventh time and this test ends the graph whatever that commit did. With the errors tested
    // first, a commit that keeps failing would go round without end.
    if (state.commit_retry_count.value_or(0) >= MAX_COMMIT_RETRIES) return "max_retries";
    if (state.errors && *state.errors && !(*state.errors)->empty()) return "fix_errors";
    return "success";
  };
}

std::string reply_comments_router(const GitPRState& state) {
  if (state.repos_pull_request)
    for (const auto& [repo_name, record] : *state.repos_pull_request)
      if (!record.comment_replies().empty()) return "reply_comments";
  return graph::END;
}

GitPRGraph build_pull_request_graph(const PullRequestGraphNodes& nodes, const GitPRMiddlewareFunc& wrap,
                                    PullRequestStrategy pull_request_strategy) {
  graph::StateGraph<GitPRState> graph;
  graph.add_node("git_commit", wrap(kGitCommit, nodes.git_commit));
  graph.add_node("fix_commit_errors", wrap("Fix Commit Errors", nodes.fix_commit_errors));
  graph.add_node("increment_retry_count", wrap("Increment Retry Count", nodes.increment_retry_count));
  graph.add_node("create_pull_request", wrap("Create Pull Request", nodes.create_pull_request));
  graph.add_node("push_branch", wrap("Push Branch", nodes.push_branch));
  graph.add_node("update_pull_request", wrap("Update Pull Request", nodes.update_pull_request));
  graph.add_node("reply_comments", wrap("Reply to Comments", nodes.reply_comments));

  graph.add_edge(graph::START, "git_commit");
  // The strategy is read once, here.
  const std::string after_success =
      pull_request_strategy == PullRequestStrategy::CREATE_PULL_REQUEST ? "create_pull_request" : "push_branch";
  // The router answers with outcomes and this map turns them into nodes, which keeps the strategy
  // out of the router. A new answer there needs an entry here.
  graph.add_conditional_edges(
      "git_commit", check_commit_and_retry_limit(),
      graph::PathMap{{"success", after_success}, {"fix_errors", "fix_commit_errors"}, {"max_retries", graph::END}});
  graph.add_edge("push_branch", "update_pull_request");
  // No map here: the router's answer is itself the node name, so its "reply_comments" must match
  // the name given to add_node.
  graph.add_conditional_edges("update_pull_request", reply_comments_router);
  graph.add_edge("reply_comments", graph::END);
  // The way back to git_commit leads through the counter; a direct edge would put the retry limit
  // out of reach.
  graph.add_edge("fix_commit_errors", "increment_retry_count");
  graph.add_edge("increment_retry_count", "git_commit");
  graph.add_edge("create_pull_request", graph::END);
  return graph.compile();
}

GitPRGraph build_git_create_pull_request_workflow(const NodeFactories& nodes,
                                                  const GitPRMiddlewareFunc& phase_update_middleware_func,
                                                  data::CommitStrategy commit_strategy,
                                                  PullRequestStrategy pull_request_strategy) {
  // Has to come before the next line, which dereferences nodes.pull_request.
  check_node_factories(nodes, "The pull-request graph");
  PullRequestNodeFactory& family = *nodes.pull_request;
  // Designated initializers must follow the order in which PullRequestGraphNodes declares its
  // members.
  return build_pull_request_graph(
      PullRequestGraphNodes{
          .git_commit = family.git_commit(commit_strategy),
          .fix_commit_errors = family.fix_commit_errors(),
          .increment_retry_count = family.increment_retry_count(),
          .create_pull_request = family.create_pull_request(),
          .push_branch = family.push_branch(),
          .update_pull_request = family.update_pull_request(),
          .reply_comments = family.reply_comments(),
      },
      phase_update_middleware_func, pull_request_strategy);
}

FixTaskState run_pull_request_graph(const GitPRGraph& graph, const FixTaskState& state) {
  const GitPRState final_state = graph->invoke(state::to_git_pr_state(state));
  FixTaskState update = state::fix_issue_update_from_git_pr_state_as<FixTaskState>(final_state);
  // Below the limit, failure_state stays as the conversion above left it.
  if (final_state.commit_retry_count.value_or(0) >= MAX_COMMIT_RETRIES)
    update.failure_state =
        state::add_failure_entry(state.failure_state, state::FailureEntry{kGitCommit, retry_limit_reason(final_state)});
  return update;
}

}  // namespace rirorer::workflow::builder
