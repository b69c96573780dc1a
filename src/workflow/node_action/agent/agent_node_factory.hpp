#pragma once
// The steps of the rirorer graphs in which the coding agent changes code,
// and the recorder of what each of them changed. Every call builds a new
// node; the graph builder names it.
//
// Every agent step returns the agent result's state update.
#include <string>

#include "workflow/fix_task_graph.hpp"

namespace rirorer::workflow::node_action {

class AgentNodeFactory {
 public:
  virtual ~AgentNodeFactory() = default;

  // The agent's steps, each with its own prompt.
  virtual FixTaskNodeObject implement() = 0;
  virtual FixTaskNodeObject self_review() = 0;
  // The self review of a follow-up, which also keeps the agent to the files
  // the task's pull requests already change.
  virtual FixTaskNodeObject self_review_with_pr_files() = 0;
  virtual FixTaskNodeObject direct_request() = 0;
  virtual FixTaskNodeObject verify_prior_iteration_work() = 0;
  // Has the agent fix what kept the application from starting, and review that fix.
  virtual FixTaskNodeObject fix_start_app_errors() = 0;
  virtual FixTaskNodeObject review_start_app_fixes() = 0;

  // `inner` between two snapshots of the repositories' changed files,
  // recorded under `phase` with the prompt `prompt_name`; returns the
  // step's update unchanged.
  virtual FixTaskNodeFn record_phase_diff(FixTaskNodeObject inner, const std::string& phase,
                                          const std::string& prompt_name) = 0;
};

}  // namespace rirorer::workflow::node_action
