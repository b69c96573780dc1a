// The production node factories: the real nodes over the run's
// collaborators; a missing collaborator is a wiring error naming it.
#include "cli/production_node_factories.hpp"
#include "cli/run_http_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "testing/fakes/services/quorvelta/api/fake_quorvelta_api_service.hpp"
#include "testing/fakes/services/quorvelta/cli/fake_quorvelta_cli_service.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/log_capture.hpp"
#include "testing/workflow/builder/graph_test_support.hpp"
#include "testing/workflow/git_repo_fixture.hpp"
#include "testing/workflow/side_effect_node.hpp"
#include "testing/workflow/task_setup/assembly_fixture.hpp"
#include "workflow/builder/create_pull_request/create_pull_request_workflow_builder.hpp"
#include "workflow/builder/fix_task_workflow_builder.hpp"
#include "workflow/builder/rirorer/rirorer_workflow_builder.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/customer_project_manager/customer_repository_spec.hpp"
#include "workflow/middleware/execution_exceptions.hpp"
#include "workflow/node_action/agent/agent_steps.hpp"
#include "workflow/node_action/core/access_new_feature_node.hpp"
#include "workflow/node_action/core/collect_execution_result_node.hpp"
#include "workflow/node_action/core/run_testcases_by_uuid_node.hpp"
#include "workflow/node_action/core/start_app_node.hpp"
#include "workflow/node_action/fix_issue/archive_failed_plan_node.hpp"
#include "workflow/node_action/fix_issue/debug_and_plan_node.hpp"
#include "workflow/node_action/fix_issue/search_commits_node.hpp"
#include "workflow/node_action/fix_issue/validate_plan_node.hpp"
#include "workflow/node_action/agent/default_agent_node_factory.hpp"
#include "workflow/node_action/core/default_core_node_factory.hpp"
#include "workflow/node_action/fix_issue/default_fix_issue_node_factory.hpp"
#include "workflow/node_action/repo/default_repo_node_factory.hpp"
#include "workflow/node_action/rirorer/default_rirorer_node_factory.hpp"
#include "workflow/task_setup/default_route_questions.hpp"
#include "workflow/node_action/repo/collect_reply_comments_node.hpp"
#include "workflow/node_action/repo/detect_run_instructions_node.hpp"
#include "workflow/node_action/repo/fix_pr_comments_node.hpp"
#include "workflow/node_action/repo/generate_docker_compose_from_docs_node.hpp"
#include "workflow/node_action/repo/scaffold_app_and_docker_node.hpp"
#include "workflow/node_action/rirorer/generate_documentation_node.hpp"
#include "workflow/node_action/serves_graph_node.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/prompts/test_authoring_guidance.hpp"
#include "workflow/task_setup/repo_manager_resolver.hpp"
#include "testing/workflow/task_setup/fake_dev_container_road.hpp"
#include "workflow/validation/build_code_validation_setup.hpp"
#include "workflow/task_setup/workflow_builder.hpp"

namespace rirorer::cli {
namespace {

using workflow::CodeValidationStrategy;
using workflow::FixTaskGraph;
using workflow::FixTaskNodeObject;
using workflow::FixTaskState;
using workflow::builder::FixTaskMiddlewareFunc;
using workflow::builder::NodeFactories;
using workflow::node_action::TaskCollaborators;
using Names = std::vector<std::string>;

// The projects of a mock run over the repository "o/web" of `ws`, whose
// managers answer without touching git.
std::shared_ptr<workflow::customer_project_manager::CustomerProjectsManager> mock_run_projects(
    workflow::task_setup::Workspace& ws) {
  // The one spec goes in twice, inside the repository list and again as the argument after it, so
  // both places name the same repository.
  auto web = ws.repository("o/web", "web");
  const workflow::customer_project_manager::TaskWorkspaceSpec workspace(ws.dir.str(), {web}, web,
                                                                        workflow::task_setup::mock_repo_manager_resolver(cli::run_http_client()));
  return workflow::task_setup::build_customer_projects_manager(
      workspace, workflow::StartupAppStrategy::USING_DOCKER_COMPOSE, nullptr, nullptr, nullptr, run_http_client());
}

// Every collaborator of a run over a mock workspace in `ws`, the services
// shared fakes.
TaskCollaborators mock_run_collaborators(workflow::task_setup::Workspace& ws) {
  // Fields not named here keep their defaults. `test_authoring_guidance` is one of them, so nodes
  // built from this set get no explicit guidance. Each call makes fresh fakes, so two runs share
  // no recorded calls.
  return {.customer_projects_manager = mock_run_projects(ws),
          .rirorer_agent = std::make_shared<::rirorer::testing::FakeRirorerAgent>(),
          .path_manager = std::make_shared<const workflow::PathManager>(ws.dir.str(), ""),
          .quorvelta_api_service = std::make_shared<::rirorer::testing::FakeQuorveltaApiService>(),
          .quorvelta_cli_service = std::make_shared<::rirorer::testing::FakeQuorveltaCliService>(),
          .http_client = run_http_client()};
}

// A node built without a collaborator it needs is refused while the graphs
// are assembled, with the node and the missing field named; a node that
// needs none is built all the same.
TEST(ProductionNodeFactories, AMissingCollaboratorIsAWiringErrorNamingIt) {
  // Each row gives a factory just enough collaborators to get past the checks that come before the
  // one under test, because a refusal names one field at a time. `enable_https` with
  // `projects_only` is stopped at quorvelta_api_service; `run_test_cases_by_uuid` with `api_only`,
  // which has that service, gets as far as quorvelta_cli_service.
  workflow::task_setup::Workspace ws;
  const TaskCollaborators none;
  TaskCollaborators projects_only{.customer_projects_manager = mock_run_projects(ws)};
  // A copy, so adding the API service below leaves `projects_only` without one. The rows that use
  // `projects_only` depend on that.
  TaskCollaborators api_only = projects_only;
  api_only.quorvelta_api_service = std::make_shared<::rirorer::testing::FakeQuorveltaApiService>();
  using namespace workflow::node_action;
  // `build` is a callable so that nothing is constructed while the table is filled: the exception
  // has to come up inside the loop's try block. The lambdas hold the collaborator sets by
  // reference, which is fine as long as the table stays in this scope with them.
  const struct {
    const char* name;
    std::function<FixTaskNodeObject()> build;
    std::string error;
  } cases[] = {
      {"init_repos_state", [&] { return DefaultRepoNodeFactory(projects_only).init_repos_state(); },
       "InitReposStateNode needs TaskCollaborators.path_manager"},
      {"clone_repository", [&] { return DefaultRepoNodeFactory(none).clone_repository(nullptr); },
       "CloneRepositoryNode needs TaskCollaborators.customer_projects_manager"},
      {"clone_repository without config",
       [&] { return DefaultRepoNodeFactory(projects_only).clone_repository(nullptr); },
       "CloneRepositoryNode needs the workflow config"},
      {"rebase_onto_main", [&] { return DefaultRepoNodeFactory(projects_only).rebase_onto_main(); },
       "RebaseOntoMainNode needs TaskCollaborators.rirorer_agent"},
      {"detect_run_instructions", [&] { return DefaultRepoNodeFactory(none).detect_run_instructions(); },
       "DetectRunInstructionsNode needs TaskCollaborators.customer_projects_manager"},
      {"collect_reply_comments", [&] { return DefaultRepoNodeFactory(none).collect_reply_comments(); },
       "CollectReplyCommentsNode needs TaskCollaborators.path_manager"},
      {"start_app", [&] { return DefaultCoreNodeFactory(none).start_app(false); },
       "StartAppNode needs TaskCollaborators.customer_projects_manager"},
      {"enable_https", [&] { return DefaultCoreNodeFactory(projects_only).enable_https(); },
       "EnableHttpsNode needs TaskCollaborators.quorvelta_api_service"},
      {"run_test_cases_by_uuid", [&] { return DefaultCoreNodeFactory(api_only).run_test_cases_by_uuid(false); },
       "RunTestCasesByUuidNode needs TaskCollaborators.quorvelta_cli_service"},
      {"detect_context_conflicts", [&] { return DefaultFixIssueNodeFactory(projects_only).detect_context_conflicts(); },
       "ContextConflictDetectionNode needs TaskCollaborators.rirorer_agent"},
      {"validate_plan", [&] { return DefaultFixIssueNodeFactory(none).validate_plan(); },
       "ValidatePlanNode needs TaskCollaborators.customer_projects_manager"},
      {"implement", [&] { return DefaultAgentNodeFactory(none).implement(); },
       "implement_step needs TaskCollaborators.customer_projects_manager"},
      {"record_phase_diff",
       [&] {
         // This call gives back a wrapped step and not a node object, so its result is dropped.
         // The null node is never reached: the refusal must come when the step is wrapped, not
         // when it is first run. The empty object returned after it only satisfies the type of
         // `build`.
         DefaultAgentNodeFactory(none).record_phase_diff(nullptr, "self_review", "self_review");
         return FixTaskNodeObject();
       },
       "wrap_with_phase_diff_recorder needs TaskCollaborators.customer_projects_manager"},
      {"generate_documentation", [&] { return DefaultRirorerNodeFactory(none).generate_documentation(); },
       "GenerateDocumentationNode needs TaskCollaborators.rirorer_agent"},
      {"route questions",
       [&] {
         // Built directly, since this object is not a node and has no factory method in this
         // table. Its constructor has to do the checking, and with the projects manager present
         // the next field it asks for is path_manager.
         workflow::task_setup::DefaultRouteQuestions questions(projects_only);
         return FixTaskNodeObject();
       },
       "DefaultRouteQuestions needs TaskCollaborators.path_manager"},
  };
  // A row that does not throw, or throws with another text, is recorded as a failure and the loop
  // goes on, so one run shows every wrong row. An exception of another type is not caught here and
  // ends the test.
  for (const auto& c : cases) {
    try {
      c.build();
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const core::InvalidValueError& e) {
      // The whole message is compared, so a correct field name under a wrong node name still
      // fails.
      EXPECT_EQ(std::string(e.what()), c.error) << c.name;
    }
  }
  // With nothing at all the wiring refuses as a whole, before a single node is asked for. A
  // projects manager and a path manager are enough to get past this point, as the route-questions
  // test below relies on.
  EXPECT_THROW(production_node_factories(none), core::InvalidValueError);

  // Constructing a factory over an empty set is allowed; the checks belong to the methods that
  // build nodes. The cast gives null for any other class, so these lines check the concrete type
  // as well as that a node came back.
  DefaultCoreNodeFactory core(none);
  EXPECT_TRUE(std::dynamic_pointer_cast<CollectExecutionResultNode>(core.collect_execution_result()));
  EXPECT_TRUE(std::dynamic_pointer_cast<AccessNewFeatureNode>(core.access_new_feature()));
  // The KeyError is about the counter's name. An InvalidValueError here would mean that the lookup
  // had turned into a collaborator check.
  EXPECT_THROW(core.retry_counter_manager("no_such_counter", std::nullopt), core::KeyError);
}

// The graphs of a task as the production wiring makes them over every
// collaborator of a mock run: the production nodes, and the optional steps
// of the strategy's code-validation set-up (its manager a shared fake).
FixTaskGraph production_graph(CodeValidationStrategy strategy, const FixTaskMiddlewareFunc& middleware) {
  // The workspace lives only until this function returns. The callers read what the middleware
  // recorded during assembly and do not run the returned graph.
  workflow::task_setup::Workspace ws;
  const TaskCollaborators collaborators = mock_run_collaborators(ws);
  // The set-up is needed twice below: its `workflow_steps` makes the prebuild node and is also
  // handed to the fix-task builder. It therefore has to exist before either graph is assembled.
  // Both uses must come from the same set-up, or the graphs would follow different strategies.
  const workflow::task_setup::CodeValidationSetup setup = workflow::task_setup::build_code_validation_setup(
      strategy, *ws.make({ws.repository("o/web", "web")}, 0), workflow::task_setup::unrecorded_fake_managers(),
      workflow::task_setup::unrecorded_fake_servers());
  NodeFactories nodes = production_node_factories(collaborators);
  // One node object goes into both rirorer graphs below. It gets the same agent and projects
  // manager as the factories, so the validation works on the same run as the other nodes.
  FixTaskNodeObject prebuild = setup.workflow_steps->prebuild_validation_node(collaborators.rirorer_agent,
                                                                             collaborators.customer_projects_manager);
  // Filled by position: the baseline graph first, then the one that fixes start-up errors. Braced
  // initialisers are evaluated left to right, so the middleware also sees the baseline graph's
  // wraps first.
  workflow::builder::RirorerWorkflows workflows{
      workflow::builder::build_rirorer_workflow_graph_baseline_mode(nodes, middleware, prebuild),
      workflow::builder::build_fix_start_app_errors_workflow_graph(nodes, middleware, prebuild)};
  // The pull-request graph is whole in this worker; the run never reaches it here.
  auto unwrapped = [](const std::string&, workflow::middleware::NodeOrAction<workflow::state::GitPRState> node) {
    // Stands in for the recording middleware in the pull-request graph: the phase name is ignored
    // and nothing is recorded, so that graph adds no entries to the caller's `wraps`. The node is
    // moved into the lambda because the returned function outlives this call.
    return workflow::middleware::NodeFn<workflow::state::GitPRState>(
        [node = std::move(node)](const workflow::state::GitPRState& state) {
          // Alternative 0 is a pointer to a node object and is run through `invoke`; alternative 1
          // is a plain callable. `get_if` gives null when the other alternative is held, so the
          // fall-through to `get<1>` is only taken for a callable.
          if (const auto* object = std::get_if<0>(&node)) return (*object)->invoke(state);
          return std::get<1>(node)(state);
        });
  };
  workflow::builder::FixTaskWorkflowGraphBuilder builder(
      nodes, workflows, workflow::builder::build_git_create_pull_request_workflow(nodes, unwrapped),
      middleware, std::make_shared<const workflow::WorkflowConfig>(), setup.workflow_steps);
  return builder.build_workflow();
}

// Assembly alone is enough for this test: the middleware notes a wrap when a graph asks it to wrap
// a node, whereas its `phases` fill only when a wrapped node runs. Each strategy gets a recorder
// of its own, so the dev-container wraps cannot show up in the static-analysis check.
TEST(ProductionGraph, TheStrategyShapesTheSetupAndTheRirorerGraph) {
  workflow::builder::testing::RecordingMiddleware dev_mw;
  production_graph(CodeValidationStrategy::DEV_CONTAINER, dev_mw.func());
  Names dev_phases;
  for (const auto& wrap : dev_mw.wraps) dev_phases.push_back(wrap.phase);
  // Exact counts, so that a step wired in twice fails just as one left out does.
  EXPECT_EQ(std::count(dev_phases.begin(), dev_phases.end(), "Activate DevContainer"), 1);
  // Two wraps are expected for a single prebuild node, which `production_graph` hands to both
  // rirorer graphs.
  EXPECT_EQ(std::count(dev_phases.begin(), dev_phases.end(), "Pre-Build Validation"), 2);

  workflow::builder::testing::RecordingMiddleware static_mw;
  production_graph(CodeValidationStrategy::STATIC_ANALYSIS, static_mw.func());
  // The static-analysis set-up must leave both optional steps out entirely, not wrap them as steps
  // that do nothing.
  for (const auto& wrap : static_mw.wraps) {
    EXPECT_NE(wrap.phase, "Activate DevContainer");
    EXPECT_NE(wrap.phase, "Pre-Build Validation");
  }
}

}  // namespace
}  // namespace rirorer::cli

namespace rirorer::cli {
namespace {

// The debug-and-plan prompt carries the guidance the set-up chose, which
// reaches the factories with the collaborators; without one, the manual one.
TEST(ProductionNodeFactories, TheDebugAndPlanPromptCarriesTheCollaboratorsGuidance) {
  // The load has to come before the two sections are read, since it fills the global guidance
  // objects that the references below point into.
  workflow::prompts::load_test_authoring_guidance();
  const std::string& dev = workflow::prompts::DEVCONTAINER_TEST_AUTHORING.planning_section;
  const std::string& manual = workflow::prompts::MANUAL_TEST_AUTHORING.planning_section;
  // The searches further down depend on these two conditions. An empty text is found in every
  // string, and two equal texts would always be found together, while the test expects exactly one
  // of them in each prompt.
  ASSERT_FALSE(dev.empty());
  ASSERT_NE(dev, manual);
  // Each pass makes a new workspace and a new agent, so the call count of one below holds for both
  // passes.
  for (const bool dev_container : {true, false}) {
    workflow::task_setup::Workspace ws;
    auto agent = std::make_shared<::rirorer::testing::FakeRirorerAgent>();
    workflow::node_action::TaskCollaborators collaborators{
        .customer_projects_manager = mock_run_projects(ws),
        .rirorer_agent = agent,
        .path_manager = std::make_shared<const workflow::PathManager>(ws.dir.str(), "")};
    // The aliasing constructor with an empty owner gives a pointer that is not null but owns
    // nothing. The guidance is a global object, so it must not be deleted when the last copy goes
    // away. In the second pass the field keeps its default, which is the case that falls back to
    // the manual guidance.
    if (dev_container)
      collaborators.test_authoring_guidance = std::shared_ptr<const workflow::prompts::TestAuthoringGuidance>(
          std::shared_ptr<const void>(), &workflow::prompts::DEVCONTAINER_TEST_AUTHORING);
    NodeFactories nodes = production_node_factories(collaborators);
    // Only the prompt handed to the agent matters here, so the node runs on a default state and
    // its result is ignored.
    nodes.fix_issue->debug_and_plan()->invoke(FixTaskState{});
    // A fatal check, because the next line indexes the first call.
    ASSERT_EQ(agent->calls.size(), 1u);
    const std::string& prompt = agent->calls[0].prompt.content;
    // Both texts are checked in each pass. With `dev_container` true the first search must succeed
    // and the second fail; with false it is the other way round. A prompt carrying both sections
    // fails in either pass.
    EXPECT_EQ(prompt.find(dev) != std::string::npos, dev_container);
    EXPECT_EQ(prompt.find(manual) != std::string::npos, !dev_container);
  }
}

// With the task's projects the two route questions reach its repositories:
// here the managers of a mock run, which answer without touching git.
TEST(ProductionNodeFactories, RouteQuestionsAnswerThroughTheProjectsManager) {
  workflow::task_setup::Workspace ws;
  auto projects = mock_run_projects(ws);
  // No agent and no services are given. Nodes that need them would be refused when asked for, but
  // the route questions need only these two collaborators.
  NodeFactories nodes = production_node_factories(
      {.customer_projects_manager = projects,
       .path_manager = std::make_shared<const workflow::PathManager>(ws.dir.str(), "")});
  ::rirorer::testing::LogCapture log("rirorer.workflow.repo_manager");
  // The repository is asked for as "web", the second argument given to `ws.repository`.
  EXPECT_FALSE(nodes.questions->has_new_commits_on_target("web"));
  // The logged line shows that the question reached the mock manager, which a plain `false` would
  // not. It is compared before the next question is asked, so only the first question's messages
  // count.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"[MOCK] Skipping has new commits on target check"});
  EXPECT_FALSE(nodes.questions->has_start_errors());
  // An unknown repository throws. Answering `false` would look the same as a repository with
  // nothing new.
  EXPECT_THROW(nodes.questions->has_new_commits_on_target("o/none"), core::KeyError);
}

// With the task's projects, its coding agent and its run folders, the
// planning nodes and the agent's steps are the real ones; the review-comment
// fix is not in this worker yet.
TEST(ProductionNodeFactories, ThePlanningNodesAndAgentStepsAreRealWithTheTasksCollaborators) {
  workflow::task_setup::Workspace ws;
  auto web = ws.repository("o/web", "web");
  const workflow::customer_project_manager::TaskWorkspaceSpec workspace(ws.dir.str(), {web}, web,
                                                                        workflow::task_setup::mock_repo_manager_resolver(cli::run_http_client()));
  // The quorvelta services are left out, which shows that none of the nodes built below needs
  // them.
  NodeFactories nodes = production_node_factories(
      {.customer_projects_manager = workflow::task_setup::build_customer_projects_manager(
           workspace, workflow::StartupAppStrategy::USING_DOCKER_COMPOSE, nullptr, nullptr, nullptr, run_http_client()),
       .rirorer_agent = std::make_shared<::rirorer::testing::FakeRirorerAgent>(),
       .path_manager = std::make_shared<const workflow::PathManager>(ws.dir.str(), ""),
       .http_client = run_http_client()});
  // These references point into objects held by `nodes`, which therefore has to stay alive until
  // the end of the test.
  workflow::node_action::FixIssueNodeFactory& coding = *nodes.fix_issue;
  workflow::node_action::AgentNodeFactory& agent = *nodes.agent;
  EXPECT_TRUE(std::dynamic_pointer_cast<workflow::node_action::SearchCommitsNode>(coding.search_commits()));
  EXPECT_TRUE(std::dynamic_pointer_cast<workflow::node_action::DebugAndPlanNode>(coding.debug_and_plan()));
  EXPECT_TRUE(std::dynamic_pointer_cast<workflow::node_action::ValidatePlanNode>(coding.validate_plan()));
  EXPECT_TRUE(std::dynamic_pointer_cast<workflow::node_action::ArchiveFailedPlanNode>(coding.archive_failed_plan()));
  // All seven steps share the class AgentStepNode, so the cast tells a real agent step from a
  // placeholder but does not tell one step from another.
  for (const FixTaskNodeObject& step :
       {agent.implement(), agent.self_review(), agent.self_review_with_pr_files(), agent.direct_request(),
        agent.verify_prior_iteration_work(), agent.fix_start_app_errors(), agent.review_start_app_fixes()}) {
    EXPECT_TRUE(std::dynamic_pointer_cast<workflow::node_action::AgentStepNode>(step));
  }
  EXPECT_TRUE(std::dynamic_pointer_cast<workflow::node_action::FixPrCommentsNode>(nodes.repo->fix_pr_comments()));
  EXPECT_TRUE(std::dynamic_pointer_cast<workflow::node_action::DetectRunInstructionsNode>(
      nodes.repo->detect_run_instructions()));
  EXPECT_TRUE(std::dynamic_pointer_cast<workflow::node_action::GenerateDockerComposeFromDocsNode>(
      nodes.repo->generate_docker_compose_from_docs()));
  EXPECT_TRUE(std::dynamic_pointer_cast<workflow::node_action::ScaffoldAppAndDockerNode>(
      nodes.repo->scaffold_app_and_docker()));
}

}  // namespace
}  // namespace rirorer::cli

namespace rirorer::cli {
namespace {

// With the task's projects the code-changing steps are recorded in the work
// directory's progress log, the drift question reads back (through the
// run's PathManager) what a later step undid of the review-comment fixes,
// and the reconcile step runs only for an iteration with such reverts.
TEST(ProductionNodeFactories, RecordCodeChangingStepsInTheWorkFolder) {
  ::rirorer::testing::GitRepoFixture repos;
  // A real git clone, unlike the mock workspaces above, because the recorder has to see actual
  // changes to files between the start and the end of a step.
  const std::string clone = repos.clone("work/app");
  data::RepositoryIntegration integration;
  integration.repo_name = "team/app";
  integration.main_branch = "main";
  auto repository = std::make_shared<const workflow::customer_project_manager::CustomerRepositorySpec>(
      integration, clone, (repos.dir().path() / "work/logs/app").string(), std::nullopt, true, true);
  // The clone lies inside this directory. The same path goes to the workspace, to the PathManager
  // and to the progress-log reader below; if they differed, the steps would be logged in one place
  // and looked up in another.
  const std::string workdir = (repos.dir().path() / "work").string();
  const workflow::customer_project_manager::TaskWorkspaceSpec workspace(workdir, {repository}, repository,
                                                                        workflow::task_setup::mock_repo_manager_resolver(cli::run_http_client()));
  auto projects = workflow::task_setup::build_customer_projects_manager(
      workspace, workflow::StartupAppStrategy::USING_SH_STARTUP_SCRIPT, nullptr, nullptr, nullptr, run_http_client());
  // Kept in a variable of its own so that the calls can be checked at the end, after the factories
  // have taken their share of it.
  auto agent = std::make_shared<::rirorer::testing::FakeRirorerAgent>();
  NodeFactories nodes = production_node_factories(
      {.customer_projects_manager = projects,
       .rirorer_agent = agent,
       .path_manager = std::make_shared<workflow::PathManager>(workdir, workdir + "/run.log"),
       .http_client = run_http_client()});

  // `record_phase_diff` returns a callable, which is run at once on a default state. The step's
  // only effect is to write "v2" into README.md, which becomes the review-comment change that a
  // later step can undo.
  nodes.agent->record_phase_diff(std::make_shared<::rirorer::testing::SideEffectNode>([&] { repos.dir().write("work/app/README.md", "v2\n"); }),
                                  "fix_pr_comments", "fix_pr_comments")(FixTaskState{});
  // Has to run second: it replaces the "v2" line with "hello", so the change from fix_pr_comments
  // is gone and self_review is the phase to blame. In the opposite order there would be no earlier
  // fix to revert.
  nodes.agent->record_phase_diff(std::make_shared<::rirorer::testing::SideEffectNode>([&] { repos.dir().write("work/app/README.md", "hello\n"); }),
                                  "self_review", "self_review")(FixTaskState{});

  // Read straight from disk, so the log itself is checked and not only the answer that the drift
  // question draws from it.
  const auto entries = workflow::context::read_progress_entries(workflow::context::get_pelverin_dir(workdir));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["phase"], "fix_pr_comments");
  EXPECT_EQ(entries[0]["files_modified"][0]["direction"], "added");
  // The argument is the iteration. Both steps ran on a default state, so their records belong to
  // iteration 0; iteration 1 has none, as the last of these checks shows.
  const std::vector<core::Json> drift = nodes.questions->read_fix_pr_comments_drift_records(0);
  ASSERT_EQ(drift.size(), 1u);
  // The record holds the file's full path in the clone, the same form that the agent's prompt is
  // checked for below.
  EXPECT_EQ(drift[0]["path"], clone + "/README.md");
  EXPECT_EQ(drift[0]["reverted_in_phase"], "self_review");
  EXPECT_TRUE(nodes.questions->read_fix_pr_comments_drift_records(1).empty());

  // The fix-task graph's reconcile step: no phase at all for an iteration
  // without such reverts, the real node with the agent for the one with.
  workflow::builder::testing::RecordingMiddleware mw;
  // The middleware wraps the node first and the skip goes around the result. The drift check thus
  // runs before the middleware is entered, and a skipped iteration leaves no phase behind.
  const workflow::FixTaskNodeFn reconcile = workflow::builder::make_reconcile_pr_replies_against_drift_with_skip(
      nodes.questions, mw.func()("Reconcile PR Replies Against Drift", nodes.repo->reconcile_pr_replies_against_drift()));
  // Iteration 1 has no drift records, so neither the middleware nor the agent may be reached.
  FixTaskState later_iteration;
  later_iteration.ai_iteration_retry_count = 1;
  EXPECT_EQ(reconcile(later_iteration), FixTaskState{});
  EXPECT_TRUE(mw.phases.empty());
  EXPECT_TRUE(agent->calls.empty());
  // A default state means iteration 0, which has the one revert. The returned state is empty here
  // just as it was for the skipped iteration, so it is the recorded phase and the agent's call
  // that tell the two apart.
  EXPECT_EQ(reconcile(FixTaskState{}), FixTaskState{});
  EXPECT_EQ(mw.phases, Names{"Reconcile PR Replies Against Drift"});
  // The count covers the whole test, so it also shows that the two recorded steps did not call the
  // agent.
  ASSERT_EQ(agent->calls.size(), 1u);
  EXPECT_EQ(agent->calls[0].prompt.name, "RECONCILE_PR_REPLIES_AGAINST_DRIFT_PROMPT");
  // The path comes from the drift record, so finding it shows that the node read the log and
  // passed on what it found.
  EXPECT_NE(agent->calls[0].prompt.content.find("`" + clone + "/README.md`"), std::string::npos);
  EXPECT_TRUE(std::dynamic_pointer_cast<workflow::node_action::FixPrCommentsNode>(nodes.repo->fix_pr_comments()));
  EXPECT_TRUE(
      std::dynamic_pointer_cast<workflow::node_action::CollectReplyCommentsNode>(nodes.repo->collect_reply_comments()));
}

}  // namespace
}  // namespace rirorer::cli

namespace rirorer::cli {
namespace {

// The application and test nodes are the real ones over the task's
// projects and services (what they need without them: the wiring-error
// table above).
TEST(ProductionNodeFactories, GiveTheApplicationAndTestNodes) {
  workflow::task_setup::Workspace ws;
  // The full set is needed, because `run_test_cases_by_uuid` asks for both quorvelta services and
  // `generate_documentation` for the agent.
  NodeFactories with = production_node_factories(mock_run_collaborators(ws));
  EXPECT_TRUE(std::dynamic_pointer_cast<workflow::node_action::StartAppNode>(with.core->start_app(false)));
  EXPECT_TRUE(std::dynamic_pointer_cast<workflow::node_action::RunTestCasesByUuidNode>(
      with.core->run_test_cases_by_uuid(true)));
  EXPECT_TRUE(std::dynamic_pointer_cast<workflow::node_action::GenerateDocumentationNode>(
      with.rirorer->generate_documentation()));
}

}  // namespace
}  // namespace rirorer::cli
