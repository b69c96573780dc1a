// The fix-task graph with the real application and test nodes in its start
// and test-run roads: the customer projects over a real repository whose
// start script runs through the program's own runner factory as real child
// processes, the retry counters, the clean-up, the test run against the
// shared platform fakes, the execution result and the stop. The coding
// steps stay recording nodes; no pause of the start wait is real.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "helper/app_runner/app_runner_manager_factory.hpp"
#include "helper/console_ui/console_handler.hpp"
#include "support/core/clock.hpp"
#include "support/process/process.hpp"
#include "testing/fake_platform.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/leftover_processes.hpp"
#include "testing/fakes/utils/recording_process_registration.hpp"
#include "testing/fakes/services/quorvelta/api/fake_quorvelta_api_service.hpp"
#include "testing/fakes/services/quorvelta/cli/fake_quorvelta_cli_service.hpp"
#include "testing/workflow/builder/graph_test_support.hpp"
#include "testing/workflow/customer_project_manager/real_projects.hpp"
#include "workflow/builder/fix_task_workflow_builder.hpp"
#include "workflow/builder/rirorer/rirorer_workflow_builder.hpp"
#include "workflow/node_action/core/cleanup_start_app_node.hpp"
#include "workflow/node_action/core/collect_execution_result_node.hpp"
#include "workflow/node_action/core/retries_counter_manager_node.hpp"
#include "workflow/node_action/core/run_testcases_by_uuid_node.hpp"
#include "workflow/node_action/core/start_app_node.hpp"
#include "workflow/node_action/core/stop_app_node.hpp"
#include "workflow/process_registry.hpp"
#include "testing/locations.hpp"
#include "support/http/curl_http_client.hpp"

namespace rirorer::workflow::builder {
namespace {

namespace fs = std::filesystem;

using Phases = std::vector<std::string>;
using Calls = std::vector<std::string>;
using rirorer::testing::ScriptedNodeFactories;
using state::RirorerExecutionResult;

const std::string kServer = rirorer::testing::fake_program_dir("status_server") + "/status_server";

// The start wait's pauses are recorded, none real. When the test asks for
// it, a pause lasts until the application has written `ready_file` (it does
// so once it listens), at most 20 seconds: the start itself is a real process.
rirorer::testing::RecordingSleeper::Hook until_written(fs::path ready_file) {
  return [ready_file = std::move(ready_file)](core::Seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(ready_file) || fs::file_size(ready_file) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return;
      std::this_thread::yield();
    }
  };
}

// The node object serving a graph node, run as that node's script.
testing::Script run(std::shared_ptr<graph::Node<FixTaskState>> node) {
  return [node](const FixTaskState& state, int) { return node->invoke(state); };
}

class StartAndTestRoads : public ::testing::Test {
 protected:
  // `with_process_ports`: the entry point's port is the application's
  // process port, which the start checks before its script runs.
  explicit StartAndTestRoads(bool with_process_ports = false) {
    // The program's own runner factory in start-script mode ("run.sh"),
    // with the registration, the start wait's pauses and the console of the test.
    projects.make_runner_factory = [this, with_process_ports](const std::string& project_dir) {
      std::optional<std::vector<int>> process_ports;
      if (with_process_ports) process_ports = std::vector<int>{port};
      return std::make_shared<helper::app_runner::DefaultAppRunnerManagerFactory>(
          project_dir, (projects.git.dir().path() / "application_logs").string(), std::nullopt, entry_point,
          std::move(process_ports), data::StartupAppStrategy::USING_SH_STARTUP_SCRIPT, std::nullopt,
          helper::app_runner::AppRunnerCollaborators{
              .registration = &registry, .start_sleeper = &start_waits, .cleanup_sleeper = &start_waits, .console = &console, .http_client = std::make_shared<http::CurlHttpClient>(),
              .make_compose_manager = {}});
    };
    projects.add("app");
    manager = projects.manager();
    using node_action::RetryCounterManagerNode;
    auto& scripts = nodes->scripts;
    scripts["collect_context"] = testing::collect_context_script();
    scripts["validate_plan"] = testing::validate_plan_script(0);
    scripts["start_app"] = run(std::make_shared<node_action::StartAppNode>(manager, false));
    scripts["cleanup_start_app"] = run(std::make_shared<node_action::CleanupStartAppNode>(manager));
    scripts["reset_start_app_retry"] =
        run(std::make_shared<RetryCounterManagerNode<FixTaskState>>(std::nullopt, "start_app_retry_count"));
    scripts["increase_start_app_retry"] =
        run(std::make_shared<RetryCounterManagerNode<FixTaskState>>("start_app_retry_count"));
    scripts["increase_ai_iteration_retry"] =
        run(std::make_shared<RetryCounterManagerNode<FixTaskState>>("ai_iteration_retry_count"));
    scripts["increase_rollback_retry"] = run(
        std::make_shared<RetryCounterManagerNode<FixTaskState>>("rollback_retry_count", "ai_iteration_retry_count"));
    status->status_answer.status = "Finished";
    status->status_answer.detailsUrl = "https://platform.test/runs/7";
    scripts["run_testcases"] = run(std::make_shared<node_action::RunTestCasesByUuidNode>(
        status, tool, false, manager, std::make_shared<rirorer::testing::RecordingSleeper>(), exits));
    scripts["collect_execution_result"] = run(std::make_shared<node_action::CollectExecutionResultNode>());
    scripts["stop_app"] = run(std::make_shared<node_action::StopAppNode>(false, manager));
  }

  // Runs the whole graph; returns its phases from the first start on.
  Phases run_graph() {
    const auto factories = nodes->factories();
    RirorerWorkflows workflows{build_rirorer_workflow_graph_baseline_mode(factories, mw.func()),
                               build_fix_start_app_errors_workflow_graph(factories, mw.func())};
    graph::StateGraph<state::GitPRState> pull_request;
    pull_request.add_node("open_pull_request", mw.for_state<state::GitPRState>()(
                                                   "Create Pull Request", [](const state::GitPRState&) {
                                                     return state::GitPRState{};
                                                   }));
    pull_request.add_edge(graph::START, "open_pull_request");
    pull_request.add_edge("open_pull_request", graph::END);
    FixTaskState initial;
    initial.rirorer_task = testing::make_task(data::RirorerTaskType::FIX);
    initial.test_cases_uuid = std::vector<std::string>{"tc-1"};
    final_state = FixTaskWorkflowGraphBuilder(factories, workflows, pull_request.compile(), mw.func())
                      .build_workflow()
                      ->invoke(initial);
    const auto first_start = std::find(mw.phases.begin(), mw.phases.end(), "Start Application");
    return Phases(first_start, mw.phases.end());
  }

  // Writes the project's start script, which runs `command` in its place.
  void start_script(const std::string& command) {
    projects.write("app", "run.sh", "#!/bin/bash\nexec " + command + "\n");
  }
  // What the runner registered, without the process ids (a start's child may
  // not be spawned yet when its runner asks).
  Calls registrations() const {
    Calls calls = registry.calls();
    std::erase_if(calls, [](const std::string& call) { return call.starts_with("child_pid "); });
    return calls;
  }
  fs::path project() const { return projects.dir("app"); }

  const int port = rirorer::testing::closed_loopback_port();
  const std::string entry_point = "http://127.0.0.1:" + std::to_string(port) + "/";
  rirorer::testing::RecordingProcessRegistration registry;
  ProcessRegistry exits;  // no signal comes
  rirorer::testing::RecordingSleeper start_waits;
  std::istringstream console_in;
  std::ostringstream console_out;
  helper::console_ui::ConsoleHandler console{console_in, console_out, false, false};
  node_action::testing::RealProjects projects;
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> manager;
  std::shared_ptr<ScriptedNodeFactories> nodes = std::make_shared<ScriptedNodeFactories>();
  testing::RecordingMiddleware mw;
  std::shared_ptr<rirorer::testing::FakeQuorveltaApiService> status =
      std::make_shared<rirorer::testing::FakeQuorveltaApiService>();
  std::shared_ptr<rirorer::testing::FakeQuorveltaCliService> tool =
      std::make_shared<rirorer::testing::FakeQuorveltaCliService>();
  FixTaskState final_state;
};

const Phases kRetry{"Start Application", "Increase Start App Retry", "Fix Start App Errors", "Review Start App Fixes"};
const Phases kCleanup{"Start Application", "Cleaning cache and retrying Start App", "Fix Start App Errors",
                      "Review Start App Fixes"};
const Phases kTailWithStop{"Collect Reply PR Comments", "Collect Execution Result", "Create Pull Request", "Stop Application"};

Phases joined(std::initializer_list<Phases> parts) {
  Phases out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST_F(StartAndTestRoads, AStartThatNeverAnswersMakesEightAttemptsAroundOneCleanup) {
  // Starts and never opens its port; its command line names the project.
  start_script("-a \"$PWD/never-answers\" sleep 600");

  const Phases phases = run_graph();

  EXPECT_EQ(phases, joined({kRetry, kRetry, kRetry, kCleanup, kRetry, kRetry, kRetry, {"Start Application"}, kTailWithStop}));
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "Start Application"), 8);
  const std::string manager_line = "app_manager " + entry_point;
  const std::string runner_line = "script_runner " + (project() / "run.sh").string();
  Calls expected;
  for (int start = 1; start <= 8; ++start) {
    // Each start ends what an earlier one left before its script runs.
    expected.insert(expected.end(), {manager_line, "end_registered_processes", runner_line});
    if (start == 4) expected.push_back("cleanup_all");
  }
  EXPECT_EQ(registrations(), expected);
  // Each start waited its whole while, through the injected pauses only.
  EXPECT_EQ(start_waits.pauses(),
            std::vector<double>(8 * helper::app_runner::START_WAIT_ATTEMPTS, helper::app_runner::START_WAIT_PAUSE_SECONDS));
  // Every start's child was ended: by the next start, and the last by the stop.
  EXPECT_THAT(rirorer::testing::processes_naming(project()), ::testing::IsEmpty());
  EXPECT_TRUE(tool->calls().empty()) << "no test run";
  EXPECT_EQ(final_state.rirorer_execution_result,
            std::optional<RirorerExecutionResult>(RirorerExecutionResult::EXECUTION_INCOMPLETE))
      << "the last failed start still stands";
}

class StartOnAHeldPort : public StartAndTestRoads {
 protected:
  StartOnAHeldPort() : StartAndTestRoads(true) {}
};

TEST_F(StartOnAHeldPort, EndsTheStartsAtTheFirstWithoutAFixOrACleanup) {
  // A server that is not of the run already answers 200 on the port: a
  // child of a shell of this test, since the stop ends the children of this
  // process (the worker's) that hold the application's ports.
  process::Process holder = process::spawn(
      {.argv = {"sh", "-c", "\"$0\" \"$@\" & wait", kServer, (projects.git.dir().path() / "holder-ready").string(),
                "200", std::to_string(port)},
       .group = process::GroupMode::NewGroup});
  ASSERT_TRUE(holder.expect("serving", std::chrono::seconds(20)));
  start_script("-a \"$PWD/never-runs\" sleep 600");

  const Phases phases = run_graph();

  EXPECT_EQ(phases, joined({{"Start Application"}, kTailWithStop}));
  // The script never ran and nothing was cleaned up; the holder still serves.
  EXPECT_EQ(registrations(), (Calls{"app_manager " + entry_point, "ports [" + std::to_string(port) + "]",
                                    "end_registered_processes"}));
  EXPECT_TRUE(start_waits.pauses().empty());
  EXPECT_FALSE(holder.wait(std::chrono::seconds(0)).has_value()) << "the holder was ended";  // its shell waits for it
  EXPECT_TRUE(tool->calls().empty()) << "no test run";
  // The counts are what one start leaves; the failed start still stands.
  EXPECT_EQ(final_state.start_app_errors, std::optional<bool>(true));
  EXPECT_EQ(final_state.start_app_port_held, std::optional<bool>(true));
  EXPECT_EQ(final_state.start_app_retry_count.value_or(0), 0);
  EXPECT_FALSE(final_state.cleanup_attempted.value_or(false));
  EXPECT_EQ(final_state.rirorer_execution_result,
            std::optional<RirorerExecutionResult>(RirorerExecutionResult::EXECUTION_INCOMPLETE));
  holder.kill_tree(std::chrono::seconds(5));
}

TEST_F(StartAndTestRoads, APassingRunStartsOnceRunsTheTestsAndGoesToTheReplies) {
  // A server answering 200 on the entry point's port once it listens.
  const fs::path ready_file = projects.git.dir().path() / "listening";
  start_waits.on_sleep(until_written(ready_file));
  start_script("-a \"$PWD/answers\" '" + kServer + "' '" + ready_file.string() + "' 200 " +
               std::to_string(port));

  const Phases phases = run_graph();

  EXPECT_EQ(phases, joined({{"Start Application", "Run Test Cases"}, kTailWithStop}));
  EXPECT_EQ(registrations(), (Calls{"app_manager " + entry_point, "end_registered_processes",
                                    "script_runner " + (project() / "run.sh").string()}));
  EXPECT_THAT(console_out.str(), ::testing::HasSubstr("App " + entry_point + " is running"));
  EXPECT_THAT(rirorer::testing::processes_naming(project()), ::testing::IsEmpty()) << "the stop ended the application";
  ASSERT_EQ(tool->calls().size(), 1u);
  EXPECT_EQ(final_state.test_cases_run_details_url, "https://platform.test/runs/7");
  EXPECT_EQ(final_state.rirorer_execution_result,
            std::optional<RirorerExecutionResult>(RirorerExecutionResult::EXECUTION_COMPLETED));
}

}  // namespace
}  // namespace rirorer::workflow::builder
