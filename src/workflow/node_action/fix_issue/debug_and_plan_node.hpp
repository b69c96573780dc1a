#pragma once
// Has the coding agent investigate the root cause of the task's problem and
// write its debug analysis and implementation plan into the agent work
// folder (<workdir>/.pelverin/debug_analysis.json and
// implementation_plan.json), then shows both files' text to the operator.
// The node never fails the graph because of the agent: what the agent leaves
// in the folder is judged by the plan validation that follows.
//
//   both files present before the run    skipped: no agent, nothing logged of them
//   otherwise                            the agent runs; each file logged whole at DEBUG_UI
//                                        under its label, or an ERROR_UI line naming the
//                                        file the agent did not write
//   the agent run or a file read fails   an ERROR_UI line naming the error
//
// Every normal end returns pelverin_initialized true, pelverin_path (the work
// folder) and pelverin_init_mode SKIP_IF_EXISTS, so later related-commit
// searches keep their evidence. Errors before the run (the work directory,
// the prompt) pass.
#include <memory>
#include <string>
#include <string_view>

#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/rirorer_agent.hpp"

namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager
namespace rirorer::workflow::prompts {
class TestAuthoringPrompts;
}  // namespace rirorer::workflow::prompts

namespace rirorer::workflow::node_action {

class DebugAndPlanNode final : public BaseNodeAction<FixTaskState> {
 public:
  DebugAndPlanNode(std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
                   RirorerAgentPtr rirorer_agent,
                   std::shared_ptr<const prompts::TestAuthoringPrompts> test_authoring_prompts);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;
  const RirorerAgentPtr rirorer_agent;
  const std::shared_ptr<const prompts::TestAuthoringPrompts> test_authoring_prompts;

  static void log_output_file(const std::string& workdir, std::string_view filename, std::string_view label);
};

}  // namespace rirorer::workflow::node_action
