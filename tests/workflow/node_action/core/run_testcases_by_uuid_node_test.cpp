// The test run against the platform's test-running tool (a stand-in first
// on PATH behind the real client) and the platform on loopback answering the
// run's status, with every pause recorded instead of waited.
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "workflow/node_action/core/run_testcases_by_uuid_node.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "services/quorvelta/cli/quorvelta_cli_service_impl.hpp"
#include "support/core/clock.hpp"
#include "support/core/json_value.hpp"
#include "support/process/process.hpp"
#include "testing/fake_platform.hpp"
#include "testing/log_capture.hpp"
#include "testing/services/quorvelta/api/loopback_platform_api.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/exit_request_sleeper.hpp"
#include "testing/workflow/customer_project_manager/real_projects.hpp"
#include "workflow/process_registry.hpp"
#include "workflow/state/failure_markers.hpp"

namespace rirorer::workflow::node_action {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using rirorer::testing::FakePlatform;
using rirorer::testing::FakeReply;
using rirorer::testing::LogCapture;
using rirorer::testing::ScopedEnv;
using Json = core::Json;

constexpr const char* kSuite = "suite-7";
constexpr const char* kStatusPath = "/api1/api/v1/apps/suite-7/status";
constexpr const char* kDetails = "https://platform.test/runs/7";
constexpr const char* kRunTestcasesByUuidLogger = "rirorer.workflow.node_action.core.run_testcases_by_uuid_node";

// A stand-in for the platform's tool: writes its arguments as one line per
// run into "runs" beside itself and, while the file "hang" exists there,
// runs until something ends it.
constexpr const char* kFakeTool = R"sh(#!/bin/bash
here="$(dirname "$0")"
printf '%s\n' "$*" >> "$here/runs"
[ -f "$here/hang" ] && exec sleep 600
exit 0
)sh";

Json error_of(const std::string& text, const std::vector<std::string>& uuids) {
  Json affected = Json::array();
  for (const auto& uuid : uuids) affected.push_back({{"uuid", uuid}});
  Json error{{"error", text}};
  if (!uuids.empty()) error["affectedTestCases"] = affected;
  return error;
}

FakeReply status(const std::string& word, std::optional<Json> errors = std::nullopt) {
  Json body{{"status", word}, {"detailsUrl", kDetails}};
  if (errors) body["errors"] = *errors;
  return FakeReply::json(200, body);
}

data::Error parsed_error(const Json& error) { return data::Error::from_dict(error, true); }

class TestRun : public ::testing::Test {
 protected:
  TestRun() {
    projects.add("app");
    manager = projects.manager();
    manager->runner_project()->app();  // the runner is set up: its entry point is known
    const auto tool = tools.write("bin/quorvelta", kFakeTool);
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(tools.path() / "cli");
  }

  std::shared_ptr<RunTestCasesByUuidNode> node(bool ignore, std::shared_ptr<core::Sleeper> sleeper = nullptr) {
    auto api = rirorer::testing::loopback_platform_api(platform, kSuite);
    auto cli = std::make_shared<services::quorvelta::QuorveltaCliServiceImpl>(tools.str() + "/cli", "suite-token",
                                                                              kSuite);
    return std::make_shared<RunTestCasesByUuidNode>(api, cli, ignore, manager, sleeper ? sleeper : pauses, registry);
  }
  static FixTaskState task_state() {
    auto task = std::make_shared<data::RirorerTask>();
    task->id = "task-1";
    FixTaskState state;
    state.rirorer_task = task;
    state.test_cases_uuid = std::vector<std::string>{"tc-1", "tc-2"};
    state.ai_iteration_retry_count = 1;
    state.rollback_retry_count = 2;
    return state;
  }
  // The arguments of each run of the tool.
  std::vector<std::string> tool_runs() const {
    if (!std::filesystem::exists(tools.path() / "bin/runs")) return {};
    std::vector<std::string> runs;
    std::istringstream in(tools.read("bin/runs"));
    for (std::string line; std::getline(in, line);) runs.push_back(line);
    return runs;
  }
  std::size_t status_requests() const { return platform.requests("GET", kStatusPath).size(); }

  testing::RealProjects projects;
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> manager;
  FakePlatform platform;
  rirorer::testing::TempDir tools;
  ScopedEnv path{"PATH", (tools.str() + "/bin:" + std::getenv("PATH")).c_str()};
  std::shared_ptr<rirorer::testing::RecordingSleeper> pauses = std::make_shared<rirorer::testing::RecordingSleeper>();
  ProcessRegistry registry;  // a signal of the test's own
};

// The label of `option` ("--branch=") in one run's arguments.
std::string label_of(const std::string& run, const std::string& option) {
  const auto at = run.find(option);
  return at == std::string::npos ? "" : run.substr(at + option.size(), run.find(' ', at) - at - option.size());
}

// ---- outcomes -------------------------------------------------------------------------------

struct OutcomeCase {
  std::string name;
  std::vector<FakeReply> replies;
  bool ignore = false;
  std::size_t tool_runs = 0;
  std::size_t status_requests = 0;
  std::vector<double> pauses;
  std::vector<Json> errors_kept;          // test_cases_run_errors of the update
  std::optional<bool> not_completed;      // test_cases_run_not_completed
  std::string details_url = kDetails;
  std::optional<std::string> marker;      // the failure marker's reason
  std::optional<std::string> raises;      // the start of the error that leaves the node
  std::optional<std::string> line;        // a line the node logs
};
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

std::vector<FakeReply> times(int n, const FakeReply& reply, std::vector<FakeReply> then = {}) {
  std::vector<FakeReply> replies(static_cast<std::size_t>(n), reply);
  replies.insert(replies.end(), then.begin(), then.end());
  return replies;
}

class TestRunOutcomes : public TestRun, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(TestRunOutcomes, CountRunsPollsAndPausesAndWriteTheOutcome) {
  const OutcomeCase& c = GetParam();
  platform.on("GET", kStatusPath, c.replies);
  LogCapture log(kRunTestcasesByUuidLogger);

  std::optional<FixTaskState> update;
  try {
    update = node(c.ignore)->invoke(task_state());
    EXPECT_FALSE(c.raises) << "no error";
  } catch (const std::exception& error) {
    ASSERT_TRUE(c.raises) << error.what();
    EXPECT_THAT(error.what(), ::testing::StartsWith(*c.raises));
  }

  EXPECT_EQ(tool_runs().size(), c.tool_runs);
  EXPECT_EQ(status_requests(), c.status_requests);
  EXPECT_EQ(pauses->pauses(), c.pauses);
  if (c.line) {
    EXPECT_THAT(log.messages(), Contains(*c.line));
  }
  if (c.raises) return;
  FixTaskState expected;
  expected.test_cases_run_errors = std::vector<data::Error>{};
  for (const auto& error : c.errors_kept) expected.test_cases_run_errors->push_back(parsed_error(error));
  expected.test_cases_run_details_url = c.details_url;
  expected.test_cases_run_not_completed = c.not_completed;
  if (c.marker) {
    const state::FailureEntry entry{std::string(RUN_TEST_CASES_NODE_NAME), *c.marker};
    expected.failure_state = state::FailureStateFields{std::vector<state::FailureEntry>{entry}, entry};
  }
  EXPECT_EQ(*update, expected);
}

const Json kMine = error_of("cart total wrong", {"tc-9", "tc-1", "tc-2"});
const Json kOthers = error_of("login slow", {"tc-9"});
const Json kNoCases = error_of("suite crashed", {});

INSTANTIATE_TEST_SUITE_P(
    Table, TestRunOutcomes,
    ::testing::Values(
        OutcomeCase{.name = "FinishedAtTheFirstPoll",
                    .replies = {status("Finished")},
                    .tool_runs = 1,
                    .status_requests = 1,
                    .not_completed = false,
                    .line = "Test cases passed successfully."},
        OutcomeCase{.name = "NewEveryTimeIsNotCompleted",
                    .replies = {status("New")},
                    .tool_runs = 3,
                    .status_requests = 3,
                    .pauses = {30, 30},
                    .not_completed = true,
                    .marker = "Test case execution did not reach a final status (Finished/Failed) after 3 trigger "
                              "attempts. Last status: New.",
                    .line = "Status is New, which is not a final status (Finished/Failed). Retrying test case "
                            "trigger attempt 2/3 after 30 seconds..."},
        OutcomeCase{.name = "TwentyPollsWithoutAFinalStatusTriggerAgain",
                    .replies = times(20, status("Running"), {status("Finished")}),
                    .tool_runs = 2,
                    .status_requests = 21,
                    .pauses = std::vector<double>(20, 30),
                    .not_completed = false,
                    .line = "Status remained Running after 20 checks. Retrying test case trigger."},
        OutcomeCase{.name = "FinishedWithErrorsKeepsTheTasksOwn",
                    .replies = {status("Finished", Json{kOthers, kMine, kNoCases})},
                    .tool_runs = 1,
                    .status_requests = 1,
                    .errors_kept = {kMine},
                    .not_completed = false},
        OutcomeCase{.name = "FailedWithoutErrorsIsMarked",
                    .replies = {status("Failed", Json::array())},
                    .tool_runs = 1,
                    .status_requests = 1,
                    .not_completed = false,
                    .marker = "Test case execution ended with status 'Failed' but did not include test case errors."},
        OutcomeCase{.name = "FailedWithOtherTestCasesErrorsOnlyReadsAsClean",
                    .replies = {status("Failed", Json{kOthers})},
                    .tool_runs = 1,
                    .status_requests = 1,
                    .not_completed = false},
        OutcomeCase{.name = "IgnoredFailedRunReadsAsClean",
                    .replies = {status("Failed", Json{kMine})},
                    .ignore = true,
                    .tool_runs = 1,
                    .status_requests = 1,
                    .not_completed = false,
                    .line = "Ignoring test case execution status: Failed"},
        OutcomeCase{.name = "StatusErrorsInEveryTriggerLeaveTheNode",
                    .replies = {FakeReply::text(404, "no such run")},
                    .tool_runs = 3,
                    .status_requests = 3,
                    .pauses = {2, 2},
                    .raises = "Failed to trigger retest and get status after 3 attempts. Last error: Failed to get "
                              "status for branch RIRORER_BRANCH_"},
        OutcomeCase{.name = "StatusErrorsInEveryTriggerIgnored",
                    .replies = {FakeReply::text(404, "no such run")},
                    .ignore = true,
                    .tool_runs = 3,
                    .status_requests = 3,
                    .pauses = {2, 2},
                    .details_url = "",
                    .line = "Ignoring error"}),
    [](const auto& info) { return info.param.name; });

TEST_F(TestRun, LabelsAreSharedByTheTriggersOfOneRunAndNewOnTheNext) {
  platform.on("GET", kStatusPath, {status("Canceled"), status("Finished")});
  node(false)->invoke(task_state());
  node(false)->invoke(task_state());
  const auto runs = tool_runs();
  ASSERT_EQ(runs.size(), 3u);
  for (const auto& run : runs) {
    EXPECT_THAT(label_of(run, "--branch="), MatchesRegex("RIRORER_BRANCH_[0-9a-f]{8}"));
    EXPECT_THAT(label_of(run, "--commit="), MatchesRegex("RIRORER_COMMIT_[0-9a-f]{8}"));
    EXPECT_THAT(run, HasSubstr("--test-case-uuid tc-1 --test-case-uuid tc-2 --localhost --url=http://localhost:3000"));
  }
  EXPECT_EQ(label_of(runs[0], "--branch="), label_of(runs[1], "--branch="));
  EXPECT_EQ(label_of(runs[0], "--commit="), label_of(runs[1], "--commit="));
  EXPECT_NE(label_of(runs[0], "--branch=").substr(15), label_of(runs[0], "--commit=").substr(15))
      << "two independent identifiers";
  EXPECT_NE(label_of(runs[2], "--branch="), label_of(runs[0], "--branch="));
  EXPECT_NE(label_of(runs[2], "--commit="), label_of(runs[0], "--commit="));
  const auto asked = platform.requests("GET", kStatusPath);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].param("branchName"), label_of(runs[0], "--branch="));
  EXPECT_EQ(asked[1].param("branchName"), label_of(runs[0], "--branch="));
  EXPECT_EQ(asked[2].param("branchName"), label_of(runs[2], "--branch="));
}

TEST_F(TestRun, MissingKeysLeaveTheNodeBeforeTheRunWhateverTheFlag) {
  FixTaskState state = task_state();
  state.test_cases_uuid.reset();
  EXPECT_THROW(node(true)->invoke(state), core::KeyError);
  EXPECT_TRUE(tool_runs().empty());
}

// ---- a stop of the worker during the run ----------------------------------------------------

// Tells a registry of the test's own of every child the process layer starts.
class ForwardingObserver : public process::ChildObserver {
 public:
  explicit ForwardingObserver(ProcessRegistry& registry) : registry_(registry) {}
  void child_started(pid_t pid, bool leads_group) override {
    registry_.child_started(pid, leads_group);
    std::lock_guard lock(mutex_);
    ++started_;
    changed_.notify_all();
  }
  void child_reaped(pid_t pid) override { registry_.child_reaped(pid); }
  void await_start() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return started_ > 0; });
  }
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  ProcessRegistry& registry_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
};

// How a run of `node` ended that SIGTERM stopped, through `registry`, while
// the tool ran.
struct StoppedRun {
  std::optional<int> left_with_signal;  // the ExitRequest's signal
  std::string other_error;
  int tool_starts = 0;
};

StoppedRun stop_during_the_tool_run(RunTestCasesByUuidNode& node, ProcessRegistry& registry,
                                    const FixTaskState& state) {
  ForwardingObserver observer(registry);
  process::set_child_observer(&observer);
  StoppedRun stopped;
  std::thread graph_thread([&] {
    try {
      node.invoke(state);
    } catch (const ExitRequest& request) {
      stopped.left_with_signal = request.signal;
    } catch (const std::exception& error) {
      stopped.other_error = error.what();
    }
  });
  observer.await_start();  // the tool runs, registered
  registry.handle_signal(SIGTERM);
  graph_thread.join();
  process::set_child_observer(nullptr);
  stopped.tool_starts = observer.started();
  return stopped;
}

TEST_F(TestRun, AStopSignalEndsTheToolAndThePauseThatFollows) {
  platform.on("GET", kStatusPath, {status("Running")});
  tools.write("bin/hang", "");
  auto run = node(false, std::make_shared<ExitRequestSleeper>(registry, pauses));

  const StoppedRun stopped = stop_during_the_tool_run(*run, registry, task_state());

  EXPECT_EQ(stopped.left_with_signal, SIGTERM) << stopped.other_error;
  EXPECT_EQ(stopped.tool_starts, 1) << "one run of the tool, ended by the clean-up";
  EXPECT_EQ(status_requests(), 1u) << "one poll after the tool ended, then the pause ends the node";
  EXPECT_TRUE(pauses->pauses().empty()) << "no pause is waited out";
}

// A status that asks for a new trigger after the stop ended the tool: the
// node leaves without announcing the trigger that would not come.
TEST_F(TestRun, AStopSignalDuringTheToolAnnouncesNoRetry) {
  platform.on("GET", kStatusPath, {status("New")});
  tools.write("bin/hang", "");
  auto run = node(false, std::make_shared<ExitRequestSleeper>(registry, pauses));
  LogCapture log(kRunTestcasesByUuidLogger);

  const StoppedRun stopped = stop_during_the_tool_run(*run, registry, task_state());

  EXPECT_EQ(stopped.left_with_signal, SIGTERM) << stopped.other_error;
  EXPECT_EQ(stopped.tool_starts, 1);
  EXPECT_EQ(status_requests(), 1u);
  EXPECT_THAT(log.messages(), Not(Contains(HasSubstr("Retrying test case trigger"))));
  EXPECT_TRUE(pauses->pauses().empty());
}

TEST_F(TestRun, AStopSignalDuringAPauseLeavesAtOnce) {
  platform.on("GET", kStatusPath, {status("Running")});
  // The signal arrives while the first pause passes.
  auto signal = std::make_shared<rirorer::testing::RecordingSleeper>(
      nullptr, [this](core::Seconds) { registry.handle_signal(SIGINT); });
  EXPECT_THROW(node(false, std::make_shared<ExitRequestSleeper>(registry, signal))->invoke(task_state()), ExitRequest);
  EXPECT_EQ(signal->pauses(), std::vector<double>{30});
  EXPECT_EQ(tool_runs().size(), 1u);
  EXPECT_EQ(status_requests(), 1u);
}

}  // namespace
}  // namespace rirorer::workflow::node_action
