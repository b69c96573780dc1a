#pragma once
// Has the coding agent search the history of the task's repositories for
// commits related to the failure; the agent writes what it found to
// <workdir>/.pelverin/evidence/related_commits.json, the evidence of the
// debug-and-plan step that follows. The node decides whether a search is
// needed, prepares the folder, runs the agent and checks that the file is
// there; it changes nothing in the graph state.
//
//   init mode (the state's, else the node's default)  file present        file absent
//   SKIP_IF_EXISTS                                     skipped, no agent   search
//   FORCE_REINITIALIZE                                 file deleted, search search
//
// Every error of the agent run (SystemFailureException included) and of the
// check of its file is logged at ERROR_UI naming the error, and the node
// returns normally: the graph goes on without evidence. Errors
// before the run (the work directory, the folder, the prompt) pass.
#include <memory>

#include "workflow/context/pelverin_constants.hpp"
#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/rirorer_agent.hpp"

namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

class SearchCommitsNode final : public BaseNodeAction<FixTaskState> {
 public:
  SearchCommitsNode(std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
                    RirorerAgentPtr rirorer_agent,
                    context::PelverinInitMode default_init_mode = context::PelverinInitMode::SKIP_IF_EXISTS);

  // Always the empty update.
  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;
  const RirorerAgentPtr rirorer_agent;
  const context::PelverinInitMode default_init_mode;
};

}  // namespace rirorer::workflow::node_action
