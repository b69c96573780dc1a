/*
 * Assembles the graph that takes a fix task from repository setup through code generation,
 * application start and tests to the pull request, with loops back for retries. Routers read the
 * shared FixTaskState and return labels, which a path map or the node names themselves turn into
 * the next node. Phase nodes are wrapped in failure detection first and in the phase middleware
 * after that. The application nodes are added first because the rollback reuses their stop node,
 * and the edges come last. The setup steps form a compiled graph of their own, which sits in the
 * main graph as one node.
 */
#include "workflow/builder/fix_task_workflow_builder.hpp"

#include <utility>
#include <vector>

#include "data/rirorer_task.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/builder/step_chaining.hpp"
#include "workflow/validation/static_analysis_workflow_steps.hpp"
#include "workflow/node_action/serves_graph_node.hpp"
#include "workflow/state_utils.hpp"
#include "workflow/test_error_validation.hpp"

namespace rirorer::workflow::builder {
namespace {

using state::ExecutionMode;
using state::FixIssueGraphState;

constexpr logging::FileLogger<"rirorer.workflow.builder.fix_task_workflow_builder"> fix_task_workflow_builder_logger{};

// These strings serve both as node names and as router results. Two conditional edges of the main
// graph are added without a path map, so there a router's result has to equal a node name exactly;
// sharing the constants keeps both sides equal.
const std::string kRunCodeGen = "run_code_gen_improve_mode";
const std::string kStartApp = "start_app";
const std::string kRebase = "rebase_onto_main";
const std::string kReconcile = "reconcile_pr_replies_against_drift";

bool is_documentation_task(const FixIssueGraphState& state) {
  // The task is an optional holding a pointer, so both layers are tested before the type is read.
  // An absent or null task counts as not being documentation.
  return state.rirorer_task && *state.rirorer_task && (**state.rirorer_task).type == data::RirorerTaskType::DOCUMENTATION;
}

}  // namespace

// ---- decisions ------------------------------------------------------------------------------

graph::Router<FixTaskState> check_start_app_errors_with_retry_strategy() {
  // The order of the tests matters: success comes first, a held port comes before the count so
  // that it uses up no retries, and the clean-up is considered only once the retries are spent. An
  // absent error flag reads as false, so a state that recorded no start errors takes the success
  // branch.
  return [](const FixTaskState& state) -> std::string {
    if (!state.start_app_errors.value_or(false)) {
      if (can_skip_test_execution(state)) {
        fix_task_workflow_builder_logger().debug("Skipping test execution");
        return "skip_test_execution";
      }
      fix_task_workflow_builder_logger().debug("No start app errors");
      return "continue";
    }
    fix_task_workflow_builder_logger().debug(
        "Start app errors found - agents should check application_log_path for details");
    if (state.start_app_port_held.value_or(false)) {
      // Another process holds the application's port: no fix of the code
      // and no clean-up mends that, and a fix might only move the port.
      fix_task_workflow_builder_logger().debug(
          "Start refused: a process that is not of this run holds the application's port; giving up without a "
          "retry or a clean-up");
      return "max_tries_reached";
    }
    // The count is read before the retry path increases it, hence count + 1 in the logs. If the
    // limit were 2, counts 0 and 1 would each give a retry, logged as 1/2 and 2/2, and count 2
    // would fall through to the clean-up.
    const int count = state.start_app_retry_count.value_or(0);
    if (count < MAX_START_APP_RETRY_COUNT) {
      fix_task_workflow_builder_logger().debug("Start app retry count: {}/{}", count + 1, MAX_START_APP_RETRY_COUNT);
      return "start_app_retry";
    }
    fix_task_workflow_builder_logger().debug("Max retries reached for start app errors (count: {}/{})", count + 1,
                                             MAX_START_APP_RETRY_COUNT);
    // This flag is what ends the loop. The clean-up path does not pass the retry counter, so a
    // later failed start arrives here with the count still at its limit, and with the flag set it
    // goes on to max_tries_reached.
    if (!state.cleanup_attempted.value_or(false)) {
      fix_task_workflow_builder_logger().debug("Attempting cleanup to fix start app errors");
      return "cleanup_start_app";
    }
    return "max_tries_reached";
  };
}

bool start_app_failed_check(const FixIssueGraphState& result) {
  // Only an explicit true is a failure; a result with the flag absent passes. The main start node
  // and the test_app node of the setup graph share this check.
  const bool failed = result.start_app_errors.value_or(false);
  fix_task_workflow_builder_logger().debug("Start app failure check: {}", core::py_bool_text(failed));
  return failed;
}

bool cleanup_start_app_failed_check(const FixIssueGraphState& result) {
  const bool failed = result.cleanup_failure.value_or(false);
  fix_task_workflow_builder_logger().debug("Cleanup app failure check: {}", core::py_bool_text(failed));
  return failed;
}

graph::Router<FixTaskState> make_rirorer_start_app_router(RirorerStartPoint rirorer_start_point) {
  // The start point is captured by value and the state is ignored, so the choice is fixed when the
  // graph is built and every run of that graph takes the same branch.
  return [rirorer_start_point](const FixTaskState&) -> std::string {
    if (rirorer_start_point == RirorerStartPoint::START_WITH_TESTS) {
      fix_task_workflow_builder_logger().info(
          "Skipping code generation as per configuration, starting with test execution.");
      return kStartApp;
    }
    return kRunCodeGen;
  };
}

graph::Router<FixTaskState> make_should_rebase_or_start_app(std::shared_ptr<RouteQuestions> questions) {
  // Refused while the graph is being built, since the returned router dereferences the questions
  // without a test of its own.
  if (!questions) throw core::InvalidValueError("should_rebase_or_start_app needs the route questions");
  return [questions = std::move(questions)](const FixTaskState& state) -> std::string {
    // Tested first, so a documentation task asks nothing about target branches and passes by the
    // start and the tests.
    if (is_documentation_task(state)) {
      fix_task_workflow_builder_logger().info(
          "Skipping app start and test case execution since this is a documentation task.");
      return kReconcile;
    }
    if (state.repos_pull_request) {
      // One repository with new commits is enough, and the loop returns at the first. With
      // repositories A, B and C and new commits only on B, A and B are asked about and C is not.
      // An empty mapping goes on to the start, as an absent one does.
      for (const std::string& repo_name : state.repos_pull_request->names()) {
        if (questions->has_new_commits_on_target(repo_name)) return kRebase;
      }
    }
    return kStartApp;
  };
}

std::string route_after_reset_start_app_retry(const FixIssueGraphState& state) {
  // Without a task the answer is run_testcases. The enable_https node leads to run_testcases too,
  // so it is a detour before the tests and not a replacement for them.
  const bool allow_https = state.rirorer_task && has_allow_https(*state.rirorer_task);
  return allow_https ? "enable_https" : "run_testcases";
}

// ---- wrapping and composite nodes ---------------------------------------------------------------

FixTaskNodeFn create_middleware(const FixTaskMiddlewareFunc& phase_update_middleware_func,
                                const std::string& phase_name, FixTaskNodeObject node,
                                middleware::CheckNodeFailed<FixTaskState> failure_check) {
  // Detection goes inside and the middleware outside, so the failure check is part of what the
  // phase covers. In the opposite order the check would run outside the phase.
  FixTaskNodeFn detected = middleware::with_error_detection<FixTaskState>(std::move(node), phase_name, std::move(failure_check));
  return phase_update_middleware_func(phase_name, std::move(detected));
}

FixTaskNodeFn make_rollback_and_stop(std::shared_ptr<node_action::CoreNodeFactory> tests,
                                     FixTaskMiddlewareFunc phase_update_middleware_func, FixTaskNodeFn wrapped_stop_node) {
  // The closure takes over the factory pointer, the middleware and the stop node, so the node can
  // still run after the caller's own objects are gone.
  return [tests = std::move(tests), mw = std::move(phase_update_middleware_func),
          stop = std::move(wrapped_stop_node)](const FixTaskState& state) {
    FixTaskNodeFn rollback = create_middleware(
        mw, "Rollback Changes", node_action::serving(tests->rollback_changes(), "rollback_and_retry"));
    // The stop runs on the state the rollback returned, not on the incoming one, and its result
    // alone becomes the node's result. The stop node arrives already wrapped, so the two steps are
    // separate phases. If the rollback throws, the stop is not reached.
    FixTaskState rollback_result = rollback(state);
    return stop(rollback_result);
  };
}

FixTaskNodeFn make_reconcile_pr_replies_against_drift_with_skip(std::shared_ptr<RouteQuestions> questions,
                                                                FixTaskNodeFn wrapped_reconcile_node) {
  return [questions = std::move(questions), reconcile = std::move(wrapped_reconcile_node)](const FixTaskState& state) {
    // Without a counter in the state, the records of iteration 0 are read.
    const int iteration = state.ai_iteration_retry_count.value_or(0);
    std::vector<core::Json> records = questions->read_fix_pr_comments_drift_records(iteration);
    // This test lies outside the wrapped node, so an iteration without drift records does not
    // enter the phase middleware at all; a default-constructed state goes back as the update.
    if (records.empty()) {
      fix_task_workflow_builder_logger().debug(
          "No fix_pr_comments drift this iteration; skipping reconcile node entirely.");
      return FixTaskState{};
    }
    // The incoming state is const, so the records travel in a copy that is handed to the wrapped
    // node only. What that node returns is passed on as it is.
    FixTaskState with_records = state;
    with_records.transient_reconcile_pr_replies_drift_records = std::move(records);
    return reconcile(with_records);
  };
}

// ---- the builder -----------------------------------------------------------------------------

std::shared_ptr<const WorkflowConfig> default_workflow_config() {
  // Built on the first call and shared afterwards; the language guarantees that concurrent first
  // calls construct it once. The const element type keeps one holder from altering the defaults of
  // another.
  static const auto config = std::make_shared<const WorkflowConfig>();
  return config;
}

// A null config or null workflow_steps selects a default, so neither member is null afterwards.
// The pull-request graph is not tested here but in add_closing_nodes, so a builder without one can
// still run setup_workflow.
FixTaskWorkflowGraphBuilder::FixTaskWorkflowGraphBuilder(
    NodeFactories nodes, RirorerWorkflows rirorer_workflows, GitPRGraph create_pull_request_graph,
    FixTaskMiddlewareFunc phase_update_middleware_func, std::shared_ptr<const WorkflowConfig> config,
    std::shared_ptr<node_action::CodeValidationWorkflowSteps> workflow_steps,
    std::shared_ptr<const model::AIModel> ai_model)
    : nodes_(std::move(nodes)),
      rirorer_workflows_(std::move(rirorer_workflows)),
      create_pull_request_graph_(std::move(create_pull_request_graph)),
      phase_update_middleware_func_(std::move(phase_update_middleware_func)),
      config_(config ? std::move(config) : default_workflow_config()),
      workflow_steps_(workflow_steps ? std::move(workflow_steps)
                                     : std::make_shared<node_action::StaticAnalysisWorkflowSteps>()),
      ai_model_(std::move(ai_model)) {
  // The checks read the members because the parameters have been moved from by this point.
  check_node_factories(nodes_, "FixTaskWorkflowGraphBuilder");
  if (!phase_update_middleware_func_) throw core::InvalidValueError("FixTaskWorkflowGraphBuilder needs the phase middleware");
}

FixTaskNodeFn FixTaskWorkflowGraphBuilder::wrapped(const std::string& phase_name, FixTaskNodeObject node,
                                                   const std::string& graph_node,
                                                   middleware::CheckNodeFailed<FixTaskState> failure_check) const {
  // The phase name goes to the middleware and the graph node name to serving, and the two are
  // independent: "Rebase onto Remote Branch" is the phase name of a rebase node in the setup graph
  // and of another in the main graph.
  return create_middleware(phase_update_middleware_func_, phase_name, node_action::serving(std::move(node), graph_node),
                           std::move(failure_check));
}

void FixTaskWorkflowGraphBuilder::chain_post_branch_setup(graph::StateGraph<FixTaskState>& graph,
                                                          const std::string& from_node) const {
  // Stays empty when the workflow steps supply no node. chain_step gets the same two endpoints
  // either way, so callers need not know whether the step exists.
  std::optional<StepNode<FixTaskState>> post_branch;
  if (FixTaskNodeObject step = workflow_steps_->post_branch_setup_node())
    post_branch = create_middleware(phase_update_middleware_func_, "Activate DevContainer", std::move(step));
  chain_step(graph, {.step = std::move(post_branch),
                     .step_id = "post_branch_setup",
                     .from_node = from_node,
                     .to_node = graph::END});
}

// ---- the setup subgraph ----------------------------------------------------------------------

void FixTaskWorkflowGraphBuilder::add_iteration_setup(graph::StateGraph<FixTaskState>& graph) const {
  // A straight line without routers: the pull-request branch is checked out and rebased, so there
  // is no bisect and no new branch. The edges also name init_repos_state and clone_repository,
  // which setup_workflow has to add beforehand.
  node_action::RepoNodeFactory& repo = *nodes_.repo;
  graph.add_node("checkout_pr_branch",
                 wrapped("Checkout PR Branch", repo.checkout_pr_branch(), "checkout_pr_branch"));
  graph.add_node("rebase_onto_main", wrapped("Rebase onto Remote Branch", repo.rebase_onto_main(), "rebase_onto_main"));
  graph.add_edge(graph::START, "init_repos_state");
  graph.add_edge("init_repos_state", "clone_repository");
  graph.add_edge("clone_repository", "checkout_pr_branch");
  graph.add_edge("checkout_pr_branch", "rebase_onto_main");
  chain_post_branch_setup(graph, "rebase_onto_main");
}

void FixTaskWorkflowGraphBuilder::add_baseline_setup(graph::StateGraph<FixTaskState>& graph,
                                                     bool app_already_started) const {
  node_action::RepoNodeFactory& repo = *nodes_.repo;
  node_action::FixIssueNodeFactory& fix_issue = *nodes_.fix_issue;
  graph.add_node("detect_run_instructions",
                 wrapped("Detect Run Instructions", repo.detect_run_instructions(), "detect_run_instructions"));
  graph.add_node("generate_docker_compose_from_docs",
                 wrapped("Generate Docker Compose from Docs", repo.generate_docker_compose_from_docs(),
                         "generate_docker_compose_from_docs"));
  graph.add_node("scaffold_app_and_docker",
                 wrapped("Scaffold App and Docker", repo.scaffold_app_and_docker(), "scaffold_app_and_docker"));
  graph.add_node("start_git_bisect", wrapped("Find issue by git bisect", fix_issue.start_git_bisect(), "start_git_bisect"));
  graph.add_node("evaluate_git_bisect",
                 wrapped("Evaluate git bisect", fix_issue.evaluate_git_bisect(), "evaluate_git_bisect"));
  // The same kind of start node as in the main graph, under its own phase and node names. It can
  // run several times, once for each round of the bisect.
  graph.add_node("test_app", wrapped("Start Testing Application", nodes_.core->start_app(app_already_started), "test_app",
                                     start_app_failed_check));
  graph.add_node("create_branch", wrapped("Create Branch", repo.create_branch(), "create_branch"));

  // Tasks that may change the repository's set-up first learn how it runs;
  // the others go straight to the search for the change that broke it.
  auto route_after_ensure_pelverin = [](const FixTaskState& state) -> std::string {
    return state.pelverin_changes_allowed.value_or(false) ? "detect_run_instructions" : "start_git_bisect";
  };
  auto route_after_detect_run_instructions = [](const FixTaskState& state) -> std::string {
    return state.repo_has_run_instructions.value_or(false) ? "generate_docker_compose_from_docs"
                                                            : "scaffold_app_and_docker";
  };
  // Shared by the routers that leave start_git_bisect and evaluate_git_bisect. A round is test_app
  // followed by evaluate_git_bisect, repeated while the answer is "bisect"; "end" leaves the loop
  // for create_branch.
  const graph::PathMap bisect_or_branch{{"bisect", "test_app"}, {"end", "create_branch"}};

  graph.add_edge(graph::START, "init_repos_state");
  graph.add_edge("init_repos_state", "clone_repository");
  graph.add_conditional_edges("clone_repository", route_after_ensure_pelverin,
                              graph::PathMap{{"start_git_bisect", "start_git_bisect"},
                                             {"detect_run_instructions", "detect_run_instructions"}});
  graph.add_conditional_edges(
      "detect_run_instructions", route_after_detect_run_instructions,
      graph::PathMap{{"generate_docker_compose_from_docs", "generate_docker_compose_from_docs"},
                     {"scaffold_app_and_docker", "scaffold_app_and_docker"}});
  // Both ways of obtaining a run set-up rejoin here, so every baseline path passes
  // start_git_bisect before the branch is created.
  graph.add_edge("generate_docker_compose_from_docs", "start_git_bisect");
  graph.add_edge("scaffold_app_and_docker", "start_git_bisect");
  graph.add_conditional_edges("start_git_bisect", check_if_git_bisect_continues(), bisect_or_branch);
  // Here "bisect" leads to evaluate_git_bisect, so the shared map does not fit: it would send
  // test_app back to itself without an evaluation in between.
  graph.add_conditional_edges("test_app", check_app_state_subgraph_baseline(app_already_started, nodes_.questions),
                              graph::PathMap{{"bisect", "evaluate_git_bisect"}, {"end", "create_branch"}});
  graph.add_conditional_edges("evaluate_git_bisect", check_if_git_bisect_continues(), bisect_or_branch);
  chain_post_branch_setup(graph, "create_branch");
}

FixTaskGraph FixTaskWorkflowGraphBuilder::setup_workflow(ExecutionMode execution_mode, bool app_already_started) const {
  graph::StateGraph<FixTaskState> graph;
  // Both modes begin with this node and the next, so they are added before the split. Their edges,
  // including the one from START, are left to the mode's own method because what follows
  // clone_repository differs.
  graph.add_node("init_repos_state",
                 wrapped("Initialize Repos State", nodes_.repo->init_repos_state(), "init_repos_state"));
  graph.add_node("clone_repository",
                 wrapped("Clone Repository", nodes_.repo->clone_repository(config_), "clone_repository"));
  if (execution_mode == ExecutionMode::ITERATION) add_iteration_setup(graph);
  else add_baseline_setup(graph, app_already_started);
  return graph.compile();
}

// ---- the top-level graph ---------------------------------------------------------------------

// The application's start, the test run and the application's stop;
// returns the wrapped stop_app, which the rollback also runs.
FixTaskNodeFn FixTaskWorkflowGraphBuilder::add_application_nodes(graph::StateGraph<FixTaskState>& graph) const {
  node_action::CoreNodeFactory& core_nodes = *nodes_.core;
  const bool app_already_started = config_->app_already_started;
  auto test_errors_check = [](const FixTaskState& result) {
    return has_test_case_run_errors(static_cast<const FixIssueGraphState&>(result));
  };
  graph.add_node(kStartApp, wrapped("Start Application", core_nodes.start_app(app_already_started), kStartApp,
                                    start_app_failed_check));
  // Wrapped by serving alone, so this bookkeeping step does not go through the phase middleware.
  // The counter is the second argument here, whereas the increase nodes pass theirs first. It runs
  // after a good start, so a later pass through code generation begins with its start retries
  // unspent.
  graph.add_node("reset_start_app_retry",
                 node_action::serving(core_nodes.retry_counter_manager(std::nullopt, "start_app_retry_count"),
                                      "reset_start_app_retry"));
  graph.add_node("run_testcases",
                 wrapped("Run Test Cases", core_nodes.run_test_cases_by_uuid(config_->ignore_check_test_cases_run_errors),
                         "run_testcases", test_errors_check));
  // Kept in a variable because the same wrapped node is used twice: as the stop_app node and,
  // through the return value, as the second half of a rollback.
  FixTaskNodeFn stop_app = wrapped("Stop Application", core_nodes.stop_app(app_already_started), "stop_app");
  graph.add_node("stop_app", stop_app);
  graph.add_node("enable_https", wrapped("Enable HTTPS", core_nodes.enable_https(), "enable_https"));
  graph.add_node("access_new_feature",
                 wrapped("Access the New Feature", core_nodes.access_new_feature(), "access_new_feature"));
  return stop_app;
}

// The loops: rollback, the AI-iteration, rollback and start retry counters,
// the start-up clean-up and the graph that has the agent fix the start.
void FixTaskWorkflowGraphBuilder::add_retry_nodes(graph::StateGraph<FixTaskState>& graph, FixTaskNodeFn stop_app) const {
  node_action::CoreNodeFactory& core_nodes = *nodes_.core;
  graph.add_node("rollback_and_retry", make_rollback_and_stop(nodes_.core, phase_update_middleware_func_, stop_app));
  graph.add_node("increase_ai_iteration_retry",
                 wrapped("Increase AI Iteration Retry",
                         core_nodes.retry_counter_manager("ai_iteration_retry_count", std::nullopt),
                         "increase_ai_iteration_retry"));
  // Names two counters: the rollback count goes up and the AI iteration count is reset, so each
  // rollback opens a new series of AI iterations.
  graph.add_node("increase_rollback_retry",
                 wrapped("Increase Rollback Retry",
                         core_nodes.retry_counter_manager("rollback_retry_count", "ai_iteration_retry_count"),
                         "increase_rollback_retry"));
  graph.add_node("increase_start_app_retry",
                 wrapped("Increase Start App Retry", core_nodes.retry_counter_manager("start_app_retry_count", std::nullopt),
                         "increase_start_app_retry"));
  graph.add_node("cleanup_start_app", wrapped("Cleaning cache and retrying Start App", nodes_.core->cleanup_start_app(),
                                              "cleanup_start_app", cleanup_start_app_failed_check));
  // This path passes by increase_start_app_retry, so the start count stays at its limit and the
  // clean-up opens no new series of retries. The edge refers to its target by name, and that node
  // is added just below.
  graph.add_edge("cleanup_start_app", "fix_start_app_errors");
  graph.add_node("fix_start_app_errors", rirorer_workflows_.fix_start_app_errors_graph);
}

// From the review replies to the pull request, and the rebase a moved
// target branch asks for.
void FixTaskWorkflowGraphBuilder::add_closing_nodes(graph::StateGraph<FixTaskState>& graph) const {
  node_action::RepoNodeFactory& review = *nodes_.repo;
  // The skip goes around the wrapped node and not inside it; the other way round, a phase would be
  // opened even when there is nothing to reconcile.
  FixTaskNodeFn reconcile = wrapped("Reconcile PR Replies Against Drift",
                                    review.reconcile_pr_replies_against_drift(), kReconcile);
  graph.add_node(kReconcile, make_reconcile_pr_replies_against_drift_with_skip(nodes_.questions, std::move(reconcile)));
  graph.add_node("collect_reply_pr_comments", wrapped("Collect Reply PR Comments", review.collect_reply_comments(),
                                                      "collect_reply_pr_comments"));
  graph.add_node("collect_execution_result", wrapped("Collect Execution Result", nodes_.core->collect_execution_result(),
                                                     "collect_execution_result"));
  GitPRGraph pull_request_graph = create_pull_request_graph_;
  // Tested when the main graph is built. The lambda below captures its own copy of the graph and
  // not the builder, so the node does not depend on the builder staying alive.
  if (!pull_request_graph) throw core::InvalidValueError("FixTaskWorkflowGraphBuilder needs the pull-request graph");
  graph.add_node("create_pull_request", [pull_request_graph](const FixTaskState& state) {
    return run_pull_request_graph(pull_request_graph, state);
  });
  graph.add_node(kRebase, wrapped("Rebase onto Remote Branch", nodes_.repo->rebase_onto_main(), kRebase));
}

void FixTaskWorkflowGraphBuilder::add_edges(graph::StateGraph<FixTaskState>& graph,
                                            RirorerStartPoint rirorer_start_point) const {
  graph.add_edge(graph::START, "setup_node");
  graph.add_edge("increase_rollback_retry", "rollback_and_retry");
  // Both retry paths return to code generation and not to setup_node, so the setup graph is not
  // run again.
  graph.add_edge("rollback_and_retry", kRunCodeGen);
  graph.add_edge("increase_ai_iteration_retry", kRunCodeGen);
  // No path map is given because the router returns node names directly: kReconcile, kRebase or
  // kStartApp, each of them a node of this graph.
  graph.add_conditional_edges(kRunCodeGen, make_should_rebase_or_start_app(nodes_.questions));
  // Goes to the start without asking the router again, so commits that arrive on a target branch
  // during the rebase cause no second rebase in this pass.
  graph.add_edge(kRebase, kStartApp);
  graph.add_edge("increase_start_app_retry", "fix_start_app_errors");
  graph.add_edge("fix_start_app_errors", kStartApp);
  graph.add_conditional_edges("setup_node", make_rirorer_start_app_router(rirorer_start_point));
  // Giving up and skipping the tests both lead to kReconcile and not to END, so the replies, the
  // execution result and the pull request are still handled after a start that failed for good.
  graph.add_conditional_edges(kStartApp, check_start_app_errors_with_retry_strategy(),
                              graph::PathMap{{"continue", "reset_start_app_retry"},
                                             {"start_app_retry", "increase_start_app_retry"},
                                             {"max_tries_reached", kReconcile},
                                             {"skip_test_execution", kReconcile},
                                             {"cleanup_start_app", "cleanup_start_app"}});
  graph.add_conditional_edges("reset_start_app_retry", route_after_reset_start_app_retry,
                              graph::PathMap{{"enable_https", "enable_https"}, {"run_testcases", "run_testcases"}});
  graph.add_edge("enable_https", "run_testcases");
  // The router gets the same ignore setting as the run_testcases node; the two should change
  // together. Spent retries lead to the same node as success.
  graph.add_conditional_edges("run_testcases",
                              check_test_cases_run_errors_with_retry_strategy(config_->ignore_check_test_cases_run_errors),
                              graph::PathMap{{"continue", kReconcile},
                                             {"ai_iteration_retry", "increase_ai_iteration_retry"},
                                             {"rollback_retry", "increase_rollback_retry"},
                                             {"max_tries_reached", kReconcile}});
  graph.add_edge(kReconcile, "collect_reply_pr_comments");
  graph.add_edge("collect_reply_pr_comments", "collect_execution_result");
  graph.add_edge("collect_execution_result", "create_pull_request");
  // Decided only after the pull-request step. Each label maps to the target of the same name, and
  // END is one of them, so a run can finish without passing stop_app.
  graph.add_conditional_edges("create_pull_request", should_stop_app,
                              graph::PathMap{{graph::END, graph::END},
                                             {"stop_app", "stop_app"},
                                             {"access_new_feature", "access_new_feature"}});
  graph.add_edge("stop_app", graph::END);
  graph.add_edge("access_new_feature", graph::END);
}

FixTaskGraph FixTaskWorkflowGraphBuilder::build_workflow(ExecutionMode execution_mode,
                                                         RirorerStartPoint rirorer_start_point) const {
  graph::StateGraph<FixTaskState> graph;
  // Has to come before add_retry_nodes, which needs the wrapped stop node for the rollback.
  FixTaskNodeFn stop_app = add_application_nodes(graph);
  add_retry_nodes(graph, std::move(stop_app));
  // The setup graph is compiled separately and set in as one node, so its node names stay apart
  // from those here; in iteration mode both graphs have a rebase_onto_main.
  graph.add_node("setup_node", setup_workflow(execution_mode, config_->app_already_started));
  add_closing_nodes(graph);
  graph.add_node(kRunCodeGen, rirorer_workflows_.rirorer_workflow_graph);
  add_edges(graph, rirorer_start_point);
  return graph.compile();
}

}  // namespace rirorer::workflow::builder
