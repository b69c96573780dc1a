#pragma once
// Where the task graphs get their working parts from.
//
// The graph builders own the graphs' shape: which nodes, under which phase
// names, wrapped how, joined by which edges and routers. The node objects
// themselves (and the few services the routers and composite nodes ask)
// belong to other parts of the worker; the builders ask a NodeProvider for
// them, by the node's class and the graph node it will serve.
//
// ProductionNodeProvider is the provider of a task run. A node whose part is
// not in this worker yet is a PlaceholderNode: running it ends the task's
// graph run with a SystemFailureException naming the node, so the task is
// refused with that reason rather than run half-way. Tests hand the builders
// a provider of scripted nodes.
//
// Node classes the builders ask for (node_class, and what the request carries):
//   InitReposStateNode, CloneRepositoryNode (config), CheckoutPrBranch,
//   RebaseOntoMainNode, DetectRunInstructionsNode,
//   GenerateDockerComposeFromDocsNode, ScaffoldAppAndDockerNode,
//   StartGitBisectNode, EvaluateGitBisectNode, CreateBranchNode,
//   StartAppNode (app_already_started), StopAppNode (app_already_started),
//   RunTestCasesByUuidNode (ignore_check_test_cases_run_errors),
//   EnableHttpsNode, AccessNewFeatureNode,
//   RetryCounterManagerNode (retry_key, reset_counter_key),
//   CleanupStartAppNode, RollbackChangesNode, CollectExecutionResultNode,
//   CollectReplyCommentsNode, ReconcilePrRepliesAgainstDriftNode,
//   CollectRirorerContextNode (collectors), ContextConflictDetectionNode,
//   SearchCommitsNode, DebugAndPlanNode, ValidatePlanNode,
//   ArchiveFailedPlanNode, FixPrCommentsNode, GenerateDocumentationNode,
// and the coding-agent steps of the rirorer graphs:
//   implement_step           build_implement_prompt; execute(prompt, pelverin_changes_allowed)
//   self_review_step         build_self_review_prompt; MODIFY_ONLY_LOCAL_GIT_CHANGES, pelverin_changes_allowed
//   _self_review_node        as self_review_step, with pr_committed_files = _extract_pr_committed_files(state, ...)
//   direct_request_step      build_rirorer_agent_with_direct_request_prompt; pelverin_changes_allowed
//   verify_prior_iteration_work_step  build_verify_prior_iteration_work_prompt; pelverin_changes_allowed
//   fix_errors_node          build_start_app_fix_prompt(state, application_log_path);
//                            MODIFY_ONLY_LOCAL_GIT_CHANGES, pelverin_changes_allowed
//   review_changes_node      build_self_review_prompt; MODIFY_ONLY_LOCAL_GIT_CHANGES only
// Every agent step returns the agent result's to_state_update().
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/repo_dict.hpp"
#include "support/core/json_fwd.hpp"
#include "support/graph/graph.hpp"
#include "workflow/code_validation_strategy.hpp"
#include "workflow/middleware/phase_update_middleware.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/state/run_test_cases_state.hpp"
#include "workflow/workflow_config.hpp"

namespace rirorer::workflow::builder {

// Every task graph (top-level, setup, rirorer, pull-request) runs over the
// fix-task state with the rollback counters, so the graphs nest as they are.
using FixTaskState = state::RunTestCasesState;
using FixTaskGraph = std::shared_ptr<const graph::CompiledGraph<FixTaskState>>;
using FixTaskNodeObject = std::shared_ptr<graph::Node<FixTaskState>>;
using FixTaskNodeFn = middleware::NodeFn<FixTaskState>;
using FixTaskMiddlewareFunc = middleware::PhaseUpdateMiddlewareFunc<FixTaskState>;

// One node a graph builder needs. Only the fields the node class takes are set.
struct NodeRequest {
  std::string node_class;  // "StartAppNode", "implement_step", ...
  std::string graph_node;  // the graph node it serves: "start_app", "test_app", ...
  bool app_already_started = false;
  bool ignore_check_test_cases_run_errors = false;
  std::optional<std::string> retry_key;
  std::optional<std::string> reset_counter_key;
  std::vector<std::string> collectors;  // context collector classes, in order
  std::shared_ptr<const WorkflowConfig> config;
};

class NodeProvider {
 public:
  virtual ~NodeProvider() = default;

  // A new node object for the request; never null.
  virtual FixTaskNodeObject node(const NodeRequest& request) = 0;

  // wrap_with_phase_diff_recorder(inner, phase, prompt_name, path_manager,
  // customer_projects_manager): the step between two snapshots of the
  // repositories' changed files; returns the step's update unchanged.
  virtual FixTaskNodeFn record_phase_diff(FixTaskNodeObject inner, const std::string& phase,
                                          const std::string& prompt_name) = 0;

  // The code-validation strategy's optional steps: a new node each call, or
  // null when the strategy has none.
  virtual FixTaskNodeObject post_branch_setup_node() = 0;
  virtual FixTaskNodeObject prebuild_validation_node() = 0;

  // customer_projects_manager.get_repo(repo_name).has_new_commits_on_target();
  // a name no project matches raises.
  virtual bool has_new_commits_on_target(const std::string& repo_name) = 0;
  // customer_projects_manager.has_start_errors().
  virtual bool has_start_errors() = 0;
  // read_fix_pr_comments_drift_records(path_manager, iteration).
  virtual std::vector<core::Json> read_fix_pr_comments_drift_records(int iteration) = 0;
};

// The refusal title of a task that reached a node this worker cannot run yet.
inline constexpr const char* NODE_NOT_AVAILABLE_TITLE = "Node Not Available";

// Stands in for a node this worker does not have yet. Running it throws
// SystemFailureException(NODE_NOT_AVAILABLE_TITLE, "Node '<graph_node>'
// (<node_class>) is not available in this worker version").
class PlaceholderNode final : public node_action::BaseNodeAction<FixTaskState> {
 public:
  PlaceholderNode(std::string node_class, std::string graph_node);
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config = graph::RunConfig()) override;

  const std::string& node_class() const { return node_class_; }
  const std::string& graph_node() const { return graph_node_; }
  std::string reason() const;

 private:
  std::string node_class_;
  std::string graph_node_;
};

// A compiled one-node graph whose node is a placeholder: a whole graph of a
// part this worker does not have yet (the pull-request graph, say).
FixTaskGraph placeholder_graph(const std::string& node_class, const std::string& graph_node);

// The provider of a task run. Every node is a placeholder for now; the
// strategy decides which optional steps exist (DEV_CONTAINER: the
// dev-container activation and the pre-build validation; STATIC_ANALYSIS:
// neither). The service questions raise SystemFailureException naming the
// service: they are only asked after nodes that are placeholders.
class ProductionNodeProvider final : public NodeProvider {
 public:
  explicit ProductionNodeProvider(CodeValidationStrategy code_validation_strategy);

  FixTaskNodeObject node(const NodeRequest& request) override;
  FixTaskNodeFn record_phase_diff(FixTaskNodeObject inner, const std::string& phase,
                                  const std::string& prompt_name) override;
  FixTaskNodeObject post_branch_setup_node() override;
  FixTaskNodeObject prebuild_validation_node() override;
  bool has_new_commits_on_target(const std::string& repo_name) override;
  bool has_start_errors() override;
  std::vector<core::Json> read_fix_pr_comments_drift_records(int iteration) override;

  CodeValidationStrategy code_validation_strategy() const { return code_validation_strategy_; }

 private:
  CodeValidationStrategy code_validation_strategy_;
};

}  // namespace rirorer::workflow::builder
