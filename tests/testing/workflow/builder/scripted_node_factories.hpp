#pragma once
// Node factories for graph tests: every family's nodes run scripts and
// write down that they ran, and the route questions answer from fields the
// test sets. Graphs built through them need no service at all.
//
//   auto nodes = std::make_shared<ScriptedNodeFactories>();
//   nodes->scripts["start_app"] = [](const FixTaskState&, int run) { ... };
//   auto graph = FixTaskWorkflowGraphBuilder(nodes->factories(), ..., config, nodes).build_workflow();
//   graph->invoke(state);
//   EXPECT_EQ(nodes->ran, (std::vector<std::string>{"init_repos_state", ...}));
//
// Scripts are looked up by the graph node a node serves, when the builder
// names it. A node without a script returns no update, except the retry
// counters and the start-up clean-up, which count as the real ones do so that
// the routes see their counts. The pull-request graph's nodes (over the
// pull-request state) only write down that they ran, by method name
// ("git_commit", ...), and return no update; they are not in `calls`. The
// object also stands for a code-validation set-up's workflow steps: handed
// to the builder as such, it offers both optional steps with dev_container.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/core/json_value.hpp"
#include "workflow/builder/node_factories.hpp"
#include "workflow/validation/code_validation_workflow_steps.hpp"

namespace rirorer::testing {

using workflow::FixTaskNodeFn;
using workflow::FixTaskNodeObject;
using workflow::FixTaskState;

// A node's behaviour: the state it sees and the number of its run (1, 2, ...).
using Script = std::function<FixTaskState(const FixTaskState& state, int run)>;

// One call of a factory method: which, with what, and the graph node the
// builder then named the node for.
struct NodeCall {
  std::string method;      // "start_app", "implement", ...
  std::string graph_node;  // "start_app", "test_app", ...
  bool app_already_started = false;
  bool ignore_check_test_cases_run_errors = false;
  std::optional<std::string> retry_key;
  std::optional<std::string> reset_counter_key;
  std::vector<std::string> collectors;  // the collectors' class names
  std::shared_ptr<const workflow::WorkflowConfig> config;
};

class ScriptedNodeFactories : public workflow::node_action::RepoNodeFactory,
                              public workflow::node_action::CoreNodeFactory,
                              public workflow::node_action::FixIssueNodeFactory,
                              public workflow::node_action::AgentNodeFactory,
                              public workflow::node_action::RirorerNodeFactory,
                              public workflow::builder::PullRequestNodeFactory,
                              public workflow::builder::RouteQuestions,
                              public workflow::node_action::CodeValidationWorkflowSteps,
                              public std::enable_shared_from_this<ScriptedNodeFactories> {
 public:
  using GitPRNodeObject = workflow::builder::GitPRNodeObject;
  using GitPRNodeFn = workflow::builder::GitPRNodeFn;

  // What the test sets.
  std::map<std::string, Script> scripts;  // by graph node name
  bool dev_container = false;             // offers the two optional steps
  std::set<std::string> repos_with_new_commits;
  bool start_errors = false;
  std::function<std::vector<core::Json>(int)> drift_records = [](int) { return std::vector<core::Json>{}; };

  // What happened.
  std::vector<std::shared_ptr<NodeCall>> calls;  // in call order
  std::vector<std::string> ran;                  // graph node names, in run order
  std::vector<std::string> recorder_wraps;       // "phase/prompt_name" at build time
  std::vector<std::string> recorded_runs;        // recorder phases at run time
  std::vector<std::string> asked_repos;
  std::vector<int> drift_iterations;

  // Every family and the questions, all served by this object (the
  // workflow steps are handed on apart, as the set-up's are).
  workflow::builder::NodeFactories factories();

  int runs_of(const std::string& graph_node) const;
  // The first call whose node serves `graph_node`; null when none.
  const NodeCall* call_for(const std::string& graph_node) const;
  int count_of(const std::string& method) const;

  FixTaskNodeObject init_repos_state() override { return make({.method = "init_repos_state"}); }
  FixTaskNodeObject clone_repository(std::shared_ptr<const workflow::WorkflowConfig> config) override {
    return make({.method = "clone_repository", .config = std::move(config)});
  }
  FixTaskNodeObject checkout_pr_branch() override { return make({.method = "checkout_pr_branch"}); }
  FixTaskNodeObject rebase_onto_main() override { return make({.method = "rebase_onto_main"}); }
  FixTaskNodeObject create_branch() override { return make({.method = "create_branch"}); }
  FixTaskNodeObject detect_run_instructions() override { return make({.method = "detect_run_instructions"}); }
  FixTaskNodeObject generate_docker_compose_from_docs() override {
    return make({.method = "generate_docker_compose_from_docs"});
  }
  FixTaskNodeObject scaffold_app_and_docker() override { return make({.method = "scaffold_app_and_docker"}); }
  FixTaskNodeObject fix_pr_comments() override { return make({.method = "fix_pr_comments"}); }
  FixTaskNodeObject reconcile_pr_replies_against_drift() override {
    return make({.method = "reconcile_pr_replies_against_drift"});
  }
  FixTaskNodeObject collect_reply_comments() override { return make({.method = "collect_reply_comments"}); }

  FixTaskNodeObject start_app(bool app_already_started) override {
    return make({.method = "start_app", .app_already_started = app_already_started});
  }
  FixTaskNodeObject stop_app(bool app_already_started) override {
    return make({.method = "stop_app", .app_already_started = app_already_started});
  }
  FixTaskNodeObject cleanup_start_app() override;
  FixTaskNodeObject enable_https() override { return make({.method = "enable_https"}); }
  FixTaskNodeObject access_new_feature() override { return make({.method = "access_new_feature"}); }

  FixTaskNodeObject run_test_cases_by_uuid(bool ignore_check_test_cases_run_errors) override {
    return make({.method = "run_test_cases_by_uuid", .ignore_check_test_cases_run_errors = ignore_check_test_cases_run_errors});
  }
  FixTaskNodeObject retry_counter_manager(std::optional<std::string> retry_key,
                                          std::optional<std::string> reset_counter_key) override;
  FixTaskNodeObject rollback_changes() override { return make({.method = "rollback_changes"}); }
  FixTaskNodeObject collect_execution_result() override { return make({.method = "collect_execution_result"}); }

  FixTaskNodeObject collect_context(std::vector<workflow::node_action::ContextCollectorKind> collectors) override;
  FixTaskNodeObject detect_context_conflicts() override { return make({.method = "detect_context_conflicts"}); }
  FixTaskNodeObject search_commits() override { return make({.method = "search_commits"}); }
  FixTaskNodeObject start_git_bisect() override { return make({.method = "start_git_bisect"}); }
  FixTaskNodeObject evaluate_git_bisect() override { return make({.method = "evaluate_git_bisect"}); }
  FixTaskNodeObject debug_and_plan() override { return make({.method = "debug_and_plan"}); }
  FixTaskNodeObject validate_plan() override { return make({.method = "validate_plan"}); }
  FixTaskNodeObject archive_failed_plan() override { return make({.method = "archive_failed_plan"}); }
  FixTaskNodeObject implement() override { return make({.method = "implement"}); }
  FixTaskNodeObject self_review() override { return make({.method = "self_review"}); }
  FixTaskNodeObject self_review_with_pr_files() override { return make({.method = "self_review_with_pr_files"}); }
  FixTaskNodeObject direct_request() override { return make({.method = "direct_request"}); }
  FixTaskNodeObject verify_prior_iteration_work() override { return make({.method = "verify_prior_iteration_work"}); }
  FixTaskNodeObject fix_start_app_errors() override { return make({.method = "fix_start_app_errors"}); }
  FixTaskNodeObject review_start_app_fixes() override { return make({.method = "review_start_app_fixes"}); }
  FixTaskNodeFn record_phase_diff(FixTaskNodeObject inner, const std::string& phase,
                                  const std::string& prompt_name) override;

  FixTaskNodeObject generate_documentation() override { return make({.method = "generate_documentation"}); }

  GitPRNodeObject git_commit(data::CommitStrategy) override { return pull_request_step("git_commit"); }
  GitPRNodeFn fix_commit_errors() override;
  GitPRNodeObject increment_retry_count() override { return pull_request_step("increment_retry_count"); }
  GitPRNodeObject create_pull_request() override { return pull_request_step("create_pull_request"); }
  GitPRNodeObject push_branch() override { return pull_request_step("push_branch"); }
  GitPRNodeObject update_pull_request() override { return pull_request_step("update_pull_request"); }
  GitPRNodeObject reply_comments() override { return pull_request_step("reply_comments"); }

  bool has_new_commits_on_target(const std::string& repo_name) override;
  bool has_start_errors() override { return start_errors; }
  std::vector<core::Json> read_fix_pr_comments_drift_records(int iteration) override;

  // The code-validation steps, both offered only with dev_container; their
  // calls are recorded as "post_branch_setup" and "prebuild_validation".
  FixTaskNodeObject post_branch_setup_node() override;
  FixTaskNodeObject prebuild_validation_node(
      workflow::RirorerAgentPtr rirorer_agent,
      std::shared_ptr<const workflow::customer_project_manager::CustomerProjectsManager> customer_projects_manager)
      override;

  // A node for `call` that runs `default_script` unless the test scripted
  // its graph node; the optional steps are named already.
  FixTaskNodeObject make(NodeCall call, Script default_script = nullptr);

 private:
  GitPRNodeObject pull_request_step(std::string method);
};

// The counter keys of the retry-counter node, by name.
std::optional<int>& counter(FixTaskState& state, const std::string& key);

}  // namespace rirorer::testing
