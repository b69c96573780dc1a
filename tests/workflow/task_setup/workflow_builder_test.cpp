#include "workflow/task_setup/workflow_builder.hpp"

#include <algorithm>
#include <filesystem>
#include <ostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/git/git_service_local.hpp"
#include "services/git/provider/container_switchable_git_service_provider.hpp"
#include "support/core/errors.hpp"
#include "testing/fakes/services/quorvelta/api/fake_quorvelta_api_service.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/middleware/execution_exceptions.hpp"
#include "workflow/repo_manager.hpp"
#include "testing/log_capture.hpp"
#include "utils/constants.hpp"
#include "workflow/task_setup/task_state_builder.hpp"
#include "testing/workflow/builder/scripted_node_factories.hpp"
#include "testing/workflow/task_setup/assembly_fixture.hpp"
#include "testing/workflow/task_setup/fake_dev_container_road.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "workflow/builder/agent/agent_workflow_resolver.hpp"
#include "workflow/path_manager.hpp"
#include "support/http/curl_http_client.hpp"
#include "services/claudecode/agent_tools_provider.hpp"
#include "workflow/validation/code_validation_tools.hpp"
#include "testing/workflow/builder/graph_test_support.hpp"
#include "workflow/customer_project_manager/commit_phase.hpp"
#include "workflow/prompts/test_authoring_guidance.hpp"

namespace rirorer::workflow::task_setup {
namespace {

namespace fs = std::filesystem;
using builder::RirorerStartPoint;
using customer_project_manager::CustomerRepositorySpec;
using data::CommitStrategy;
using data::RirorerTaskType;
using state::ExecutionMode;
using rirorer::testing::LogCapture;

data::Iteration iteration(std::string direct_request, bool update_pr_comments = false) {
  return data::Iteration{.updatePrComments = update_pr_comments, .directRequest = std::move(direct_request)};
}

struct PlanCase {
  std::string name;
  RirorerTaskType type;
  std::optional<std::vector<data::Iteration>> iterations;
  bool with_pull_request;
  std::optional<std::string> commit_produce_strategy;  // "-" : no settings at all
  FixTaskWorkflowPlan plan;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

data::RirorerTask task_for(const PlanCase& c) {
  data::RirorerTask task;
  task.id = "T-9";
  task.type = c.type;
  if (c.iterations) {
    task.userInputs = data::UserInputs{};
    task.userInputs->iterations = c.iterations;
  }
  if (c.with_pull_request) {
    task.result = data::Result{};
    task.result->pullRequests = std::vector<data::PullRequest>{{.url = "https://gh/o/app/pull/4", .repo_name = "app"}};
  }
  if (c.commit_produce_strategy != "-") {
    task.settings = data::Settings{};
    task.settings->commitProduceStrategy = c.commit_produce_strategy;
  }
  return task;
}

class PlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, DecidesModeStartPointAndStrategies) {
  EXPECT_EQ(plan_fix_task_workflow(task_for(GetParam())), GetParam().plan);
}

constexpr auto BASELINE = ExecutionMode::BASELINE;
constexpr auto ITERATION = ExecutionMode::ITERATION;
constexpr auto RIRORER_FIRST = RirorerStartPoint::START_WITH_RIRORER;
constexpr auto TESTS_FIRST = RirorerStartPoint::START_WITH_TESTS;
constexpr auto NEW_PR = PullRequestStrategy::CREATE_PULL_REQUEST;
constexpr auto PUSH = PullRequestStrategy::PUSH_BRANCH_ONLY;

INSTANTIATE_TEST_SUITE_P(
    Table, PlanTest,
    ::testing::Values(
        PlanCase{"baseline_fix", RirorerTaskType::FIX, std::nullopt, false, "-",
                 {BASELINE, RIRORER_FIRST, CommitStrategy::CREATE_NEW, NEW_PR, RirorerGraphKind::BASELINE}},
        PlanCase{"baseline_documentation", RirorerTaskType::DOCUMENTATION, std::nullopt, false, "",
                 {BASELINE, RIRORER_FIRST, CommitStrategy::CREATE_NEW, NEW_PR, RirorerGraphKind::DOCUMENTATION}},
        PlanCase{"fix_with_pull_request_only_retests", RirorerTaskType::FIX, std::nullopt, true, "-",
                 {ITERATION, TESTS_FIRST, CommitStrategy::AMEND, PUSH, RirorerGraphKind::ITERATION}},
        PlanCase{"pull_request_task_fixes_comments", RirorerTaskType::PULL_REQUEST, std::nullopt, true, "-",
                 {ITERATION, RIRORER_FIRST, CommitStrategy::AMEND, PUSH, RirorerGraphKind::ITERATION}},
        PlanCase{"blank_direct_request_retests", RirorerTaskType::FEATURE, std::vector{iteration("   ")}, false, "",
                 {ITERATION, TESTS_FIRST, CommitStrategy::AMEND, PUSH, RirorerGraphKind::ITERATION}},
        PlanCase{"direct_request_codes", RirorerTaskType::FEATURE, std::vector{iteration("make it red")}, false,
                 "NEW_COMMIT_ON_EVERY_CHANGE_REQUEST",
                 {ITERATION, RIRORER_FIRST, CommitStrategy::CREATE_NEW, PUSH, RirorerGraphKind::ITERATION}},
        PlanCase{"comment_update_codes", RirorerTaskType::FIX, std::vector{iteration("", true)}, false,
                 "ALL_CHANGES_IN_ONE_COMMIT",
                 {ITERATION, RIRORER_FIRST, CommitStrategy::AMEND, PUSH, RirorerGraphKind::ITERATION}},
        PlanCase{"documentation_iteration", RirorerTaskType::DOCUMENTATION, std::vector{iteration("")}, false, "-",
                 {ITERATION, RIRORER_FIRST, CommitStrategy::AMEND, PUSH, RirorerGraphKind::ITERATION}},
        PlanCase{"unknown_commit_strategy_amends", RirorerTaskType::FIX, std::vector{iteration("x")}, false, "SQUASH",
                 {ITERATION, RIRORER_FIRST, CommitStrategy::AMEND, PUSH, RirorerGraphKind::ITERATION}}),
    [](const auto& info) { return info.param.name; });

// ---- assembly ----

TEST(CustomerProjects, OneProjectPerRepositoryInOrderWithTheRunnerFoundByName) {
  Workspace ws;
  auto workspace = ws.make({ws.repository("o/web", "web"), ws.repository("o/api", "api"), ws.repository("o/api", "api2")}, 2);
  bool hook_called = false;
  LogCapture log("rirorer.workflow.task_setup", logging::TRACE);
  const auto manager = build_customer_projects_manager(
      *workspace, StartupAppStrategy::USING_SH_STARTUP_SCRIPT, [&] { hook_called = true; }, nullptr, nullptr,
      std::make_shared<http::CurlHttpClient>());

  ASSERT_EQ(manager->projects.size(), 3u);
  EXPECT_EQ(manager->projects[0]->project_path(), (ws.dir.path() / "web").string());
  EXPECT_EQ(manager->projects[0]->formatted_repo_name(), "web");
  // The first project named like the runner, though the spec's runner is the third.
  EXPECT_EQ(manager->runner_project(), manager->projects[1]);
  EXPECT_EQ(manager->get_workdir(), ws.dir.str());
  EXPECT_EQ(ws.resolver_calls, (std::vector<std::pair<std::string, std::string>>{
                                   {(ws.dir.path() / "web").string(), "o/web"},
                                   {(ws.dir.path() / "api").string(), "o/api"},
                                   {(ws.dir.path() / "api2").string(), "o/api"}}));
  for (const char* folder : {"web", "api", "api2"}) EXPECT_TRUE(fs::is_directory(ws.dir.path() / "logs" / folder));
  EXPECT_FALSE(hook_called);
  // The hook runs first; the runner project of this workspace is not flagged
  // as the runner, so it has no application to start.
  EXPECT_THROW(manager->start_runner_app(), core::Error);
  EXPECT_TRUE(hook_called);
  EXPECT_EQ(log.messages(logging::DEBUG_UI).front(),
            "Setting up Git Service Provider for repo o/web at " + (ws.dir.path() / "web").string());
  EXPECT_EQ(log.messages(logging::DEBUG_UI)[1], "Setting up App Runner Manager Factory for repo o/web at " +
                                                    (ws.dir.path() / "web").string() + ". Application log path: " +
                                                    (ws.dir.path() / "logs" / "web").string());
}

// Each repository gets a provider of its own, made from its integration
// record and handed to the resolver; it starts on the host service.
TEST(CustomerProjects, EachRepositoryGetsItsOwnProviderOnTheHost) {
  Workspace ws;
  auto workspace = ws.make({ws.repository("o/web", "web"), ws.repository("o/api", "api")}, 0);
  LogCapture log("rirorer.services.git", logging::DEBUG);
  const auto manager =
      build_customer_projects_manager(*workspace, StartupAppStrategy::USING_DOCKER_COMPOSE, [] {}, nullptr, nullptr,
                                      std::make_shared<http::CurlHttpClient>());

  ASSERT_EQ(ws.resolver_providers.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& provider = manager->projects[i]->git_service_provider();
    ASSERT_TRUE(provider);
    EXPECT_EQ(ws.resolver_providers[i], provider);
    EXPECT_EQ(manager->projects[i]->repo()->git_service_provider, provider);
    EXPECT_FALSE(provider->is_container_git());
    EXPECT_TRUE(std::dynamic_pointer_cast<services::git::GitServiceLocal>(provider->current()));
  }
  EXPECT_NE(manager->projects[0]->git_service_provider(), manager->projects[1]->git_service_provider());
  EXPECT_EQ(log.messages(logging::DEBUG),
            std::vector<std::string>(2, "Creating local GitHub service with committer name: quorvelta Rirorer Bot, "
                                        "email: " + std::string(utils::RIRORER_EMAIL) + ", remote strategy: pat"));
}

TEST(CustomerProjects, AResolverErrorEndsTheAssemblyAndEarlierFoldersStay) {
  Workspace ws;
  auto web = ws.repository("o/web", "web");
  auto api = ws.repository("o/api", "api");
  auto workspace = std::make_shared<const TaskWorkspaceSpec>(
      ws.dir.str(), std::vector{web, api}, web,
      [](const std::string&, const data::RepositoryIntegration& integration,
         const std::shared_ptr<services::git::provider::GitServiceProvider>&) -> std::shared_ptr<RepoManager> {
        if (integration.repo_name == "o/api") throw core::InvalidValueError("no manager for api");
        return nullptr;
      });
  EXPECT_THROW(build_customer_projects_manager(*workspace, StartupAppStrategy::USING_DOCKER_COMPOSE, [] {}, nullptr, nullptr,
                                               std::make_shared<http::CurlHttpClient>()),
               core::InvalidValueError);
  EXPECT_TRUE(fs::is_directory(ws.dir.path() / "logs" / "web"));
  EXPECT_FALSE(fs::exists(ws.dir.path() / "logs" / "api"));
}

// A node that ends the run with a system failure: what the agent-only
// graph ends on when it runs unwrapped.
rirorer::testing::Script refused_as(std::string title, std::string reason) {
  return [title, reason](const FixTaskState&, int) -> FixTaskState {
    throw middleware::SystemFailureException(title, reason);
  };
}

TEST(AgentOnlyAssembly, ActivatesOnceWhileAssemblingAndBuildsTheBaselineGraphUnwrapped) {
  Workspace ws;
  FakeDevContainerRoad road;
  auto nodes = std::make_shared<rirorer::testing::ScriptedNodeFactories>();
  nodes->scripts["collect_context"] = refused_as("Collect Context", "collect_context could not collect the context");
  LogCapture log("rirorer.workflow.task_setup.workflow_builder", logging::TRACE);
  // A task in iteration mode still gets the baseline graph.
  data::RirorerTask task = *static_analysis_task("DEV_CONTAINER");
  task.result = data::Result{};
  task.result->pullRequests = std::vector<data::PullRequest>{{.url = "https://gh/o/app/pull/4", .repo_name = "app"}};
  const FixTaskGraph graph = build_agent_only_workflow(
      {.rirorer_task = std::make_shared<const data::RirorerTask>(task),
       .task_workspace_spec = ws.make({ws.repository("o/app", "app")}, 0),
       .agent_workflow_factory = builder::build_agent_workflow_factory(false),
       .startup_strategy = StartupAppStrategy::USING_SH_STARTUP_SCRIPT,
       .make_devcontainer_manager = road.manager_maker(),
       .dev_container_server_maker = road.server_maker()},
      [nodes](auto) { return nodes->factories(); });
  // The set-up's activation step ran once, on the set-up's manager.
  ASSERT_EQ(road.managers.size(), 1u);
  EXPECT_EQ(road.managers[0]->calls(), std::vector<std::string>{"activate"});
  EXPECT_EQ(log.messages(logging::DEBUG_UI).front(), "Agent-only code validation strategy: DEV_CONTAINER");
  EXPECT_EQ(nodes->calls.front()->graph_node, "collect_context") << "the first node of the graph";

  // Unwrapped: the first node's own error ends the run; no platform is involved.
  try {
    graph->invoke(FixTaskState{});
    FAIL() << "the graph ran to its end";
  } catch (const middleware::SystemFailureException& e) {
    EXPECT_EQ(e.reason(), "collect_context could not collect the context");
  }
}

// ---- the task's coding agent and chat model ----

// One assembly with a real agent factory whose real agent is recorded, and
// a real PathManager for the chat log.
struct WiredAssembly {
  Workspace ws;
  PathManager paths{ws.dir.str() + "/work", ws.dir.str() + "/logs/run.log"};
  std::vector<builder::ChangesGeneratorArgs> agent_args;
  std::vector<RirorerAgentPtr> agents;
  std::vector<TaskCollaborators> seen;
  std::shared_ptr<rirorer::testing::ScriptedNodeFactories> nodes =
      std::make_shared<rirorer::testing::ScriptedNodeFactories>();

  FixTaskWorkflowRequest request() {
    FixTaskWorkflowRequest request = request_for(static_analysis_task("STATIC_ANALYSIS"),
                                                 ws.make({ws.repository("o/app", "app")}, 0));
    request.path_manager = std::shared_ptr<const PathManager>(&paths, [](const PathManager*) {});
    request.code_review_model = "sonnet";
    request.code_generation_model = "HAIKU";
    request.agent_workflow_factory = std::make_shared<builder::DefaultAgentWorkflowFactory>(
        [this](const builder::ChangesGeneratorArgs& args) -> RirorerAgentPtr {
          agent_args.push_back(args);
          agents.push_back(std::make_shared<rirorer::testing::FakeRirorerAgent>());
          return agents.back();
        });
    return request;
  }
  NodeFactoriesFor factories() {
    return [this](const TaskCollaborators& collaborators) {
      seen.push_back(collaborators);
      return nodes->factories();
    };
  }
};

TEST(TaskWiring, OneAgentAndOneChatModelPerAssemblyReachTheirHolders) {
  WiredAssembly wired;
  LogCapture log("root", logging::DEBUG);
  ::testing::internal::CaptureStdout();
  const FixTaskWorkflowRequest request = wired.request();
  ASSERT_TRUE(build_fix_task_workflow(request, wired.factories()));
  const std::string printed = ::testing::internal::GetCapturedStdout();

  // The review chat model: chosen from the review model type, its chat log
  // named (and created by its trace) in the run's ai_logs folder.
  const std::string ai_logs = wired.ws.dir.str() + "/logs/ai_logs";
  EXPECT_THAT(printed, ::testing::HasSubstr("Creating log file in '" + ai_logs + "'...\n"));
  EXPECT_THAT(log.lines_of("root"), ::testing::Contains("DEBUG Using SONNET model for agent workflow."));
  std::vector<fs::path> chat_logs;
  for (const auto& entry : fs::directory_iterator(ai_logs)) chat_logs.push_back(entry.path());
  ASSERT_EQ(chat_logs.size(), 1u);
  EXPECT_TRUE(chat_logs[0].filename().string().starts_with("ai_chat_model_log_"));

  // One agent, built from the run's collaborators and the generation model.
  ASSERT_EQ(wired.agent_args.size(), 1u);
  ASSERT_EQ(wired.seen.size(), 1u);
  const builder::ChangesGeneratorArgs& args = wired.agent_args[0];
  const TaskCollaborators& collaborators = wired.seen[0];
  ASSERT_TRUE(collaborators.customer_projects_manager);
  EXPECT_EQ(args.customer_projects_manager, collaborators.customer_projects_manager);
  EXPECT_TRUE(args.agent_tools_provider);
  EXPECT_EQ(args.quorvelta_api_service, request.quorvelta_api_service);
  EXPECT_EQ(args.model_type, "HAIKU");
  // The node factories get that same agent with the task's collaborators.
  EXPECT_EQ(collaborators.rirorer_agent, wired.agents[0]);
  EXPECT_EQ(collaborators.path_manager, request.path_manager);
  EXPECT_EQ(collaborators.quorvelta_api_service, request.quorvelta_api_service);

  // Each assembly of the task gets its own agent.
  ::testing::internal::CaptureStdout();
  build_fix_task_workflow(wired.request(), wired.factories());
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(wired.agents.size(), 2u);
  EXPECT_NE(wired.agents[0], wired.agents[1]);
  EXPECT_EQ(wired.seen[1].rirorer_agent, wired.agents[1]);
}

TEST(TaskWiring, TheAgentFactorysRefusalAndAMissingFactoryEndTheAssembly) {
  WiredAssembly wired;
  ::testing::internal::CaptureStdout();
  FixTaskWorkflowRequest request = wired.request();
  request.agent_strategy = AgentWorkFlowStrategy::REGULAR;
  try {
    build_fix_task_workflow(request, wired.factories());
    ADD_FAILURE() << "assembled with an unsupported strategy";
  } catch (const core::InvalidValueError& e) {
    EXPECT_STREQ(e.what(),
                 "Unsupported agent strategy: AgentWorkFlowStrategy.REGULAR. Only USING_CLAUDE_CODE is supported.");
  }
  request = wired.request();
  request.agent_workflow_factory = nullptr;
  EXPECT_THROW(build_fix_task_workflow(request, wired.factories()), core::InvalidValueError);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(wired.seen.empty()) << "no node factory is asked for before the agent exists";
}

// ---- the dev-container road ----

// A repository whose commits prefer its dev container.
CustomerRepositorySpecPtr committed_on_container(Workspace& ws, const std::string& name, const std::string& folder) {
  data::RepositoryIntegration integration = ws.repo(name);
  integration.commit_strategy = data::GitCommitStrategy::PRIORITIZE_COMMIT_ON_CONTAINER;
  return std::make_shared<const CustomerRepositorySpec>(integration, (ws.dir.path() / folder).string(),
                                                        (ws.dir.path() / "logs" / folder).string(), std::nullopt,
                                                        false, true);
}

TEST(CustomerProjects, CommitsOnTheContainerGoThroughItOnceUpAndSkipItAfterTheCleanUp) {
  Workspace ws;
  auto workspace = ws.make({committed_on_container(ws, "o/app", "app")}, 0);
  auto manager = std::make_shared<rirorer::testing::FakeDevContainerManager>();
  auto record = manager->add_repo("app", (ws.dir.path() / "app").string(), "/workspace/app", "o/app");
  // The bring-up names the container, as the real one does.
  manager->on_ensure_container_ready = [record](const std::string&) {
    record->update([](services::devcontainer::RepoContainerFields& fields) { fields.container_name = "c0ffee123456789"; });
  };
  const auto projects = build_customer_projects_manager(*workspace, StartupAppStrategy::USING_SH_STARTUP_SCRIPT,
                                                        [] {}, manager, nullptr,
                                                        std::make_shared<http::CurlHttpClient>());
  const auto& project = *projects->projects.at(0);
  customer_project_manager::CommitPhase& commit_phase = *project.commit_phase();
  LogCapture log("rirorer.workflow.customer_project_manager.commit_phase", logging::TRACE);
  const std::string skipped = "Commit-on-container skipped for o/app: container not available";

  commit_phase.before_commit_phase();
  EXPECT_FALSE(project.git_service_provider()->is_container_git()) << "no container before the bring-up";
  commit_phase.after_commit_phase();

  manager->ensure_container_ready("app");
  commit_phase.before_commit_phase();
  EXPECT_TRUE(project.git_service_provider()->is_container_git());
  commit_phase.after_commit_phase();
  EXPECT_FALSE(project.git_service_provider()->is_container_git());

  manager->cleanup();
  commit_phase.before_commit_phase();
  EXPECT_FALSE(project.git_service_provider()->is_container_git());
  EXPECT_EQ(log.messages(logging::DEBUG_UI),
            (std::vector<std::string>{skipped,
                                      "Routing git for o/app through container c0ffee123456 (workspace=/workspace/app)",
                                      skipped}));
}

// One run of a task on the dev-container road over scripted nodes and the
// set-up's own steps, whose activation brings the repository's container up
// (and is written down among the runs). The real nodes hold the coding
// agent, whose tools hold the manager; the scripted ones hold nothing, so
// the run keeps the agent as they would.
struct DevContainerRun {
  Workspace ws;
  FakeDevContainerRoad road;
  std::shared_ptr<rirorer::testing::ScriptedNodeFactories> nodes =
      std::make_shared<rirorer::testing::ScriptedNodeFactories>();

  DevContainerRun() {
    road.repos = {{"app", "o/app"}};
    road.on_activate = [this](rirorer::testing::FakeDevContainerManager& manager) {
      nodes->ran.push_back("activated");
      manager.ensure_container_ready("app");
    };
  }
  RirorerAgentPtr held_by_the_nodes;
  NodeFactoriesFor factories() {
    return [this](const TaskCollaborators& collaborators) {
      held_by_the_nodes = collaborators.rirorer_agent;
      return nodes->factories();
    };
  }
  FixTaskWorkflowRequest request() {
    FixTaskWorkflowRequest request = request_for(static_analysis_task(std::nullopt), ws.make({ws.repository("o/app", "app")}, 0));
    request.make_devcontainer_manager = road.manager_maker();
    request.dev_container_server_maker = road.server_maker();
    return request;
  }
  long cleanups() const { return calls_named("cleanup"); }
  long activations() const { return calls_named("activate"); }
  long calls_named(const std::string& name) const {
    const std::vector<std::string> calls = road.managers.at(0)->calls();
    return std::count(calls.begin(), calls.end(), name);
  }
};

FixTaskState task_state() {
  FixTaskState state;
  state.rirorer_task = builder::testing::make_task(RirorerTaskType::FIX);
  return state;
}

struct TeardownCase {
  std::string name;
  rirorer::testing::Script ends_the_run;  // the script of "collect_context"
};
void PrintTo(const TeardownCase& c, std::ostream* os) { *os << c.name; }

class RunEndTeardownTest : public ::testing::TestWithParam<TeardownCase> {};

// The application never starts, so the hook never tears down: the run's end does.
TEST_P(RunEndTeardownTest, ARunEndingBeforeTheApplicationStartsTearsDownOnceReleased) {
  DevContainerRun run;
  run.nodes->scripts["collect_context"] = GetParam().ends_the_run;
  {
    FixTaskGraph graph = build_fix_task_workflow(run.request(), run.factories());
    ASSERT_EQ(run.road.managers.size(), 1u);
    try {
      graph->invoke(task_state());
    } catch (const std::exception&) {
    }
    EXPECT_EQ(run.activations(), 1);
    EXPECT_EQ(run.nodes->runs_of("collect_context"), 1);
    EXPECT_EQ(run.nodes->runs_of("start_app"), 0);
    EXPECT_EQ(run.cleanups(), 0) << "the nodes still hold the manager";
  }
  EXPECT_EQ(run.cleanups(), 0);
  run.held_by_the_nodes.reset();
  EXPECT_EQ(run.cleanups(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunEndTeardownTest,
    ::testing::Values(TeardownCase{"failure", [](const FixTaskState&, int) -> FixTaskState {
                                     throw std::runtime_error("context collection broke");
                                   }},
                      TeardownCase{"refused", refused_as("CollectRirorerContextNode", "collect_context")}),
    [](const auto& info) { return info.param.name; });

TEST(RunEndTeardown, AnAgentOnlyRunTearsDownOnceReleased) {
  DevContainerRun run;
  run.nodes->scripts["collect_context"] = refused_as("CollectRirorerContextNode", "collect_context");
  const FixTaskWorkflowRequest full = run.request();
  {
    FixTaskGraph graph = build_agent_only_workflow(
        {.rirorer_task = full.rirorer_task,
         .task_workspace_spec = full.task_workspace_spec,
         .agent_workflow_factory = full.agent_workflow_factory,
         .startup_strategy = StartupAppStrategy::USING_SH_STARTUP_SCRIPT,
         .make_devcontainer_manager = full.make_devcontainer_manager,
         .dev_container_server_maker = full.dev_container_server_maker},
        run.factories());
    EXPECT_EQ(run.activations(), 1) << "activated while assembling";
    EXPECT_THROW(graph->invoke(FixTaskState{}), middleware::SystemFailureException);
    EXPECT_EQ(run.cleanups(), 0);
  }
  run.held_by_the_nodes.reset();
  EXPECT_EQ(run.cleanups(), 1);
}

TEST(TaskWiring, TheDevContainerRoadWithoutItsMakersIsRefused) {
  DevContainerRun run;
  FixTaskWorkflowRequest request = run.request();
  request.dev_container_server_maker = nullptr;
  EXPECT_THROW(build_fix_task_workflow(request, run.factories()), core::InvalidValueError);
  request = run.request();
  request.make_devcontainer_manager = nullptr;
  EXPECT_THROW(build_fix_task_workflow(request, run.factories()), core::InvalidValueError);
}

// The set-up's parts reach their holders: the dev-container guidance the
// node factories, the tools the agent's provider.
TEST(TaskWiring, TheDevContainerSetupReachesTheFactoriesAndTheAgent) {
  WiredAssembly wired;
  FakeDevContainerRoad road;
  FixTaskWorkflowRequest request = wired.request();
  request.rirorer_task = static_analysis_task(std::nullopt);
  request.make_devcontainer_manager = road.manager_maker();
  request.dev_container_server_maker = road.server_maker();
  ::testing::internal::CaptureStdout();
  build_fix_task_workflow(request, wired.factories());
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(road.managers.size(), 1u);
  ASSERT_EQ(wired.seen.size(), 1u);
  EXPECT_EQ(wired.seen[0].test_authoring_guidance.get(), &prompts::DEVCONTAINER_TEST_AUTHORING);
  const auto& provider = wired.agent_args.at(0).agent_tools_provider;
  EXPECT_TRUE(dynamic_cast<const services::claudecode::DevContainerTools*>(provider->tools().get()));
  EXPECT_TRUE(road.managers[0]->calls().empty()) << "nothing starts while assembling";
  // The agent's server and the projects' hook work on that same manager.
  provider->create_mcp_servers(wired.ws.dir.str());
  EXPECT_EQ(road.served, (std::vector<const services::devcontainer::DevContainerManager*>{road.managers[0].get()}));
  EXPECT_THROW(wired.seen[0].customer_projects_manager->start_runner_app(), core::Error) << "no runner flagged";
  EXPECT_EQ(road.managers[0]->calls(), (std::vector<std::string>{"wait_for_build 10800.0", "cleanup"}));

  // The static-analysis road: the manual guidance, no manager, no tools.
  WiredAssembly static_wired;
  ::testing::internal::CaptureStdout();
  build_fix_task_workflow(static_wired.request(), static_wired.factories());
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(static_wired.seen.at(0).test_authoring_guidance.get(), &prompts::MANUAL_TEST_AUTHORING);
  EXPECT_TRUE(dynamic_cast<const services::claudecode::StaticAnalysisTools*>(
      static_wired.agent_args.at(0).agent_tools_provider->tools().get()));
}

// The top-level graph's setup ends with the post-branch step of the
// set-up's workflow steps: on the dev-container road the activation of the
// set-up's manager, though the node factories offer no such step; on the
// static-analysis road none, and no manager.
TEST(TaskWiring, TheSetupSubgraphTakesItsPostBranchStepFromTheSetupsWorkflowSteps) {
  for (const bool dev_container : {true, false}) {
    SCOPED_TRACE(dev_container ? "DEV_CONTAINER" : "STATIC_ANALYSIS");
    DevContainerRun run;
    run.nodes->scripts["collect_context"] = refused_as("CollectRirorerContextNode", "collect_context");
    FixTaskWorkflowRequest request = run.request();
    if (!dev_container) request.rirorer_task = static_analysis_task("STATIC_ANALYSIS");
    FixTaskGraph graph = build_fix_task_workflow(request, run.factories());
    try {
      graph->invoke(task_state());
    } catch (const std::exception&) {
    }
    const std::vector<std::string>& ran = run.nodes->ran;
    ASSERT_GE(ran.size(), 3u);
    const std::vector<std::string> last(ran.end() - (dev_container ? 3 : 2), ran.end());
    if (dev_container) {
      EXPECT_EQ(last, (std::vector<std::string>{"create_branch", "activated", "collect_context"}));
      ASSERT_EQ(run.road.managers.size(), 1u);
      EXPECT_EQ(run.activations(), 1);
    } else {
      EXPECT_EQ(last, (std::vector<std::string>{"create_branch", "collect_context"}));
      EXPECT_TRUE(run.road.managers.empty());
    }
  }
}

TEST(IdentityMiddleware, ReturnsTheNodesOwnResult) {
  const builder::FixTaskMiddlewareFunc identity = identity_middleware();
  FixTaskState update;
  update.issue_id = "x";
  FixTaskNodeFn wrapped = identity("Any Phase", FixTaskNodeFn([&](const FixTaskState&) { return update; }));
  EXPECT_EQ(wrapped(FixTaskState{}), update);
}

}  // namespace
}  // namespace rirorer::workflow::task_setup
