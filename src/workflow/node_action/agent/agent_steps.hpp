#pragma once
// The steps of the rirorer graphs in which the coding agent changes code:
// each builds its prompt, runs the agent once and returns the agent
// result's update (of its keys the fix-task state holds ai_result_changes).
// The graph builder wraps each in the phase-diff recorder.
//
//   step                              prompt                                         strategy                        pr files  agent folder
//   implement_step                    build_implement_prompt(context, workdir)       MODIFY_ALL_FILES                -         state's flag
//   self_review_step                  build_self_review_prompt(workdir)              MODIFY_ONLY_LOCAL_GIT_CHANGES   -         state's flag
//   _self_review_node                 build_self_review_prompt(workdir)              MODIFY_ONLY_LOCAL_GIT_CHANGES   PR files  state's flag
//   direct_request_step               build_rirorer_agent_with_direct_request_prompt MODIFY_ALL_FILES                -         state's flag
//   verify_prior_iteration_work_step  build_verify_prior_iteration_work_prompt       MODIFY_ALL_FILES                -         state's flag
//   fix_errors_node                   build_start_app_fix_prompt(state, log folder)  MODIFY_ONLY_LOCAL_GIT_CHANGES   -         state's flag
//   review_changes_node               build_self_review_prompt(workdir)              MODIFY_ONLY_LOCAL_GIT_CHANGES   -         never
//
// "context" is the state's rirorer_context (a state without it is a
// core::KeyError); the workdir is asked of the path manager on every run;
// the state's flag is pelverin_changes_allowed, false when absent. Errors of
// the prompt builders and of the agent pass.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/rirorer_agent.hpp"

namespace rirorer::workflow {
class PathManager;
}  // namespace rirorer::workflow
namespace rirorer::workflow::prompts {
class TestAuthoringPrompts;
}  // namespace rirorer::workflow::prompts

namespace rirorer::workflow::node_action {

// One agent run per invoke: the run options, then the prompt, come from the state.
class AgentStepNode final : public BaseNodeAction<FixTaskState> {
 public:
  using PromptFor = std::function<data::Prompt(const FixTaskState& state)>;
  using RunFor = std::function<RirorerAgentRun(const FixTaskState& state)>;

  AgentStepNode(RirorerAgentPtr rirorer_agent, PromptFor prompt_for, RunFor run_for);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  RirorerAgentPtr rirorer_agent_;
  PromptFor prompt_for_;
  RunFor run_for_;
};

using PathManagerPtr = std::shared_ptr<const PathManager>;
// The files the task's pull requests already change, or none.
using PrCommittedFiles = std::function<std::optional<std::vector<std::string>>(const FixTaskState& state)>;

FixTaskNodeObject implement_step(RirorerAgentPtr rirorer_agent,
                                 std::shared_ptr<const prompts::TestAuthoringPrompts> test_authoring_prompts,
                                 PathManagerPtr path_manager);
FixTaskNodeObject self_review_step(RirorerAgentPtr rirorer_agent, PathManagerPtr path_manager);
// The follow-up's self review, which may also edit the pull requests' files.
FixTaskNodeObject self_review_with_pr_files_step(RirorerAgentPtr rirorer_agent, PathManagerPtr path_manager,
                                                 PrCommittedFiles pr_committed_files);
FixTaskNodeObject direct_request_step(RirorerAgentPtr rirorer_agent);
FixTaskNodeObject verify_prior_iteration_work_step(RirorerAgentPtr rirorer_agent);
FixTaskNodeObject fix_errors_node(RirorerAgentPtr rirorer_agent, PathManagerPtr path_manager);
FixTaskNodeObject review_changes_node(RirorerAgentPtr rirorer_agent, PathManagerPtr path_manager);

}  // namespace rirorer::workflow::node_action
