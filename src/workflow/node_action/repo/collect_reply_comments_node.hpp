#pragma once
// Moves the coding agent's answers to review comments from the replies file
// into the state: one list of replies per repository under
// repos_pull_request, from which the pull-request graph posts them. Before
// it reads the file it reports threads left unanswered; once the replies
// are in its update it removes the file. A file that yields nothing worth
// posting stays for a later pass.
//
//   road                                           | result
//   -----------------------------------------------|-------------------------------------------------------
//   no replies file                                | DEBUG_UI: skipped; empty update
//   no reply lines                                 | DEBUG_UI: skipped; empty update; file kept
//   every reply "pending" or empty once the        | one WARN_UI line per dropped reply, then a WARN_UI
//     automated-reply prefix is taken out         |   line naming how many were dropped and that the
//                                                  |   file is kept; empty update; file kept
//   replies left                                   | repos_pull_request: every repository of the state with
//                                                  |   exactly its replies (none: emptied), in file order;
//                                                  |   replies of other repositories dropped unlogged; the
//                                                  |   file removed (a WARN_UI line naming the error when
//                                                  |   that fails, and the update all the same)
//   a malformed file, any other failure            | the same failure; no update, file kept
//
// The completeness warnings run first whenever the context holds a comment
// tree with comments. The projects manager is held for the graph's sake,
// not used here.
#include <memory>

#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"

namespace rirorer::workflow {
class PathManager;
}  // namespace rirorer::workflow
namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

class CollectReplyCommentsNode final : public BaseNodeAction<FixTaskState> {
 public:
  CollectReplyCommentsNode(std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
                           std::shared_ptr<const PathManager> path_manager);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;
  const std::shared_ptr<const PathManager> path_manager;
};

}  // namespace rirorer::workflow::node_action
