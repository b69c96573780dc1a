// The phase middleware around one node run: against a loopback platform
// (the real client over HTTP) for the calls the platform sees, and against a
// recording client for the failure paths of each platform call.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/quorvelta/api/quorvelta_api_service_impl.hpp"
#include "support/core/json_value.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/services/quorvelta/phase_middleware_fakes.hpp"
#include "support/core/clock.hpp"
#include "testing/fake_platform.hpp"
#include "utils/log_utils.hpp"
#include "utils/sanitizer_utils.hpp"
#include "workflow/middleware/phase_update_middleware.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/state/run_test_cases_state.hpp"
#include "support/http/curl_http_client.hpp"

namespace rirorer::workflow::middleware {
namespace {

using core::ManualWaitClock;
using rirorer::testing::FakePlatform;
using rirorer::testing::FakeReply;
using rirorer::testing::RecordedRequest;
using state::FailureEntry;
using state::FailureStateFields;
using state::RunTestCasesState;
using rirorer::testing::FakeQuorveltaApiService;
using testing::RecordCollector;
using Json = core::Json;

constexpr const char* kMiddlewareLogger = "rirorer.workflow.middleware.phase_update_middleware";
const std::string kTask = "/api2/api/v1/rirorer/tasks/42";
const std::string kPhases = kTask + "/phases";
const std::string kPhase = kPhases + "/p-1";
const std::string kLogs = kPhase + "/logs";

logging::Logger& node_log() { return logging::get_logger("rirorer.workflow.middleware_test_node"); }

RunTestCasesState state_of_task(const std::string& status = "IN_PROGRESS") {
  auto task = std::make_shared<data::RirorerTask>();
  task->id = "42";
  task->status = status;
  RunTestCasesState state;
  state.rirorer_task = state::RirorerTaskPtr(task);
  state.start_app_retry_count = 1;
  return state;
}

std::vector<std::string> log_messages(const RecordedRequest& request) {
  std::vector<std::string> out;
  const Json body = request.json();
  for (const auto& entry : body.at("logs")) out.push_back(entry.at("message").get<std::string>());
  return out;
}

// A created-at text of a shipped line: local "YYYY-MM-DDTHH:MM:SS" and, when
// the milliseconds are not 0, "." and the milliseconds followed by "000".
bool is_line_time(const std::string& text) {
  auto digits = [&](std::size_t pos, std::size_t n) {
    for (std::size_t i = pos; i < pos + n; ++i)
      if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    return true;
  };
  bool base = text.size() >= 19 && digits(0, 4) && text[4] == '-' && digits(5, 2) && text[7] == '-' &&
              digits(8, 2) && text[10] == 'T' && digits(11, 2) && text[13] == ':' && digits(14, 2) &&
              text[16] == ':' && digits(17, 2);
  if (!base) return false;
  if (text.size() == 19) return true;
  return text.size() == 26 && text[19] == '.' && digits(20, 6) && text.substr(23) == "000" && text.substr(20) != "000000";
}

class PhaseMiddlewareLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.on("GET", kTask, {FakeReply::data(Json{{"id", "42"}, {"status", "IN_PROGRESS"}})});
    platform.on("POST", kPhases, {FakeReply::data(Json{{"id", "p-1"}, {"name", "Start Application"}})});
    platform.on("POST", kLogs, {FakeReply::json(200, Json{{"data", Json::object()}})});
    platform.on("PATCH", kPhase, {FakeReply::json(200, Json{{"data", Json::object()}})});
    services::quorvelta::ApiServiceOptions o;
    o.http_client = std::make_shared<http::CurlHttpClient>();
    o.sleeper = std::make_shared<rirorer::testing::RecordingSleeper>();
    o.clock = clock;
    o.base_endpoint_api = platform.base_url() + "/api1";
    o.base_endpoint_api_2 = platform.base_url() + "/api2";
    o.kettro_base_url = platform.base_url() + "/kettro";
    api = std::make_shared<services::quorvelta::QuorveltaApiServiceImpl>("rirorer-token", "suite-token", "suite-7",
                                                                         std::move(o));
  }

  PhaseUpdateMiddlewareFunc<RunTestCasesState> middleware() {
    return bind_phase_update_middleware(api, PhaseMiddlewareOptions{clock, wait_clock});
  }

  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const auto& request : platform.requests()) out.push_back(request.method + " " + request.path);
    return out;
  }

  // 2024-12-31T23:59:59.250000Z
  std::shared_ptr<rirorer::testing::FakeClock> clock = std::make_shared<rirorer::testing::FakeClock>(
      std::chrono::system_clock::time_point{std::chrono::seconds{1735689599} + std::chrono::milliseconds{250}});
  std::shared_ptr<ManualWaitClock> wait_clock = std::make_shared<ManualWaitClock>();
  FakePlatform platform;
  std::shared_ptr<services::quorvelta::QuorveltaApiService> api;
  RecordCollector records;
};

TEST_F(PhaseMiddlewareLoopbackTest, ANodeRunIsOnePhaseWithItsUiLinesInBatchesAndItsOutcome) {
  bool ran = false;
  NodeFn<RunTestCasesState> wrapped =
      middleware()("Start Application", [&ran](const RunTestCasesState& state) {
        ran = true;
        EXPECT_EQ(state.start_app_retry_count, 1);
        node_log().info_ui("Starting containers");
        node_log().info("compose output kept local");
        node_log().debug("debug kept local");
        node_log().warn_ui("Port 8080 busy, using 8081");
        node_log().debug_ui("Health check passed");
        node_log().error_ui("One service restarted");
        RunTestCasesState update;
        update.start_app_errors = false;
        return update;
      });
  EXPECT_TRUE(platform.requests().empty()) << "wrapping sends nothing";

  RunTestCasesState result = wrapped(state_of_task());

  EXPECT_TRUE(ran);
  EXPECT_EQ(result.start_app_errors, false);
  EXPECT_FALSE(result.rirorer_task.has_value()) << "the node's own updates come back";
  ASSERT_EQ(calls(), (std::vector<std::string>{"GET " + kTask, "POST " + kPhases, "POST " + kLogs, "POST " + kLogs,
                                               "POST " + kLogs, "PATCH " + kPhase}));
  const auto requests = platform.requests();
  EXPECT_EQ(requests[1].json(), (Json{{"name", "Start Application"}}));
  EXPECT_EQ(log_messages(requests[2]), std::vector<std::string>{"Starting phase: Start Application"});
  EXPECT_EQ(log_messages(requests[3]),
            (std::vector<std::string>{"DEBUG_UI - Starting execution of Start Application",
                                      "INFO_UI - Starting containers", "WARN_UI - Port 8080 busy, using 8081",
                                      "DEBUG_UI - Health check passed", "ERROR_UI - One service restarted"}));
  const Json batch = requests[3].json();
  for (const auto& entry : batch.at("logs"))
    EXPECT_TRUE(is_line_time(entry.at("createdAt").get<std::string>())) << entry.dump();
  EXPECT_EQ(requests[4].json(), (Json{{"logs", Json::array({Json{{"message", "Node Start Application finished "
                                                                              "successfully."},
                                                                  {"createdAt", local_isoformat(clock->now())}}})}}));
  EXPECT_EQ(local_isoformat(clock->now()).substr(19), ".250000");
  EXPECT_EQ(requests[5].json(), (Json{{"status", "SUCCESS"}}));
  // "Creating phase for" is logged before the capture and stays local.
  EXPECT_TRUE(records.has("DEBUG_UI", "Creating phase for Start Application with task ID: 42"));
  EXPECT_TRUE(records.has("DEBUG", "Created phase with ID: p-1"));
  EXPECT_TRUE(records.has("INFO", "Successfully completed Start Application"));
}

TEST_F(PhaseMiddlewareLoopbackTest, ManyLinesGoOutInBatchesOfAtMostAHundred) {
  NodeFn<RunTestCasesState> wrapped = middleware()("Run Test Cases", [](const RunTestCasesState&) {
    for (int i = 0; i < 250; ++i) node_log().info_ui("test step {}", i);
    return RunTestCasesState{};
  });
  wrapped(state_of_task());

  const auto requests = platform.requests(); 
  ASSERT_EQ(requests.size(), 8u);
  EXPECT_EQ(log_messages(requests[2]), std::vector<std::string>{"Starting phase: Run Test Cases"});
  // The middleware's own "Starting execution of" line is the first of 251.
  EXPECT_EQ(log_messages(requests[3]).size(), 100u);
  EXPECT_EQ(log_messages(requests[4]).size(), 100u);
  EXPECT_EQ(log_messages(requests[5]).size(), 51u);
  EXPECT_EQ(log_messages(requests[3]).front(), "DEBUG_UI - Starting execution of Run Test Cases");
  EXPECT_EQ(log_messages(requests[5]).back(), "INFO_UI - test step 249");
  EXPECT_EQ(log_messages(requests[6]), std::vector<std::string>{"Node Run Test Cases finished successfully."});
  EXPECT_EQ(requests[7].method + " " + requests[7].json().dump(), "PATCH {\"status\":\"SUCCESS\"}");
}

TEST_F(PhaseMiddlewareLoopbackTest, ANodeThatLogsNoUiLineShipsOnlyTheMiddlewaresOwnLines) {
  NodeFn<RunTestCasesState> wrapped = middleware()("Enable HTTPS", [](const RunTestCasesState&) {
    node_log().info("nothing for the operator");
    return RunTestCasesState{};
  });
  wrapped(state_of_task());
  const auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(log_messages(requests[3]), std::vector<std::string>{"DEBUG_UI - Starting execution of Enable HTTPS"});
}

TEST_F(PhaseMiddlewareLoopbackTest, ANodeErrorClosesThePhaseAsFailedAndIsThrownAgainUnchanged) {
  utils::register_secret("ghp_phase_secret_0123");
  std::exception_ptr thrown = std::make_exception_ptr(std::runtime_error("push with ghp_phase_secret_0123 refused"));
  NodeFn<RunTestCasesState> wrapped = middleware()("Rollback Changes", [thrown](const RunTestCasesState&) {
    node_log().info_ui("Resetting web-app");
    std::rethrow_exception(thrown);
    return RunTestCasesState{};
  });

  std::exception_ptr caught;
  try {
    wrapped(state_of_task());
  } catch (const std::runtime_error&) {
    caught = std::current_exception();
  }
  ASSERT_TRUE(caught);
  EXPECT_EQ(caught, thrown) << "the very same error object";

  ASSERT_EQ(calls(), (std::vector<std::string>{"GET " + kTask, "POST " + kPhases, "POST " + kLogs, "POST " + kLogs,
                                               "POST " + kLogs, "PATCH " + kPhase}));
  const auto requests = platform.requests();
  EXPECT_EQ(log_messages(requests[3]), (std::vector<std::string>{"DEBUG_UI - Starting execution of Rollback Changes",
                                                                 "INFO_UI - Resetting web-app"}));
  EXPECT_EQ(log_messages(requests[4]),
            std::vector<std::string>{"Node Rollback Changes failed with exception: push with [REDACTED] refused"});
  EXPECT_EQ(requests[5].json(), (Json{{"status", "FAILURE"}}));
  EXPECT_TRUE(records.has("ERROR", "Exception in node Rollback Changes"));
  for (const auto& line : records.lines(kMiddlewareLogger)) EXPECT_EQ(line.rfind("TRACE RESULT: ", 0), std::string::npos);
}

struct StopCase {
  std::string status;
};
std::ostream& operator<<(std::ostream& os, const StopCase& c) { return os << c.status; }

class PhaseMiddlewareStopTest : public PhaseMiddlewareLoopbackTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(PhaseMiddlewareStopTest, ATaskStoppedOnThePlatformStopsTheRunBeforeTheNode) {
  const std::string status = GetParam().status;
  platform.on("GET", kTask, {FakeReply::data(Json{{"id", "42"}, {"status", status}})});
  bool ran = false;
  NodeFn<RunTestCasesState> wrapped = middleware()("Start Application", [&ran](const RunTestCasesState&) {
    ran = true;
    return RunTestCasesState{};
  });

  try {
    // The task in the state still reads IN_PROGRESS: the platform's status counts.
    wrapped(state_of_task("IN_PROGRESS"));
    FAIL() << "no stop";
  } catch (const StopExecutionException& stop) {
    EXPECT_EQ(std::string(stop.what()), "Task 42 has been " + status + ". Stopping execution at node 'Start Application'.");
    EXPECT_EQ(stop.status_value(), status);
    ASSERT_NE(stop.state_as<RunTestCasesState>(), nullptr);
    EXPECT_EQ(stop.state_as<RunTestCasesState>()->start_app_retry_count, 1);
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(calls(), std::vector<std::string>{"GET " + kTask}) << "no phase for the stopped node";
  EXPECT_TRUE(records.has("INFO_UI", "Rirorer task 42 status is " + status +
                                         ". Current execution is being stopped and entering into idle mode."));
  EXPECT_TRUE(records.has("INFO", "Cancelling execution of node 'Start Application' due to task status."));
}

INSTANTIATE_TEST_SUITE_P(Statuses, PhaseMiddlewareStopTest,
                         ::testing::Values(StopCase{"TERMINATED"}, StopCase{"USER_INTERRUPTED"}, StopCase{"FAILURE"}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.status; });

TEST_F(PhaseMiddlewareLoopbackTest, APhaseThePlatformRefusesLeavesTheLinesLocalAndSendsNoIdlessRequest) {
  platform.on("POST", kPhases, {FakeReply::json(400, Json{{"error", "no"}})});
  bool ran = false;
  NodeFn<RunTestCasesState> wrapped = middleware()("Clone Repository", [&ran](const RunTestCasesState&) {
    ran = true;
    node_log().info_ui("Cloning web-app");
    return RunTestCasesState{};
  });
  wrapped(state_of_task());
  EXPECT_TRUE(ran);
  EXPECT_EQ(calls(), (std::vector<std::string>{"GET " + kTask, "POST " + kPhases}));
  EXPECT_TRUE(records.has("INFO_UI", "Cloning web-app")) << "the line is still in the local log";
  EXPECT_TRUE(records.has("DEBUG", "Created phase with ID: None"));
}

// ---- failure paths of the platform calls, with a recording client ------------------------------

class PhaseMiddlewareTest : public ::testing::Test {
 protected:
  NodeFn<RunTestCasesState> wrap(const std::string& name, NodeOrAction<RunTestCasesState> node) {
    return phase_update_middleware<RunTestCasesState>(name, std::move(node), api,
                                                      PhaseMiddlewareOptions{clock, wait_clock});
  }
  static NodeFn<RunTestCasesState> returning(RunTestCasesState update) {
    return [update](const RunTestCasesState&) { return update; };
  }
  std::vector<std::string> middleware_warnings() const {
    std::vector<std::string> out;
    for (const auto& line : records.lines(kMiddlewareLogger))
      if (line.rfind("WARNING ", 0) == 0) out.push_back(line.substr(8));
    return out;
  }

  std::shared_ptr<FakeQuorveltaApiService> api = std::make_shared<FakeQuorveltaApiService>();
  std::shared_ptr<rirorer::testing::FakeClock> clock = std::make_shared<rirorer::testing::FakeClock>();
  std::shared_ptr<ManualWaitClock> wait_clock = std::make_shared<ManualWaitClock>();
  RecordCollector records;
};

TEST_F(PhaseMiddlewareTest, WithoutATaskIdTheNodeRunsAndNothingIsSent) {
  RunTestCasesState update;
  update.cleanup_attempted = true;
  RunTestCasesState no_task;
  RunTestCasesState result = wrap("Initialize Repos State", returning(update))(no_task);
  EXPECT_EQ(result, update);
  EXPECT_TRUE(api->calls().empty());
  EXPECT_EQ(middleware_warnings(),
            std::vector<std::string>{"No rirorer task id is specified, proceeding without status check"});
}

TEST_F(PhaseMiddlewareTest, AFailedTaskFetchIsAWarningAndTheNodeRuns) {
  api->on_get_task = [](const std::string&) -> std::optional<data::RirorerTask> {
    throw core::ConnectionError("platform unreachable");
  };
  bool ran = false;
  wrap("Start Application", [&ran](const RunTestCasesState&) {
    ran = true;
    return RunTestCasesState{};
  })(state_of_task());
  EXPECT_TRUE(ran);
  EXPECT_EQ(middleware_warnings(), std::vector<std::string>{"Failed to check rirorer task status for rirorer task id "
                                                            "42: platform unreachable"});
  EXPECT_EQ(api->ops(), (std::vector<std::string>{"get_rirorer_task", "create_phase", "update_logs", "update_logs",
                                                  "update_phase"}));
}

TEST_F(PhaseMiddlewareTest, ATaskThePlatformDoesNotReturnIsNotChecked) {
  api->on_get_task = [](const std::string&) { return std::optional<data::RirorerTask>(); };
  bool ran = false;
  wrap("Start Application", [&ran](const RunTestCasesState&) {
    ran = true;
    return RunTestCasesState{};
  })(state_of_task());
  EXPECT_TRUE(ran);
  EXPECT_TRUE(middleware_warnings().empty());
}

TEST_F(PhaseMiddlewareTest, APhaseCreationThatThrowsIsAWarningAndTheNodeRunsWithoutPhaseCalls) {
  api->on_create_phase = [](const std::string&, const std::string&) -> std::optional<std::string> {
    throw core::InvalidValueError("garbled reply");
  };
  bool ran = false;
  wrap("Clone Repository", [&ran](const RunTestCasesState&) {
    ran = true;
    node_log().info_ui("Cloning");
    return RunTestCasesState{};
  })(state_of_task());
  EXPECT_TRUE(ran);
  EXPECT_EQ(middleware_warnings(),
            std::vector<std::string>{"[WARN] Failed to update phase to 'start' for Clone Repository: garbled reply"});
  EXPECT_EQ(api->ops(), (std::vector<std::string>{"get_rirorer_task", "create_phase"}));
}

TEST_F(PhaseMiddlewareTest, AFailingLastLineSkipsTheStatusAndKeepsTheOutcome) {
  api->on_update_logs = [](const std::vector<PhaseLogEntry>& logs) -> bool {
    if (logs.size() == 1 && logs[0].message.rfind("Node ", 0) == 0) throw std::runtime_error("logs endpoint down");
    return true;
  };
  RunTestCasesState update;
  update.cleanup_failure = false;
  EXPECT_EQ(wrap("Stop Application", returning(update))(state_of_task()), update);
  EXPECT_EQ(middleware_warnings(), std::vector<std::string>{"Failed to update phase status to SUCCESS for Stop "
                                                            "Application: logs endpoint down"});
  EXPECT_EQ(api->ops().back(), "update_logs");

  api = std::make_shared<FakeQuorveltaApiService>();
  api->on_update_logs = [](const std::vector<PhaseLogEntry>& logs) -> bool {
    if (logs.size() == 1 && logs[0].message.rfind("Node ", 0) == 0) throw std::runtime_error("logs endpoint down");
    return true;
  };
  records.clear();
  EXPECT_THROW(wrap("Stop Application", [](const RunTestCasesState&) -> RunTestCasesState {
                 throw core::RuntimeError("docker gone");
               })(state_of_task()),
               core::RuntimeError);
  EXPECT_EQ(middleware_warnings(),
            std::vector<std::string>{"Failed to update phase to FAILURE for Stop Application: logs endpoint down"});
  EXPECT_EQ(api->ops().back(), "update_logs");
}

struct OutcomeCase {
  std::string name;
  std::optional<FailureStateFields> failure_state;
  std::string last_line;
  std::string status;
  std::optional<std::string> error_line;
};
std::ostream& operator<<(std::ostream& os, const OutcomeCase& c) { return os << c.name; }

class PhaseMiddlewareOutcomeTest : public PhaseMiddlewareTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(PhaseMiddlewareOutcomeTest, TheLastLineAndStatusFollowTheReturnedUpdates) {
  const OutcomeCase& c = GetParam();
  RunTestCasesState update;
  update.failure_state = c.failure_state;
  update.test_cases_run_not_completed = true;

  RunTestCasesState result = wrap("Run Test Cases", returning(update))(state_of_task());

  EXPECT_EQ(result, update) << "returned as the node returned it, nothing thrown";
  const auto calls = api->calls();
  ASSERT_GE(calls.size(), 2u);
  const auto& last_line = calls[calls.size() - 2];
  ASSERT_EQ(last_line.op, "update_logs");
  ASSERT_EQ(last_line.logs.size(), 1u);
  EXPECT_EQ(last_line.logs[0].message, c.last_line);
  EXPECT_EQ(last_line.logs[0].createdAt, local_isoformat(clock->now()));
  EXPECT_EQ(last_line.phase_id, "p-1");
  EXPECT_EQ(calls.back().op, "update_phase");
  EXPECT_EQ(calls.back().status, c.status);
  bool logged = false;
  for (const auto& line : records.lines(kMiddlewareLogger)) logged = logged || line.rfind("ERROR Critical", 0) == 0;
  EXPECT_EQ(logged, c.error_line.has_value());
  if (c.error_line) {
    EXPECT_TRUE(records.has("ERROR", *c.error_line));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, PhaseMiddlewareOutcomeTest,
    ::testing::Values(
        OutcomeCase{"no_failure_state", std::nullopt, "Node Run Test Cases finished successfully.", "SUCCESS",
                    std::nullopt},
        OutcomeCase{"earlier_failures_only",
                    FailureStateFields{.failures = std::vector<FailureEntry>{{"Start Application", "boom"}}},
                    "Node Run Test Cases finished successfully.", "SUCCESS", std::nullopt},
        OutcomeCase{"critical_failure_with_reason",
                    FailureStateFields{.failures = std::vector<FailureEntry>{{"Run Test Cases", "3 tests failed"}},
                                       .critical_failure = FailureEntry{"Run Test Cases", "3 tests failed"}},
                    "Node Run Test Cases reported failure via state. Reason: [Run Test Cases] 3 tests failed",
                    "FAILURE", "Critical failure detected: [Run Test Cases] 3 tests failed"},
        OutcomeCase{"critical_failure_without_reason",
                    FailureStateFields{.failures = std::vector<FailureEntry>{},
                                       .critical_failure = FailureEntry{"Run Test Cases", std::nullopt}},
                    "Node Run Test Cases reported failure via state. Reason: critical failure from Run Test Cases",
                    "FAILURE", "Critical failure detected: critical failure from Run Test Cases"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

// A node object runs through invoke with the state alone.
class RecordingNode : public node_action::BaseNodeAction<RunTestCasesState> {
 public:
  using graph::Node<RunTestCasesState>::invoke;
  RunTestCasesState invoke(const RunTestCasesState& state, const graph::RunConfig& config) override {
    seen_limit = config.recursion_limit;
    seen_thread = config.thread_id;
    seen_retry_count = state.start_app_retry_count;
    RunTestCasesState update;
    update.start_app_retry_count = state.start_app_retry_count.value_or(0) + 1;
    return update;
  }
  int seen_limit = 0;
  std::string seen_thread = "unset";
  std::optional<int> seen_retry_count;
};

TEST_F(PhaseMiddlewareTest, ANodeObjectRunsThroughInvokeWithTheStateAlone) {
  auto node = std::make_shared<RecordingNode>();
  PhaseUpdateMiddlewareFunc<RunTestCasesState> middleware =
      bind_phase_update_middleware(api, PhaseMiddlewareOptions{clock, wait_clock});
  NodeFn<RunTestCasesState> wrapped = middleware("Increase Start App Retry", node);
  RunTestCasesState result = wrapped(state_of_task());
  EXPECT_EQ(result.start_app_retry_count, 2);
  EXPECT_EQ(node->seen_retry_count, 1);
  EXPECT_EQ(node->seen_limit, graph::RunConfig().recursion_limit);
  EXPECT_EQ(node->seen_thread, "");

  const PhaseUpdateNode<RunTestCasesState>* inner = phase_update_node_of(wrapped);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->node_name(), "Increase Start App Retry");
  EXPECT_EQ(phase_update_node_of(returning(RunTestCasesState{})), nullptr);
}

TEST_F(PhaseMiddlewareTest, EachRunOpensItsOwnPhase) {
  NodeFn<RunTestCasesState> wrapped = wrap("Start Application", returning(RunTestCasesState{}));
  wrapped(state_of_task());
  wrapped(state_of_task());
  std::vector<std::string> created;
  for (const auto& call : api->calls())
    if (call.op == "create_phase") created.push_back(call.task_id + ":" + call.detail);
  EXPECT_EQ(created, (std::vector<std::string>{"42:Start Application", "42:Start Application"}));
}

TEST_F(PhaseMiddlewareTest, TheResultTraceMasksTheTasksRepositoryTokens) {
  const std::string token = "repo-token-TRACE-2468";
  auto task = std::make_shared<data::RirorerTask>(data::RirorerTask::from_dict(Json::parse(
      R"({"id": "42", "settings": {"repositories": [{"id": "r1", "repoName": "acme/app", "mainBranch": "main",
          "accessToken": ")" + token + R"("}]}})")));
  RunTestCasesState update;
  update.rirorer_task = state::RirorerTaskPtr(task);
  wrap("Initialize Repos State", returning(update))(state_of_task());

  std::vector<std::string> traces;
  for (const auto& line : records.lines(kMiddlewareLogger))
    if (line.rfind("TRACE RESULT: ", 0) == 0) traces.push_back(line);
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_NE(traces[0].find("acme/app"), std::string::npos) << traces[0];
  EXPECT_EQ(traces[0].find(token), std::string::npos) << traces[0];
}

}  // namespace
}  // namespace rirorer::workflow::middleware
