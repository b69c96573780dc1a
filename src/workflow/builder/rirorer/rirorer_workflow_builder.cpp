/*
 * Assembles and compiles the step graphs a rirorer task runs, and holds the routing rules that
 * pick the next step. Each builder checks its arguments first, adds nodes wrapped by shared
 * helpers, joins them with fixed edges or routers, and returns the compiled graph. The iteration
 * builder freezes what the last iteration asks for in an IterationRoutes object, while test errors
 * and earlier iterations are read from the state's rirorer_context. So collect_context has to come
 * before those routers, and it is the first node wherever they are used. The strings the routers
 * return are node names and must stay in step with the add_node calls.
 */
#include "workflow/builder/rirorer/rirorer_workflow_builder.hpp"

#include <utility>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/builder/step_chaining.hpp"
#include "workflow/node_action/serves_graph_node.hpp"
#include "workflow/state/rirorer_context.hpp"

namespace rirorer::workflow::builder {
namespace {

using node_action::ContextCollectorKind;
using state::FixIssueGraphState;

constexpr logging::FileLogger<"rirorer.workflow.builder.rirorer.rirorer_workflow_builder">
    rirorer_workflow_builder_logger{};

// ['a', 'b'], as the lint messages quote their violations.
std::string list_text(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator goes before each item but the first, so no trailing comma needs removing; an
    // empty list gives "[]".
    if (i > 0) out += ", ";
    out += core::py_repr(items[i]);
  }
  return out + "]";
}

// Keeps three states apart in the log: an unset value prints None, so it can be told from an
// explicit false.
std::string optional_bool_text(const std::optional<bool>& value) {
  return value ? std::string(core::py_bool_text(*value)) : std::string("None");
}

// An absent text, an empty one and one made of whitespace alone all count as no request. The
// absence test comes first because the text is dereferenced right after it.
bool is_blank(const std::optional<std::string>& text) { return !text || core::py_strip(*text).empty(); }

// The context collect_context wrote at the start of this pass.
const state::RirorerContext& context_of(const FixIssueGraphState& state) {
  // Two levels can be empty, the outer field and what it holds, and either one raises KeyError
  // instead of reading nothing. The returned reference points at data reached through the state,
  // so use it only while that state is alive.
  if (!state.rirorer_context || !*state.rirorer_context) throw core::KeyError(core::py_repr("rirorer_context"));
  return **state.rirorer_context;
}

bool context_has_test_errors(const FixIssueGraphState& state) { return context_of(state).has_test_cases_run_errors(); }

// A factory's node, named for the graph node it serves.
FixTaskNodeObject named(FixTaskNodeObject node, const std::string& graph_node) {
  // Takes the node by value and moves it on, so the caller's factory result is consumed here.
  return node_action::serving(std::move(node), graph_node);
}

// A code-changing step: the phase-diff recorder inside the phase middleware.
FixTaskNodeFn recorded(const NodeFactories& nodes, const FixTaskMiddlewareFunc& middleware, const std::string& phase_name,
                       FixTaskNodeObject inner, const std::string& recorder_phase, const std::string& prompt_name) {
  // The order of nesting matters: the recorder wraps the node first and the middleware wraps the
  // recorder, so the recording happens within the phase. phase_name goes to the middleware, while
  // recorder_phase and prompt_name go to the recorder and may differ from each other.
  return middleware(phase_name, nodes.agent->record_phase_diff(std::move(inner), recorder_phase, prompt_name));
}

// The optional pre-build validation step, ready for chain_step.
std::optional<StepNode<FixTaskState>> prebuild_step(const NodeFactories& nodes, const FixTaskMiddlewareFunc& middleware,
                                                    FixTaskNodeObject prebuild_validation_node) {
  // A null node becomes an empty optional, which chain_step reads as "join the neighbours
  // directly". Wrapping the null node first would produce a step that looks present.
  if (!prebuild_validation_node) return std::nullopt;
  return StepNode<FixTaskState>(recorded(nodes, middleware, "Pre-Build Validation", std::move(prebuild_validation_node),
                                         "pre_build_validation", "pre_build_validation"));
}

void check_arguments(const NodeFactories& nodes, const FixTaskMiddlewareFunc& middleware) {
  // Runs at the top of each builder, before a node is made, so a bad argument raises while
  // building and not in the middle of a run.
  check_node_factories(nodes, "A rirorer graph");
  if (!middleware) throw core::InvalidValueError("A rirorer graph needs the phase middleware");
}

// The five planning nodes both the baseline and the iteration graph hold,
// added in this order after collect_context and detect_context_conflicts.
void add_context_and_planning_nodes(graph::StateGraph<FixTaskState>& graph, const NodeFactories& nodes,
                                    const FixTaskMiddlewareFunc& middleware, std::vector<ContextCollectorKind> collectors) {
  // Adds nodes only. The edges stay with the callers because the two graphs leave debug_and_plan
  // differently: baseline always goes on to validate_plan, iteration asks a router. The factory
  // pointer is dereferenced here, so callers run check_arguments first.
  node_action::FixIssueNodeFactory& fix_issue = *nodes.fix_issue;
  // The collector list is the one part of these nodes that differs between the two graphs; it is
  // moved into the node and is empty or unspecified afterwards.
  graph.add_node("collect_context",
                 middleware("Collect Context", named(fix_issue.collect_context(std::move(collectors)), "collect_context")));
  graph.add_node("detect_context_conflicts", middleware("Context Conflict Detection",
                                                        named(fix_issue.detect_context_conflicts(), "detect_context_conflicts")));
  graph.add_node("search_commits", middleware("Search Related Commits", named(fix_issue.search_commits(), "search_commits")));
  graph.add_node("debug_and_plan", middleware("Debug and Plan", named(fix_issue.debug_and_plan(), "debug_and_plan")));
  graph.add_node("validate_plan", middleware("Validate Plan", named(fix_issue.validate_plan(), "validate_plan")));
  // Target of a rejected plan. Both graphs lead from here back to debug_and_plan, which closes the
  // re-planning loop.
  graph.add_node("archive_failed_plan", middleware("Archive Plan-Lint Rejection",
                                                   named(fix_issue.archive_failed_plan(), "archive_failed_plan")));
  // The only node of this group that goes through the recorder, since it changes code while the
  // others gather context or work on the plan.
  graph.add_node("implement", recorded(nodes, middleware, "Implement Fix", named(nodes.agent->implement(), "implement"),
                                       "implement", "implement"));
}

// Lists both results of route_after_validate_plan, each mapped to the node of the same name. A new
// return value in that router needs an entry here, and both graphs pick it up.
const graph::PathMap kAfterValidatePlan{{"implement", "implement"}, {"archive_failed_plan", "archive_failed_plan"}};

}  // namespace

// ---- routes of the baseline graph -------------------------------------------------------------

std::string route_after_conflicts(const FixIssueGraphState& state) {
  // A missing counter counts as 0, the first iteration. With 0 the run goes through search_commits
  // and then on to debug_and_plan by a fixed edge; with 1 it goes there at once. Both roads meet
  // at the same node.
  if (state.ai_iteration_retry_count.value_or(0) > 0) {
    rirorer_workflow_builder_logger().debug("Retry iteration; routing to debug_and_plan.");
    return "debug_and_plan";
  }
  rirorer_workflow_builder_logger().debug("First iteration; routing to search_commits.");
  return "search_commits";
}

std::string route_after_validate_plan(const FixIssueGraphState& state) {
  std::vector<std::string> violations;
  // If either level of the optional is empty the list stays empty, so a state without lint results
  // is treated as a plan that passed.
  if (state.plan_lint_violations && *state.plan_lint_violations) violations = **state.plan_lint_violations;
  const int retry_count = state.plan_lint_retry_count.value_or(0);
  // With a limit of 1, counts 0 and 1 still send the plan back, and 2 lets it through. This router
  // only reads the counter, so the loop ends only if a node on the way raises it or the violations
  // go away.
  if (!violations.empty() && retry_count <= MAX_PLAN_LINT_RETRIES) {
    rirorer_workflow_builder_logger().debug(
        "Plan-lint failed (missing repos: {}); re-planning in-place (attempt {}/{}).", list_text(violations),
        retry_count, MAX_PLAN_LINT_RETRIES);
    return "archive_failed_plan";
  }
  // Violations can remain here only when the count is past the limit, as the branch above returned
  // otherwise. A count of 2 logs "after 1 re-plan attempt(s)", hence the minus one.
  if (!violations.empty()) {
    rirorer_workflow_builder_logger().warning(
        "Plan-lint still failing after {} re-plan attempt(s) (missing repos: {}); proceeding to implement with the "
        "partial plan so the next AI iteration can build on real changes plus the plan-lint history.",
        retry_count - 1, list_text(violations));
  }
  return "implement";
}

// ---- routes of the iteration graph ------------------------------------------------------------

bool has_previous_iteration_requirements(const FixIssueGraphState& state) {
  // Unlike context_of, a missing context is an answer here and not an error: nothing earlier is
  // known, so there is nothing to verify.
  if (!state.rirorer_context || !*state.rirorer_context) return false;
  for (const data::Iteration& iteration : (**state.rirorer_context).user_input_previous_iterations) {
    // One matching iteration is enough to stop the search. An unset updatePrComments counts as no.
    if (!is_blank(iteration.directRequest) || iteration.updatePrComments.value_or(false)) return true;
  }
  return false;
}

std::string IterationRoutes::route_after_conflicts(const FixIssueGraphState& state) const {
  // Test errors are asked first, so they win over a direct request and over review comments. The
  // question throws KeyError when the context is missing.
  if (context_has_test_errors(state)) {
    rirorer_workflow_builder_logger().debug(
        "Errors present; routing to debug_and_plan (covers first run and retries).");
    return "debug_and_plan";
  }
  // When the iteration has both a direct request and review comments, the request goes first;
  // route_after_iteration_mode picks up the comments later. The route passes through
  // search_commits and debug_and_plan before any code is changed.
  if (has_direct_request_) {
    rirorer_workflow_builder_logger().debug("Routing to 'search_commits' for direct request (needs init context).");
    return "search_commits";
  }
  // Reached without test errors or a direct request. The iteration builder makes this graph only
  // if at least one request exists, so what is left is the review comments, with or without
  // earlier work to verify first.
  if (has_previous_iteration_requirements(state)) {
    rirorer_workflow_builder_logger().debug("Routing to 'verify_prior_iteration_work' before PR comments.");
    return "verify_prior_iteration_work";
  }
  rirorer_workflow_builder_logger().debug(
      "Routing to 'run_code_gen_fix_pr_commands' due to updatePrComments being true.");
  return "run_code_gen_fix_pr_commands";
}

std::string IterationRoutes::route_after_debug_and_plan(const FixIssueGraphState& state) const {
  // Test errors lead to validate_plan, since the plan just made is what implement will carry out.
  // Earlier requirements put verify_prior_iteration_work in between, and its own router then
  // continues to validate_plan.
  if (context_has_test_errors(state)) {
    if (has_previous_iteration_requirements(state)) {
      rirorer_workflow_builder_logger().debug(
          "Routing to 'verify_prior_iteration_work' before test-error implementation.");
      return "verify_prior_iteration_work";
    }
    rirorer_workflow_builder_logger().debug("Routing to 'validate_plan' after debug_and_plan (test error fix).");
    return "validate_plan";
  }
  // Without test errors, debug_and_plan is entered by way of the direct request's search_commits
  // step. That is why the rest of this rule does not ask has_direct_request_ again.
  if (has_previous_iteration_requirements(state)) {
    rirorer_workflow_builder_logger().debug("Routing to 'verify_prior_iteration_work' before direct request.");
    return "verify_prior_iteration_work";
  }
  rirorer_workflow_builder_logger().debug("Routing to 'run_code_gen_direct_request' after init context.");
  return "run_code_gen_direct_request";
}

std::string IterationRoutes::route_after_verify_prior_iteration_work(const FixIssueGraphState& state) const {
  // Verification is entered from two places, after the conflict check and after debug_and_plan,
  // and the node does not know which. The rule therefore repeats the same priority: test errors,
  // then direct request, then review comments. For example, no test errors and no direct request
  // gives run_code_gen_fix_pr_commands.
  if (context_has_test_errors(state)) {
    rirorer_workflow_builder_logger().debug(
        "Prior iteration work verified; routing to 'validate_plan' for test-error implementation.");
    return "validate_plan";
  }
  if (has_direct_request_) {
    rirorer_workflow_builder_logger().debug("Prior iteration work verified; routing to 'run_code_gen_direct_request'.");
    return "run_code_gen_direct_request";
  }
  rirorer_workflow_builder_logger().debug("Prior iteration work verified; routing to 'run_code_gen_fix_pr_commands'.");
  return "run_code_gen_fix_pr_commands";
}

// The state is not needed, but the parameter stays so that the method fits the member-pointer type
// the iteration builder's route helper takes.
std::string IterationRoutes::route_after_iteration_mode(const FixIssueGraphState&) const {
  rirorer_workflow_builder_logger().debug("Routing after iteration mode...");
  // Unset and false both go straight to the self review. With true, the run does the direct
  // request, then the comment fixes, then one self review of the result.
  if (should_fix_pr_comments_.value_or(false)) {
    rirorer_workflow_builder_logger().debug(
        "Routing to 'run_code_gen_fix_pr_commands' after direct request due to updatePrComments being true.");
    return "run_code_gen_fix_pr_commands";
  }
  rirorer_workflow_builder_logger().debug("No PR comments to fix after direct request; review changes.");
  return "run_code_gen_self_review";
}

// ---- the builders -------------------------------------------------------------------------------

FixTaskGraph build_rirorer_workflow_graph_baseline_mode(const NodeFactories& nodes,
                                                        const FixTaskMiddlewareFunc& phase_update_middleware_func,
                                                        FixTaskNodeObject prebuild_validation_node) {
  check_arguments(nodes, phase_update_middleware_func);
  const FixTaskMiddlewareFunc& middleware = phase_update_middleware_func;
  rirorer_workflow_builder_logger().debug_ui("Building rirorer workflow for BASELINE mode...");
  graph::StateGraph<FixTaskState> graph;
  // The collector set is fixed here, whereas the iteration graph chooses its own from what was
  // asked.
  add_context_and_planning_nodes(
      graph, nodes, middleware,
      {ContextCollectorKind::APPLICATION_LOG_PATH, ContextCollectorKind::SCREENSHOTS, ContextCollectorKind::GIT_BISECT,
       ContextCollectorKind::JIRA_TICKET});
  graph.add_node("run_code_gen_self_review",
                 recorded(nodes, middleware, "Self Review Changes",
                          named(nodes.agent->self_review(), "run_code_gen_self_review"), "self_review", "self_review"));

  graph.add_edge(graph::START, "collect_context");
  graph.add_edge("collect_context", "detect_context_conflicts");
  // Names the free function, not the IterationRoutes method of the same name; this one looks at
  // the retry counter alone.
  graph.add_conditional_edges("detect_context_conflicts", route_after_conflicts);
  graph.add_edge("search_commits", "debug_and_plan");
  graph.add_edge("debug_and_plan", "validate_plan");
  graph.add_conditional_edges("validate_plan", route_after_validate_plan, kAfterValidatePlan);
  // Closes the loop debug_and_plan, validate_plan, archive_failed_plan. Only
  // route_after_validate_plan can leave it, by returning implement.
  graph.add_edge("archive_failed_plan", "debug_and_plan");
  graph.add_edge("implement", "run_code_gen_self_review");
  // With a null validation node this adds just the edge from self review to END. Otherwise it adds
  // run_prebuild_validation between the two, so validation sees the code after the review.
  chain_step(graph, {.step = prebuild_step(nodes, middleware, std::move(prebuild_validation_node)),
                     .step_id = "run_prebuild_validation",
                     .from_node = "run_code_gen_self_review",
                     .to_node = graph::END});
  return graph.compile();
}

FixTaskGraph build_rirorer_workflow_graph_iteration_mode(const std::optional<data::UserInputs>& user_inputs,
                                                         std::optional<data::RirorerTaskType> task_type,
                                                         const NodeFactories& nodes,
                                                         const FixTaskMiddlewareFunc& phase_update_middleware_func,
                                                         FixTaskNodeObject prebuild_validation_node) {
  check_arguments(nodes, phase_update_middleware_func);
  const FixTaskMiddlewareFunc& middleware = phase_update_middleware_func;
  rirorer_workflow_builder_logger().debug_ui("Building rirorer workflow for ITERATION mode...");
  const data::Iteration iteration = data::get_last_iteration(user_inputs, task_type);
  std::vector<ContextCollectorKind> collectors{ContextCollectorKind::APPLICATION_LOG_PATH,
                                               ContextCollectorKind::SCREENSHOTS};
  // Both requests are read once, while building. Later changes to the state do not alter which
  // roads this graph takes for them.
  const bool has_direct_request = !is_blank(iteration.directRequest);
  const std::optional<bool> should_fix_pr_comments = iteration.updatePrComments;
  // The comments collector is added only when the iteration asks for comment fixes; unset counts
  // as no.
  if (should_fix_pr_comments.value_or(false)) {
    rirorer_workflow_builder_logger().debug_ui("Adding GitHub comments collector for PR comments...");
    collectors.push_back(ContextCollectorKind::GITHUB_COMMENTS);
  }
  rirorer_workflow_builder_logger().debug_ui("Iteration mode: directRequest={}, updatePrComments={}",
                                             core::py_bool_text(has_direct_request),
                                             optional_bool_text(should_fix_pr_comments));
  // Example: a directRequest of two spaces with updatePrComments unset ends up here. The
  // collectors chosen above are dropped, because the baseline builder brings its own list. Moving
  // the validation node is fine, as this path returns at once.
  if (!has_direct_request && !should_fix_pr_comments.value_or(false)) {
    rirorer_workflow_builder_logger().debug_ui(
        "No direct request or PR comments to fix; defaulting to baseline rirorer prompt.");
    return build_rirorer_workflow_graph_baseline_mode(nodes, middleware, std::move(prebuild_validation_node));
  }

  graph::StateGraph<FixTaskState> graph;
  add_context_and_planning_nodes(graph, nodes, middleware, std::move(collectors));
  graph.add_node("run_code_gen_direct_request",
                 recorded(nodes, middleware, "Generate Changes (Direct Request)",
                          named(nodes.agent->direct_request(), "run_code_gen_direct_request"), "direct_request",
                          "direct_request"));
  graph.add_node("verify_prior_iteration_work",
                 recorded(nodes, middleware, "Verify Prior Iteration Work",
                          named(nodes.agent->verify_prior_iteration_work(), "verify_prior_iteration_work"),
                          "verify_prior_iteration_work", "verify_prior_iteration_work"));
  // This step comes from the repo factory and not the agent, yet it goes through the recorder like
  // the other code-changing steps.
  graph.add_node("run_code_gen_fix_pr_commands",
                 recorded(nodes, middleware, "Fix PR Comments",
                          named(nodes.repo->fix_pr_comments(), "run_code_gen_fix_pr_commands"),
                          "fix_pr_comments", "fix_pr_comments"));
  // Keeps the node name of the baseline graph but uses the agent's self_review_with_pr_files step
  // in place of self_review.
  graph.add_node("run_code_gen_self_review",
                 recorded(nodes, middleware, "Self Review Changes",
                          named(nodes.agent->self_review_with_pr_files(), "run_code_gen_self_review"), "self_review",
                          "self_review"));

  const IterationRoutes routes(has_direct_request, should_fix_pr_comments);
  // Turns a rule of IterationRoutes into a callable that takes only the state. Both lambdas
  // capture by value, so each router owns a copy and stays valid after this function returns and
  // its locals are gone.
  auto route = [routes](std::string (IterationRoutes::*rule)(const FixIssueGraphState&) const) {
    return [routes, rule](const FixTaskState& state) { return (routes.*rule)(state); };
  };
  graph.add_edge(graph::START, "collect_context");
  graph.add_edge("collect_context", "detect_context_conflicts");
  graph.add_conditional_edges("detect_context_conflicts", route(&IterationRoutes::route_after_conflicts));
  graph.add_edge("search_commits", "debug_and_plan");
  graph.add_conditional_edges("debug_and_plan", route(&IterationRoutes::route_after_debug_and_plan));
  // The map has to name each of the three results of the rule, as it can be entered for test
  // errors, a direct request or review comments.
  graph.add_conditional_edges("verify_prior_iteration_work",
                              route(&IterationRoutes::route_after_verify_prior_iteration_work),
                              graph::PathMap{{"validate_plan", "validate_plan"},
                                             {"run_code_gen_direct_request", "run_code_gen_direct_request"},
                                             {"run_code_gen_fix_pr_commands", "run_code_gen_fix_pr_commands"}});
  // In this graph validate_plan is reached only through rules that found test errors. A rejected
  // plan goes back to debug_and_plan and so meets route_after_debug_and_plan again.
  graph.add_conditional_edges("validate_plan", route_after_validate_plan, kAfterValidatePlan);
  graph.add_edge("archive_failed_plan", "debug_and_plan");
  graph.add_edge("implement", "run_code_gen_self_review");
  graph.add_conditional_edges("run_code_gen_direct_request", route(&IterationRoutes::route_after_iteration_mode));
  // Comment fixes go on to the self review no matter which road led to them, so all code-changing
  // roads of this graph end in the same review.
  graph.add_edge("run_code_gen_fix_pr_commands", "run_code_gen_self_review");
  chain_step(graph, {.step = prebuild_step(nodes, middleware, std::move(prebuild_validation_node)),
                     .step_id = "run_prebuild_validation",
                     .from_node = "run_code_gen_self_review",
                     .to_node = graph::END});
  return graph.compile();
}

FixTaskGraph build_fix_start_app_errors_workflow_graph(const NodeFactories& nodes,
                                                       const FixTaskMiddlewareFunc& phase_update_middleware_func,
                                                       FixTaskNodeObject prebuild_validation_node) {
  check_arguments(nodes, phase_update_middleware_func);
  const FixTaskMiddlewareFunc& middleware = phase_update_middleware_func;
  rirorer_workflow_builder_logger().debug_ui("Building fix start app reviewer workflow graph...");
  graph::StateGraph<FixTaskState> graph;
  // No phase and no stop check: the context collection is a plain node here.
  graph.add_node("collect_context",
                 named(nodes.fix_issue->collect_context({ContextCollectorKind::APPLICATION_LOG_PATH, ContextCollectorKind::SCREENSHOTS}),
                       "collect_context"));
  graph.add_node("fix_errors", recorded(nodes, middleware, "Fix Start App Errors",
                                        named(nodes.agent->fix_start_app_errors(), "fix_errors"), "start_app_fix",
                                        "start_app_fix"));
  // The two recorder names differ on purpose of the call: the diff is recorded under the phase
  // "start_app_review", with "self_review" as the prompt name. Keep them apart when editing.
  graph.add_node("review_changes", recorded(nodes, middleware, "Review Start App Fixes",
                                            named(nodes.agent->review_start_app_fixes(), "review_changes"),
                                            "start_app_review", "self_review"));
  // A straight line with no routers: there is no planning, no plan check and no way back, so one
  // pass makes the fixes and one reviews them.
  graph.add_edge(graph::START, "collect_context");
  graph.add_edge("collect_context", "fix_errors");
  graph.add_edge("fix_errors", "review_changes");
  // Same optional ending as the other code-changing graphs, but hung on review_changes, the last
  // fixed node here.
  chain_step(graph, {.step = prebuild_step(nodes, middleware, std::move(prebuild_validation_node)),
                     .step_id = "run_prebuild_validation",
                     .from_node = "review_changes",
                     .to_node = graph::END});
  return graph.compile();
}

FixTaskGraph build_rirorer_workflow_graph_documentation_generation(
    const NodeFactories& nodes, const FixTaskMiddlewareFunc& phase_update_middleware_func) {
  check_arguments(nodes, phase_update_middleware_func);
  rirorer_workflow_builder_logger().debug_ui("Building rirorer workflow for Documentation generation...");
  graph::StateGraph<FixTaskState> graph;
  // Wrapped by the middleware alone, without the phase-diff recorder, and no validation step can
  // be attached since the builder takes none.
  graph.add_node("generate_documentation",
                 phase_update_middleware_func("Generate Documentation",
                                              named(nodes.rirorer->generate_documentation(), "generate_documentation")));
  graph.add_edge(graph::START, "generate_documentation");
  graph.add_edge("generate_documentation", graph::END);
  return graph.compile();
}

}  // namespace rirorer::workflow::builder
