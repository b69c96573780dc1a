#pragma once
// The first node of every rirorer graph: gathers what the coding agent needs
// for one pass over the task into a RirorerContext, writes it as context
// files into <workdir>/.pelverin, seeds the agent's memory file CLAUDE.md in
// the work directory, archives debug artifacts that test failures or changed
// inputs made stale, and says whether conflict detection may be skipped.
//
// Per pass, in this order: the node's own fields from the state, each
// collector's fields laid over them (a later collector wins), the stored
// fingerprint of the conflict inputs read, the context files and the new
// fingerprint written, CLAUDE.md seeded, the fingerprints compared, the
// failed attempt archived (when there are test errors), the stale
// artifacts archived (inputs changed and no test errors).
//
//   road                                    | result
//   ----------------------------------------|----------------------------------------------------------
//   no issue_description or rirorer_task    | core::KeyError naming the key; nothing written
//   a collector throws                      | error_ui naming the collector's class and the error, then
//                                           |   SystemFailureException (the context collection's title,
//                                           |   the same two in its reason); later collectors not run,
//                                           |   nothing written
//   otherwise                               | rirorer_context, skip_context_conflict_detection (inputs
//                                           |   unchanged since the last pass), plan_lint_retry_count 0,
//                                           |   plan_lint_violations []; and ticket when a collector
//                                           |   filled in the ticket's missing title or description
#include <memory>
#include <vector>

#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/node_action/fix_issue/rirorer_context_collectors.hpp"

namespace rirorer::workflow::node_action {

class CollectRirorerContextNode final : public BaseNodeAction<FixTaskState> {
 public:
  CollectRirorerContextNode(std::vector<ContextCollectorPtr> collectors, std::shared_ptr<const PathManager> path_manager);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const std::vector<ContextCollectorPtr> collectors;
  const std::shared_ptr<const PathManager> path_manager;
};

}  // namespace rirorer::workflow::node_action
