#pragma once
// The agent's code-changing steps over the run's collaborators: each needs
// the task's projects manager, its coding agent and the run's PathManager
// (a missing one is a wiring error, TaskCollaborators::require). The steps
// are wrapped in the phase-diff recorder over the projects' repositories and
// work directory. The implement prompt carries the test-authoring guidance
// of the code-validation strategy. The follow-up's self
// review may edit the files the task's pull requests already change, as
// the projects and the hosting service list them.
#include <memory>
#include <string>
#include <string_view>

#include "workflow/node_action/agent/agent_node_factory.hpp"
#include "workflow/node_action/task_collaborators.hpp"

namespace rirorer::workflow::prompts {
class TestAuthoringPrompts;
}  // namespace rirorer::workflow::prompts

namespace rirorer::workflow::node_action {

class DefaultAgentNodeFactory final : public AgentNodeFactory {
 public:
  explicit DefaultAgentNodeFactory(TaskCollaborators collaborators);

  FixTaskNodeObject implement() override;
  FixTaskNodeObject self_review() override;
  FixTaskNodeObject self_review_with_pr_files() override;
  FixTaskNodeObject direct_request() override;
  FixTaskNodeObject verify_prior_iteration_work() override;
  FixTaskNodeObject fix_start_app_errors() override;
  FixTaskNodeObject review_start_app_fixes() override;
  FixTaskNodeFn record_phase_diff(FixTaskNodeObject inner, const std::string& phase,
                                  const std::string& prompt_name) override;

 private:
  // The steps work through the task's projects, its coding agent and the
  // run's PathManager (for the work directory).
  void require_step(std::string_view step) const;

  TaskCollaborators collaborators_;
  std::shared_ptr<const prompts::TestAuthoringPrompts> test_authoring_prompts_;
};

}  // namespace rirorer::workflow::node_action
