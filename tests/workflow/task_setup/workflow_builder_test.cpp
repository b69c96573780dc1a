#include "workflow/task_setup/workflow_builder.hpp"

#include <algorithm>
#include <filesystem>
#include <ostream>

#include <gtest/gtest.h>

#include "services/quorvelta/quorvelta_api_service.hpp"
#include "support/core/errors.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/middleware/execution_exceptions.hpp"
#include "testing/log_capture.hpp"
#include "workflow/task_setup/task_state_builder.hpp"

namespace rirorer::workflow::task_setup {
namespace {

namespace fs = std::filesystem;
using builder::FixTaskState;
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

// The platform as the phase middleware meets it: nothing leaves the process.
class QuietPlatform : public services::quorvelta::QuorveltaApiServiceMock {
 public:
  std::optional<data::RirorerTask> get_rirorer_task(const std::string&) override { return std::nullopt; }
};

struct Workspace {
  rirorer::testing::TempDir dir;
  std::vector<std::pair<std::string, std::string>> resolver_calls;  // (folder, repo name)

  data::RepositoryIntegration repo(const std::string& name) {
    data::RepositoryIntegration integration;
    integration.repo_name = name;
    integration.personal_access_token = "tok-" + name;
    return integration;
  }
  customer_project_manager::CustomerRepositorySpecPtr repository(const std::string& name, const std::string& folder) {
    return std::make_shared<const CustomerRepositorySpec>(repo(name), (dir.path() / folder).string(),
                                                          (dir.path() / "logs" / folder).string(), std::nullopt, false,
                                                          true);
  }
  std::shared_ptr<const TaskWorkspaceSpec> make(std::vector<customer_project_manager::CustomerRepositorySpecPtr> repos,
                                                std::size_t runner) {
    auto runner_spec = repos.at(runner);
    return std::make_shared<const TaskWorkspaceSpec>(
        dir.str(), std::move(repos), runner_spec,
        [this](const std::string& folder, const data::RepositoryIntegration& integration,
               const std::shared_ptr<services::git::provider::GitServiceProvider>&) {
          resolver_calls.emplace_back(folder, integration.repo_name.value_or(""));
          return std::shared_ptr<RepoManager>();
        });
  }
};

TEST(CustomerProjects, OneProjectPerRepositoryInOrderWithTheRunnerFoundByName) {
  Workspace ws;
  auto workspace = ws.make({ws.repository("o/web", "web"), ws.repository("o/api", "api"), ws.repository("o/api", "api2")}, 2);
  bool hook_called = false;
  LogCapture log("rirorer.workflow.task_setup", logging::TRACE);
  const CustomerProjectsSetup setup = _build_customer_projects_manager(
      *workspace, StartupAppStrategy::USING_SH_STARTUP_SCRIPT, [&] { hook_called = true; }, nullptr);

  ASSERT_EQ(setup.projects.size(), 3u);
  EXPECT_EQ(setup.projects[0]->repository, workspace->repositories()[0]);
  // The first project named like the runner, though the spec's runner is the third.
  EXPECT_EQ(setup.runner_project, setup.projects[1]);
  EXPECT_EQ(setup.workdir, ws.dir.str());
  EXPECT_EQ(setup.projects[2]->startup_strategy, StartupAppStrategy::USING_SH_STARTUP_SCRIPT);
  EXPECT_EQ(ws.resolver_calls, (std::vector<std::pair<std::string, std::string>>{
                                   {(ws.dir.path() / "web").string(), "o/web"},
                                   {(ws.dir.path() / "api").string(), "o/api"},
                                   {(ws.dir.path() / "api2").string(), "o/api"}}));
  for (const char* folder : {"web", "api", "api2"}) EXPECT_TRUE(fs::is_directory(ws.dir.path() / "logs" / folder));
  EXPECT_FALSE(hook_called);
  setup.before_start_runner();
  EXPECT_TRUE(hook_called);
  EXPECT_EQ(log.messages(logging::DEBUG_UI).front(),
            "Setting up Git Service Provider for repo o/web at " + (ws.dir.path() / "web").string());
  EXPECT_EQ(log.messages(logging::DEBUG_UI)[1], "Setting up App Runner Manager Factory for repo o/web at " +
                                                    (ws.dir.path() / "web").string() + ". Application log path: " +
                                                    (ws.dir.path() / "logs" / "web").string());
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
  EXPECT_THROW(_build_customer_projects_manager(*workspace, StartupAppStrategy::USING_DOCKER_COMPOSE, [] {}, nullptr),
               core::InvalidValueError);
  EXPECT_TRUE(fs::is_directory(ws.dir.path() / "logs" / "web"));
  EXPECT_FALSE(fs::exists(ws.dir.path() / "logs" / "api"));
}

FixTaskWorkflowRequest request_for(std::shared_ptr<const data::RirorerTask> task,
                                                      std::shared_ptr<const TaskWorkspaceSpec> workspace) {
  return FixTaskWorkflowRequest{
      .agent_strategy = AgentWorkFlowStrategy::USING_CLAUDE_CODE,
      .rirorer_task = std::move(task),
      .config = std::make_shared<WorkflowConfig>(),
      .path_manager = nullptr,
      .quorvelta_api_service = std::make_shared<QuietPlatform>(),
      .quorvelta_cli_service = nullptr,
      .task_workspace_spec = std::move(workspace),
      .agent_workflow_factory = nullptr,
      .code_review_model = "OPUS",
      .code_generation_model = "OPUS",
  };
}

std::shared_ptr<const data::RirorerTask> static_analysis_task(std::optional<std::string> strategy) {
  data::RirorerTask task;
  task.id = "T-1";
  task.type = RirorerTaskType::FIX;
  task.codeValidationStrategy = std::move(strategy);
  return std::make_shared<const data::RirorerTask>(task);
}

TEST(FixTaskAssembly, BuildsForRealAndTheGraphStopsAtTheFirstNodeThisWorkerLacks) {
  Workspace ws;
  auto task = static_analysis_task("STATIC_ANALYSIS");
  LogCapture log("rirorer.workflow.task_setup.workflow_builder", logging::TRACE);
  LogCapture workflow_log("rirorer.workflow", logging::TRACE);
  const builder::FixTaskGraph graph = build_fix_task_workflow(request_for(task, ws.make({ws.repository("o/app", "app")}, 0)));
  ASSERT_TRUE(graph);
  // The pull-request line follows the rirorer graph's own building line.
  const std::vector<std::string> lines = workflow_log.messages(logging::DEBUG_UI);
  auto at = [&](std::string_view prefix) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); }) -
           lines.begin();
  };
  EXPECT_LT(at("In baseline, setting"), at("Building rirorer workflow for BASELINE mode..."));
  EXPECT_LT(at("Building rirorer workflow for BASELINE mode..."), at("Building create pull request workflow graph."));
  EXPECT_LT(at("Building create pull request workflow graph."), static_cast<std::ptrdiff_t>(lines.size()));
  EXPECT_EQ(log.messages(logging::DEBUG_UI),
            (std::vector<std::string>{
                "Code validation strategy: STATIC_ANALYSIS",
                "Setting up Git Service Provider for repo o/app at " + (ws.dir.path() / "app").string(),
                "Setting up App Runner Manager Factory for repo o/app at " + (ws.dir.path() / "app").string() +
                    ". Application log path: " + (ws.dir.path() / "logs" / "app").string(),
                "Building fix task workflow for execution mode: ExecutionMode.BASELINE",
                "In baseline, setting pull request strategy to CREATE_PULL_REQUEST and commit strategy to CREATE_NEW",
                "Building create pull request workflow graph. execution_mode: ExecutionMode.BASELINE, "
                "pull_request_strategy: PullRequestStrategy.CREATE_PULL_REQUEST, commit_strategy: "
                "CommitStrategy.CREATE_NEW, rirorer_start_point: RirorerStartPoint.START_WITH_RIRORER"}));
  EXPECT_EQ(ws.resolver_calls.size(), 1u);

  const FixTaskState initial(build_task_state(task));
  try {
    graph->invoke(initial);
    FAIL() << "the graph ran to its end";
  } catch (const middleware::SystemFailureException& e) {
    EXPECT_EQ(e.title(), "Node Not Available");
    EXPECT_EQ(e.reason(), "Node 'init_repos_state' (InitReposStateNode) is not available in this worker version");
  }
}

TEST(FixTaskAssembly, DevContainerTasksAssembleWithoutStartingAnything) {
  Workspace ws;
  for (const std::optional<std::string>& strategy :
       {std::optional<std::string>(), std::optional<std::string>("DEV_CONTAINER"), std::optional<std::string>("?")}) {
    EXPECT_TRUE(build_fix_task_workflow(request_for(static_analysis_task(strategy), ws.make({ws.repository("o/app", "app")}, 0))));
  }
}

// A provider whose optional steps exist and count their runs; every other
// node ends the run with a marker error.
class CountingProvider : public builder::NodeProvider {
 public:
  struct Counted : graph::Node<FixTaskState> {
    explicit Counted(int& count) : count_(count) {}
    FixTaskState invoke(const FixTaskState&, const graph::RunConfig& = graph::RunConfig()) override {
      ++count_;
      return FixTaskState{};
    }
    int& count_;
  };

  int activations = 0;
  int prebuild_runs = 0;
  std::vector<std::string> requested;

  builder::FixTaskNodeObject node(const builder::NodeRequest& request) override {
    requested.push_back(request.graph_node);
    return std::make_shared<builder::PlaceholderNode>(request.node_class, request.graph_node);
  }
  builder::FixTaskNodeFn record_phase_diff(builder::FixTaskNodeObject inner, const std::string&,
                                           const std::string&) override {
    return [inner](const FixTaskState& state) { return inner->invoke(state); };
  }
  builder::FixTaskNodeObject post_branch_setup_node() override {
    return std::make_shared<Counted>(activations);
  }
  builder::FixTaskNodeObject prebuild_validation_node() override {
    return std::make_shared<Counted>(prebuild_runs);
  }
  bool has_new_commits_on_target(const std::string&) override { return false; }
  bool has_start_errors() override { return false; }
  std::vector<core::Json> read_fix_pr_comments_drift_records(int) override { return {}; }
};

TEST(AgentOnlyAssembly, ActivatesOnceWhileAssemblingAndBuildsTheBaselineGraphUnwrapped) {
  Workspace ws;
  auto provider = std::make_shared<CountingProvider>();
  LogCapture log("rirorer.workflow.task_setup.workflow_builder", logging::TRACE);
  // A task in iteration mode still gets the baseline graph.
  data::RirorerTask task = *static_analysis_task("DEV_CONTAINER");
  task.result = data::Result{};
  task.result->pullRequests = std::vector<data::PullRequest>{{.url = "https://gh/o/app/pull/4", .repo_name = "app"}};
  const builder::FixTaskGraph graph = build_agent_only_workflow(
      {.rirorer_task = std::make_shared<const data::RirorerTask>(task),
       .task_workspace_spec = ws.make({ws.repository("o/app", "app")}, 0),
       .startup_strategy = StartupAppStrategy::USING_SH_STARTUP_SCRIPT},
      provider);
  EXPECT_EQ(provider->activations, 1);
  EXPECT_EQ(provider->prebuild_runs, 0);
  EXPECT_EQ(log.messages(logging::DEBUG_UI).front(), "Agent-only code validation strategy: DEV_CONTAINER");
  EXPECT_EQ(provider->requested.front(), "collect_context");

  // Unwrapped: the first node's own error ends the run; no platform is involved.
  try {
    graph->invoke(FixTaskState{});
    FAIL() << "the graph ran to its end";
  } catch (const middleware::SystemFailureException& e) {
    EXPECT_EQ(e.reason(), "Node 'collect_context' (CollectRirorerContextNode) is not available in this worker version");
  }
}

TEST(AgentOnlyAssembly, StaticAnalysisActivatesNothingAndDevContainerNeedsTheMissingManager) {
  Workspace ws;
  EXPECT_TRUE(build_agent_only_workflow({.rirorer_task = static_analysis_task("STATIC_ANALYSIS"),
                                         .task_workspace_spec = ws.make({ws.repository("o/app", "app")}, 0)}));
  // Under DEV_CONTAINER the activation runs during assembly; this worker has
  // no dev-container manager yet, so the run is refused there.
  EXPECT_THROW(build_agent_only_workflow({.rirorer_task = static_analysis_task("DEV_CONTAINER"),
                                          .task_workspace_spec = ws.make({ws.repository("o/app", "app")}, 0)}),
               middleware::SystemFailureException);
}

TEST(IdentityMiddleware, ReturnsTheNodesOwnResult) {
  const builder::FixTaskMiddlewareFunc identity = identity_middleware();
  FixTaskState update;
  update.issue_id = "x";
  builder::FixTaskNodeFn wrapped = identity("Any Phase", builder::FixTaskNodeFn([&](const FixTaskState&) { return update; }));
  EXPECT_EQ(wrapped(FixTaskState{}), update);
}

}  // namespace
}  // namespace rirorer::workflow::task_setup
