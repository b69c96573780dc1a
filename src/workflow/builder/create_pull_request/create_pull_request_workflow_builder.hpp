#pragma once
// The pull-request graph: commit every repository's changes (the coding
// agent repairs refused commits, at most MAX_COMMIT_RETRIES times), then
// open new pull requests or push to the existing ones.
//
//   GitPRGraph graph = build_git_create_pull_request_workflow(nodes, middleware.for_state<GitPRState>(),
//                                                             CommitStrategy::AMEND,
//                                                             PullRequestStrategy::PUSH_BRANCH_ONLY);
//
// Roads (every node wrapped by the phase middleware under its display name):
//   CREATE_PULL_REQUEST  git_commit -> create_pull_request -> end
//   PUSH_BRANCH_ONLY     git_commit -> push_branch -> update_pull_request -> reply_comments (when a
//                        repository holds replies) -> end
//   refused commit       git_commit -> fix_commit_errors -> increment_retry_count -> git_commit ...
//
//   node                   display name             node
//   git_commit             "Git Commit"             CommitChangesNode
//   fix_commit_errors      "Fix Commit Errors"      the agent on COMMIT_FIX_PROMPT (local git changes only)
//   increment_retry_count  "Increment Retry Count"  commit_retry_count + 1
//   create_pull_request    "Create Pull Request"    CreatePullRequestNode
//   push_branch            "Push Branch"            PushBranchNode
//   update_pull_request    "Update Pull Request"    UpdatePullRequestNode
//   reply_comments         "Reply to Comments"      ReplyCommentsNode
//
// The fix-task graph runs it as its step create_pull_request
// (run_pull_request_graph): it converts the state both ways and turns an
// end through "max_retries" into the task's critical failure, since the
// pull-request state has no failure record of its own.
#include <memory>
#include <string>

#include "data/settings.hpp"
#include "support/core/enum_text.hpp"
#include "workflow/builder/create_pull_request/pull_request_node_factory.hpp"
#include "workflow/builder/node_factories.hpp"
#include "workflow/fix_task_graph.hpp"
#include "workflow/middleware/phase_update_middleware.hpp"
#include "workflow/state/git_pr_state.hpp"

namespace rirorer::workflow::builder {

// How the graph ends after a successful commit.
enum class PullRequestStrategy {
  CREATE_PULL_REQUEST,  // open a new pull request for every repository with changes
  PUSH_BRANCH_ONLY,     // push to the existing pull request, update it, post the review replies
};

}  // namespace rirorer::workflow::builder

template <>
struct rirorer::core::EnumTable<rirorer::workflow::builder::PullRequestStrategy> {
  using E = rirorer::workflow::builder::PullRequestStrategy;
  static constexpr std::string_view type_name = "PullRequestStrategy";
  static constexpr EnumEntry<E> entries[] = {
      {E::CREATE_PULL_REQUEST, "CREATE_PULL_REQUEST", "CREATE_PULL_REQUEST"},
      {E::PUSH_BRANCH_ONLY, "PUSH_BRANCH_ONLY", "PUSH_BRANCH_ONLY"},
  };
};

namespace rirorer::workflow::builder {

RIRORER_ENUM_OSTREAM(PullRequestStrategy);

// The compiled pull-request graph.
using GitPRGraph = std::shared_ptr<const graph::CompiledGraph<state::GitPRState>>;

// Repairs of refused commits before the graph gives up.
inline constexpr int MAX_COMMIT_RETRIES = 10;

using GitPRMiddlewareFunc = middleware::PhaseUpdateMiddlewareFunc<state::GitPRState>;

// The seven steps of the graph, by node name.
struct PullRequestGraphNodes {
  GitPRNodeObject git_commit;
  GitPRNodeFn fix_commit_errors;
  GitPRNodeObject increment_retry_count;
  GitPRNodeObject create_pull_request;
  GitPRNodeObject push_branch;
  GitPRNodeObject update_pull_request;
  GitPRNodeObject reply_comments;
};

// The graph over the given steps, each wrapped under its display name; all
// seven are added whatever the strategy. Building runs nothing.
GitPRGraph build_pull_request_graph(const PullRequestGraphNodes& nodes,
                                    const GitPRMiddlewareFunc& phase_update_middleware_func,
                                    PullRequestStrategy pull_request_strategy);

// The graph over the nodes of the pull-request family (`nodes.pull_request`).
GitPRGraph build_git_create_pull_request_workflow(
    const NodeFactories& nodes, const GitPRMiddlewareFunc& phase_update_middleware_func,
    data::CommitStrategy commit_strategy = data::CommitStrategy::CREATE_NEW,
    PullRequestStrategy pull_request_strategy = PullRequestStrategy::CREATE_PULL_REQUEST);

// The router after git_commit, a new one per call:
//   commit_retry_count (absent: 0) >= MAX_COMMIT_RETRIES   "max_retries" (checked first)
//   errors with at least one entry                          "fix_errors"
//   otherwise                                               "success"
graph::Router<state::GitPRState> check_commit_and_retry_limit();

// After update_pull_request: "reply_comments" when a repository holds
// replies (whatever its number), else the end.
std::string reply_comments_router(const state::GitPRState& state);

// The fix-task step create_pull_request: `graph` on the state's pull-request
// keys, its final state as the fix-task update. When the graph ended at the
// retry limit (nothing pushed or opened), the update also holds the state's
// failures plus a critical failure of "Git Commit" naming each repository of
// the last errors with its text, or the retry limit when the last commit
// went through.
FixTaskState run_pull_request_graph(const GitPRGraph& graph, const FixTaskState& state);

}  // namespace rirorer::workflow::builder
