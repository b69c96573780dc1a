#pragma once
// The graph node of the dev-container road that checks, after the coding
// agent changed the task's repositories, that they still pass their
// pre-build validation in their dev containers. It waits for the image
// build, makes one validation harness for the invocation (from the factory
// it was given) and runs it again and again, with one bounded agent turn
// between two runs:
//
// | a run ...                                   | then                                                         |
// |---------------------------------------------|--------------------------------------------------------------|
// | is all green                                | a passed marker (skipped, nothing validated, when it         |
// |                                             | validated no repository); the loop ends                      |
// | needs discovery                             | a discovery turn, then every repository again from "build";  |
// |                                             | with the budget spent, a discovery-skipped marker and the    |
// |                                             | loop ends                                                    |
// | surfaces an env_blocked/preexisting failure | a parked marker naming the failure; the loop ends, no fix    |
// | surfaces a recipe_error/timeout failure     | a command-fix turn; rerun the repository from the failed step |
// | surfaces another failure                    | the step's fix turn; rerun from the step ("test" after lint)  |
// | surfaces nothing                            | the loop ends                                                |
//
// One budget of MAX_VALIDATION_RETRIES turns covers discovery, fixes and,
// after the loop, the outcome-errors fixes while the outcome check
// (prebuild_validation_outcome.hpp) reports an error; a turn met with the
// budget spent logs that the retries are exhausted instead. Classification turns,
// which the harness asks for while it picks the failure to surface, are
// free and read-only. The validation is advisory: every normal exit logs the
// final summary, the unrunnable-command banner when a command never ran,
// then its closing line, and returns the latest counted turn's
// ai_result_changes (nothing when no turn ran):
//
// | the loop ended on                                   | closing line                             |
// |-----------------------------------------------------|------------------------------------------|
// | an all-green, parked or discovery-exhausted run     | skipped, advisory, nothing validated     |
// |   marked nothing_validated (e.g. never a toolchain) |                                          |
// | any other exit, a fix met with the budget spent     | passed, advisory, non-blocking           |
// |   included (the final summary names its failure)    |                                          |
//
// Errors are not caught: a failed or timed-out image build (before any
// run), the harness's, the prompt builders', the agent's, the verifier's
// stash-restore error. Once the worker's exit is requested, the node leaves
// through ExitRequest after the build wait, after each harness run and
// after each agent turn, so a signal never waits out another run or turn.
//
// All lines go to the node's logger, progress lines inside the step marker
// HARNESS_STEP_MARKER (debug_ui; what the operator must notice at warn_ui).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"
#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/node_action/devcontainer/validation_harness.hpp"
#include "workflow/rirorer_agent.hpp"

namespace rirorer::services::devcontainer {
class DevContainerManager;
}  // namespace rirorer::services::devcontainer
namespace rirorer::workflow {
class ProcessRegistry;
}  // namespace rirorer::workflow
namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

class PrebuildValidationNode final : public BaseNodeAction<FixTaskState> {
 public:
  // The turns of one invocation: discovery, fixes and outcome fixes. The
  // node's own, beside the review-comments fix's budget of the same name.
  static constexpr int MAX_VALIDATION_RETRIES = 8;

  // `exit_registry` is asked whether the worker's exit is requested;
  // `customer_projects_manager` may be null (no selection, no repository
  // managers).
  PrebuildValidationNode(
      RirorerAgentPtr rirorer_agent, std::shared_ptr<services::devcontainer::DevContainerManager> manager,
      std::string workdir, HarnessFactory harness_factory, ProcessRegistry& exit_registry,
      std::shared_ptr<const customer_project_manager::CustomerProjectsManager> customer_projects_manager = nullptr);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

  // What the node was built with.
  const RirorerAgentPtr& rirorer_agent() const { return rirorer_agent_; }
  const std::shared_ptr<services::devcontainer::DevContainerManager>& manager() const { return manager_; }
  const std::string& workdir() const { return workdir_; }
  const std::shared_ptr<const customer_project_manager::CustomerProjectsManager>& customer_projects_manager() const {
    return customer_projects_manager_;
  }

 private:
  struct Invocation;

  RirorerAgentResult execute_agent(const data::Prompt& prompt, state::RirorerAgentModifyFileStrategy strategy =
                                                                   state::RirorerAgentModifyFileStrategy::MODIFY_ALL_FILES);
  void leave_if_exit_requested() const;
  void run_loop(Invocation& invocation);
  bool turn_after_run(Invocation& invocation);
  bool fix_turn(Invocation& invocation, const data::StepFailureContext& failure, const data::ValidationStep& step);
  void outcome_fixes(Invocation& invocation);
  void close(const Invocation& invocation);

  RirorerAgentPtr rirorer_agent_;
  std::shared_ptr<services::devcontainer::DevContainerManager> manager_;
  std::string workdir_;
  HarnessFactory harness_factory_;
  ProcessRegistry& exit_registry_;
  std::shared_ptr<const customer_project_manager::CustomerProjectsManager> customer_projects_manager_;
};

}  // namespace rirorer::workflow::node_action
