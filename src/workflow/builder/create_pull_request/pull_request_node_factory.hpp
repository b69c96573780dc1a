#pragma once
// The nodes of the pull-request graph: the commit, the agent's repair of a
// refused commit and its retry counter, and the steps that open new pull
// requests or push to the existing ones. Every call builds a new node; the
// graph builder names it.
#include <functional>
#include <memory>

#include "data/settings.hpp"
#include "support/graph/graph.hpp"
#include "workflow/state/git_pr_state.hpp"

namespace rirorer::workflow::builder {

using GitPRNodeObject = std::shared_ptr<graph::Node<state::GitPRState>>;
// A step as a callable (middleware::NodeFn<GitPRState>).
using GitPRNodeFn = std::function<state::GitPRState(const state::GitPRState&)>;

class PullRequestNodeFactory {
 public:
  virtual ~PullRequestNodeFactory() = default;

  // Commits every repository's changes as `commit_strategy` says.
  virtual GitPRNodeObject git_commit(data::CommitStrategy commit_strategy) = 0;
  // The agent's repair of what kept the commit from going through.
  virtual GitPRNodeFn fix_commit_errors() = 0;
  // commit_retry_count + 1.
  virtual GitPRNodeObject increment_retry_count() = 0;
  virtual GitPRNodeObject create_pull_request() = 0;
  virtual GitPRNodeObject push_branch() = 0;
  virtual GitPRNodeObject update_pull_request() = 0;
  virtual GitPRNodeObject reply_comments() = 0;
};

}  // namespace rirorer::workflow::builder
