#pragma once
// The nodes that answer a pull request's review comments: the agent's fix of
// the comments, the reconciliation of its replies with later changes and
// the collection of the replies to post. Every call builds a new node; the
// graph builder names it.
#include "workflow/fix_task_graph.hpp"

namespace rirorer::workflow::node_action {

class PullRequestNodeFactory {
 public:
  virtual ~PullRequestNodeFactory() = default;

  virtual FixTaskNodeObject fix_pr_comments() = 0;
  virtual FixTaskNodeObject reconcile_pr_replies_against_drift() = 0;
  virtual FixTaskNodeObject collect_reply_comments() = 0;
};

}  // namespace rirorer::workflow::node_action
