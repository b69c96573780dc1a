#pragma once
// The top-level graph of one rirorer task, its setup subgraph, and the
// decisions the graph moves by.
//
//   FixTaskWorkflowGraphBuilder builder(nodes, rirorer_workflows, create_pull_request_graph,
//                                       middleware.for_state<FixTaskState>(), config, setup.workflow_steps);
//   FixTaskGraph graph = builder.build_workflow(ExecutionMode::ITERATION, RirorerStartPoint::START_WITH_TESTS);
//
// The road of a task: setup_node (repositories, branch) -> the rirorer
// subgraph (or, with START_WITH_TESTS, straight to the start) -> rebase when
// a target branch moved -> start_app with up to three agent-fixed retries,
// one clean-up and three more -> enable_https (tasks that allow HTTPS) ->
// run_testcases with five AI iterations per series and two rollbacks ->
// reconcile review replies -> collect replies -> collect the result -> the
// pull-request graph -> stop_app, or access_new_feature for HTTPS tasks, or
// the end for documentation tasks (which also skip start and tests). A task
// whose application never starts, or whose tests never pass, still reaches
// the pull-request graph.
//
// Nodes reported as platform phases are wrapped twice (create_middleware):
// the error-detection wrapper turns an ordinary error or a failed check into
// a failure marker and the graph goes on; the phase middleware around it
// opens and closes the phase. reset_start_app_retry, the subgraphs, the two
// composite nodes and the pull-request node (which runs the pull-request
// graph, its nodes wrapped inside it) are not wrapped themselves.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/core/enum_text.hpp"
#include "workflow/builder/create_pull_request/create_pull_request_workflow_builder.hpp"
#include "workflow/builder/fix_task_middleware.hpp"
#include "workflow/builder/node_factories.hpp"
#include "workflow/builder/rirorer/rirorer_workflows.hpp"
#include "workflow/middleware/with_error_detection.hpp"
#include "workflow/validation/code_validation_workflow_steps.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"
#include "workflow/workflow_config.hpp"

namespace rirorer::workflow::model {
class AIModel;
}  // namespace rirorer::workflow::model

namespace rirorer::workflow::builder {

// Agent-fixed start retries per series, before the clean-up and again after it.
inline constexpr int MAX_START_APP_RETRY_COUNT = 3;

// Where the top-level graph goes after the setup subgraph. Compared by
// member only; the text values are carried for display.
enum class RirorerStartPoint {
  START_WITH_RIRORER,  // "run_code_generation"
  START_WITH_TESTS,    // "run_test_cases"
};

}  // namespace rirorer::workflow::builder

template <>
struct rirorer::core::EnumTable<rirorer::workflow::builder::RirorerStartPoint> {
  using E = rirorer::workflow::builder::RirorerStartPoint;
  static constexpr std::string_view type_name = "RirorerStartPoint";
  static constexpr EnumEntry<E> entries[] = {
      {E::START_WITH_RIRORER, "START_WITH_RIRORER", "run_code_generation"},
      {E::START_WITH_TESTS, "START_WITH_TESTS", "run_test_cases"},
  };
};

namespace rirorer::workflow::builder {

RIRORER_ENUM_OSTREAM(RirorerStartPoint);

// ---- decisions ------------------------------------------------------------------------------

// The condition after start_app, a fresh callable per call, each decision
// logged at DEBUG (the retries with their count):
//   no start errors, tests skippable for the task  -> "skip_test_execution"
//   no start errors                                -> "continue"
//   start errors, start_app_port_held (a port held
//     by a process not of this run), any count     -> "max_tries_reached"
//   start errors, start_app_retry_count < 3        -> "start_app_retry"
//   start errors, count >= 3, no clean-up yet      -> "cleanup_start_app"
//   start errors, count >= 3, clean-up attempted   -> "max_tries_reached"
graph::Router<FixTaskState> check_start_app_errors_with_retry_strategy();

// Failure checks, given a node's own result: start_app_errors (absent:
// false), resp. cleanup_failure, logged at DEBUG as "True"/"False".
bool start_app_failed_check(const state::FixIssueGraphState& result);
bool cleanup_start_app_failed_check(const state::FixIssueGraphState& result);

// After setup_node: "start_app" for START_WITH_TESTS (logged at INFO), else
// "run_code_gen_improve_mode". The state is not read.
graph::Router<FixTaskState> make_rirorer_start_app_router(RirorerStartPoint rirorer_start_point);

// After run_code_gen_improve_mode: "reconcile_pr_replies_against_drift" for
// a documentation task; else "rebase_onto_main" as soon as one repository
// of repos_pull_request (in order) has new commits on its target; else
// "start_app". The question's error for an unknown repository is not caught.
graph::Router<FixTaskState> make_should_rebase_or_start_app(std::shared_ptr<RouteQuestions> questions);

// After reset_start_app_retry: "enable_https" when the task allows HTTPS, else "run_testcases".
std::string route_after_reset_start_app_retry(const state::FixIssueGraphState& state);

// ---- wrapping and composite nodes ---------------------------------------------------------------

// The phase middleware around the error-detection wrapper around `node`,
// both under `phase_name`. New wrappers on every call.
FixTaskNodeFn create_middleware(const FixTaskMiddlewareFunc& phase_update_middleware_func,
                                const std::string& phase_name, FixTaskNodeObject node,
                                middleware::CheckNodeFailed<FixTaskState> failure_check = nullptr);

// The node rollback_and_retry: on every call a newly wrapped rollback node
// ("Rollback Changes"), then `wrapped_stop_node` on the rollback's result;
// returns what the stop node returns.
FixTaskNodeFn make_rollback_and_stop(std::shared_ptr<node_action::CoreNodeFactory> tests,
                                     FixTaskMiddlewareFunc phase_update_middleware_func, FixTaskNodeFn wrapped_stop_node);

// The node reconcile_pr_replies_against_drift: the drift records of the
// current AI iteration; none: an empty update (the wrapped node is not run,
// no phase); else the wrapped node on a copy of the state holding the
// records under transient_reconcile_pr_replies_drift_records.
FixTaskNodeFn make_reconcile_pr_replies_against_drift_with_skip(std::shared_ptr<RouteQuestions> questions,
                                                                FixTaskNodeFn wrapped_reconcile_node);

// ---- the builder -----------------------------------------------------------------------------

// The default configuration: one shared record with every default.
std::shared_ptr<const WorkflowConfig> default_workflow_config();

class FixTaskWorkflowGraphBuilder {
 public:
  // Stores its arguments; logs and calls nothing. A null `config` is the
  // shared default one; every node comes from `nodes` but the step after the
  // branch set-up, which comes from `workflow_steps` (the task's
  // code-validation set-up's; null: a StaticAnalysisWorkflowSteps, which
  // adds none); `ai_model` is the task's review chat model.
  FixTaskWorkflowGraphBuilder(NodeFactories nodes, RirorerWorkflows rirorer_workflows,
                              GitPRGraph create_pull_request_graph,
                              FixTaskMiddlewareFunc phase_update_middleware_func,
                              std::shared_ptr<const WorkflowConfig> config = nullptr,
                              std::shared_ptr<node_action::CodeValidationWorkflowSteps> workflow_steps = nullptr,
                              std::shared_ptr<const model::AIModel> ai_model = nullptr);

  // Builds and compiles the top-level graph; `execution_mode` only chooses
  // the setup subgraph's wiring, `rirorer_start_point` only the route after it.
  // Errors of the factories or the engine pass unchanged.
  FixTaskGraph build_workflow(state::ExecutionMode execution_mode = state::ExecutionMode::BASELINE,
                              RirorerStartPoint rirorer_start_point = RirorerStartPoint::START_WITH_RIRORER) const;

  // The setup subgraph, new nodes on every call: ITERATION checks out the
  // pull request's branch and rebases it; any other mode detects run
  // instructions or scaffolds, passes the git-bisect nodes and creates the
  // work branch. Both end with the workflow steps' post-branch step, when
  // they give one.
  FixTaskGraph setup_workflow(state::ExecutionMode execution_mode, bool app_already_started) const;

  const NodeFactories& nodes() const { return nodes_; }
  const RirorerWorkflows& rirorer_workflows() const { return rirorer_workflows_; }
  const GitPRGraph& create_pull_request_graph() const { return create_pull_request_graph_; }
  const FixTaskMiddlewareFunc& phase_update_middleware_func() const { return phase_update_middleware_func_; }
  const std::shared_ptr<const WorkflowConfig>& config() const { return config_; }
  const std::shared_ptr<node_action::CodeValidationWorkflowSteps>& workflow_steps() const { return workflow_steps_; }
  const std::shared_ptr<const model::AIModel>& ai_model() const { return ai_model_; }

 private:
  // `node` named for the graph node it serves, inside both wrappers.
  FixTaskNodeFn wrapped(const std::string& phase_name, FixTaskNodeObject node, const std::string& graph_node,
                        middleware::CheckNodeFailed<FixTaskState> failure_check = nullptr) const;
  // `from_node` -> the wrapped post-branch step of the workflow steps (the
  // dev-container activation) -> the end; or straight to the end when they
  // give no such step.
  void chain_post_branch_setup(graph::StateGraph<FixTaskState>& graph, const std::string& from_node) const;
  void add_iteration_setup(graph::StateGraph<FixTaskState>& graph) const;
  void add_baseline_setup(graph::StateGraph<FixTaskState>& graph, bool app_already_started) const;
  // The nodes of the top-level graph, in three groups, and its edges.
  FixTaskNodeFn add_application_nodes(graph::StateGraph<FixTaskState>& graph) const;
  void add_retry_nodes(graph::StateGraph<FixTaskState>& graph, FixTaskNodeFn stop_app) const;
  void add_closing_nodes(graph::StateGraph<FixTaskState>& graph) const;
  void add_edges(graph::StateGraph<FixTaskState>& graph, RirorerStartPoint rirorer_start_point) const;

  NodeFactories nodes_;
  RirorerWorkflows rirorer_workflows_;
  GitPRGraph create_pull_request_graph_;
  FixTaskMiddlewareFunc phase_update_middleware_func_;
  std::shared_ptr<const WorkflowConfig> config_;
  std::shared_ptr<node_action::CodeValidationWorkflowSteps> workflow_steps_;
  std::shared_ptr<const model::AIModel> ai_model_;
};

}  // namespace rirorer::workflow::builder
