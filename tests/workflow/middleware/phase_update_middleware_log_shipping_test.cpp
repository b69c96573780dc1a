// The shipping of a phase's operator-facing lines: what is queued, how the
// sender batches it, flush and close with their deadlines, and the parsing of
// a queued line into a phase log entry. Time is a ManualWaitClock: nothing
// here waits for real time to pass.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "testing/services/quorvelta/phase_middleware_fakes.hpp"
#include "utils/log_utils.hpp"
#include "utils/sanitizer_utils.hpp"
#include "workflow/middleware/phase_update_middleware.hpp"

namespace rirorer::workflow::middleware {
namespace {

using core::ManualWaitClock;
using rirorer::testing::FakeQuorveltaApiService;
using testing::RecordCollector;

logging::Logger& shipping_node_log() { return logging::get_logger("rirorer.workflow.shipping_test_node"); }

// The local "YYYY-MM-DDTHH:MM:SS[.mmm000]" of a record's time, built apart
// from the code under test.
std::string expected_created_at(std::chrono::system_clock::time_point created) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(created.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string text = buffer;
  if (ms % 1000 != 0) text += fmt::format(".{:03d}000", ms % 1000);
  return text;
}

class LogShippingTest : public ::testing::Test {
 protected:
  // Lets the sender deal with everything that happened so far: wakes it
  // without moving the time and returns once it has blocked again, that is,
  // found the queue empty. The sender is the only waiter on the clock here.
  void settle() {
    std::uint64_t before = clock->blocks();
    clock->advance(core::Seconds(0));
    ASSERT_TRUE(clock->await_blocks(before + 1));
  }

  std::shared_ptr<FakeQuorveltaApiService> api = std::make_shared<FakeQuorveltaApiService>();
  std::shared_ptr<ManualWaitClock> clock = std::make_shared<ManualWaitClock>();
  RecordCollector records;
};

TEST_F(LogShippingTest, OnlyTheFourUiLevelsAreShippedWithLevelNameAndLocalTime) {
  {
    auto capture = capture_logs_to_api(api, "42", "p-1", clock);
    shipping_node_log().trace("trace line");
    shipping_node_log().debug("debug line");
    shipping_node_log().debug_ui("debug ui line");
    shipping_node_log().info("info line");
    shipping_node_log().info_ui("info ui line");
    shipping_node_log().warning("warning line");
    shipping_node_log().warn_ui("warn ui line");
    shipping_node_log().error("error line");
    shipping_node_log().error_ui("error ui line");
    shipping_node_log().critical("critical line");
  }
  ASSERT_EQ(api->batches().size(), 1u);
  const auto batch = api->batches()[0];
  std::vector<std::string> messages;
  for (const auto& entry : batch) messages.push_back(entry.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"DEBUG_UI - debug ui line", "INFO_UI - info ui line",
                                                "WARN_UI - warn ui line", "ERROR_UI - error ui line"}));
  // Each entry carries the local time of its own record.
  std::vector<std::string> expected_times;
  for (const auto& record : records.records())
    if (is_ui_level_name(record.level) && record.logger == "rirorer.workflow.shipping_test_node")
      expected_times.push_back(expected_created_at(record.created));
  ASSERT_EQ(expected_times.size(), 4u);
  for (std::size_t i = 0; i < batch.size(); ++i) EXPECT_EQ(batch[i].createdAt, expected_times[i]) << i;
  EXPECT_EQ(api->calls()[0].task_id, "42");
  EXPECT_EQ(api->calls()[0].phase_id, "p-1");
}

TEST_F(LogShippingTest, ARunWithoutUiLinesSendsNothing) {
  {
    auto capture = capture_logs_to_api(api, "42", "p-1", clock);
    shipping_node_log().info("only local");
    shipping_node_log().error("only local too");
  }
  EXPECT_TRUE(api->calls().empty());
}

TEST_F(LogShippingTest, FullBatchesOfAHundredGoOutAtOnceAndTheRestOnLeaving) {
  {
    auto capture = capture_logs_to_api(api, "42", "p-1", clock);
    for (int i = 0; i < 250; ++i) shipping_node_log().info_ui("line {}", i);
    ASSERT_TRUE(api->wait_for_calls(2));
    settle();
    // No time has passed: the 50 left wait for the interval or the flush.
    EXPECT_EQ(api->batches().size(), 2u);
  }
  const auto batches = api->batches();
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].size(), 100u);
  EXPECT_EQ(batches[1].size(), 100u);
  EXPECT_EQ(batches[2].size(), 50u);
  EXPECT_EQ(batches[0].front().message, "INFO_UI - line 0");
  EXPECT_EQ(batches[1].front().message, "INFO_UI - line 100");
  EXPECT_EQ(batches[2].back().message, "INFO_UI - line 249");
}

TEST_F(LogShippingTest, ALoneLineGoesOutWhenTheIntervalSinceTheStartHasPassed) {
  auto capture = capture_logs_to_api(api, "42", "p-1", clock);
  settle();
  clock->advance(core::Seconds(2));
  settle();
  shipping_node_log().info_ui("after two seconds");
  settle();
  clock->advance(core::Seconds(7));
  settle();
  EXPECT_TRUE(api->calls().empty()) << "9 s after the start";
  clock->advance(core::Seconds(1));
  ASSERT_TRUE(api->wait_for_calls(1));
  ASSERT_EQ(api->batches().size(), 1u);
  EXPECT_EQ(api->batches()[0].size(), 1u);
}

TEST_F(LogShippingTest, ALineAfterTheIntervalWithoutASendGoesOutAloneAtOnce) {
  auto capture = capture_logs_to_api(api, "42", "p-1", clock);
  settle();
  clock->advance(core::Seconds(12));
  settle();
  EXPECT_TRUE(api->calls().empty());
  shipping_node_log().warn_ui("late line");
  ASSERT_TRUE(api->wait_for_calls(1));
  EXPECT_EQ(api->shipped_messages(), std::vector<std::string>{"WARN_UI - late line"});
  // The interval now counts from that send.
  shipping_node_log().warn_ui("next line");
  settle();
  clock->advance(core::Seconds(9));
  settle();
  EXPECT_EQ(api->batches().size(), 1u);
}

TEST_F(LogShippingTest, FlushSendsWhatIsHeldWithoutWaitingAndDoesNothingOnceClosed) {
  auto capture = capture_logs_to_api(api, "42", "p-1", clock);
  shipping_node_log().info_ui("one");
  shipping_node_log().info_ui("two");
  settle();
  ::testing::internal::CaptureStdout();
  capture.handler().flush();
  ASSERT_TRUE(api->wait_for_calls(1));
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("PUT __FLUSH_MARKER__\n"), std::string::npos);
  EXPECT_NE(printed.find("Flushing logs immediately due to flush marker\n"), std::string::npos);
  EXPECT_EQ(api->shipped_messages(), (std::vector<std::string>{"INFO_UI - one", "INFO_UI - two"}));

  capture.handler().close();
  ::testing::internal::CaptureStdout();
  capture.handler().flush();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(api->batches().size(), 1u);
}

TEST_F(LogShippingTest, AfterStopLoggingNewRecordsAreDroppedAndQueuedOnesStillSent) {
  {
    auto capture = capture_logs_to_api(api, "42", "p-1", clock);
    shipping_node_log().info_ui("kept");
    capture.handler().stop_logging();
    shipping_node_log().info_ui("dropped");
  }
  EXPECT_EQ(api->shipped_messages(), std::vector<std::string>{"INFO_UI - kept"});
}

TEST_F(LogShippingTest, ABatchWhosePlatformCallThrowsIsLostAndTheNextIsSent) {
  int sends = 0;
  api->on_update_logs = [&sends](const std::vector<PhaseLogEntry>&) -> bool {
    if (++sends == 1) throw std::runtime_error("platform gone");
    return true;
  };
  auto logger = std::make_shared<BatchingAPILogHandler>(api, "42", "p-1", 2, core::Seconds(10.0), clock);
  logger->set_formatter(phase_log_formatter());
  logging::Logger& source = logging::get_logger("rirorer.workflow.shipping_test_direct");
  source.add_handler(logger);
  source.info_ui("a");
  source.info_ui("b");
  ASSERT_TRUE(api->wait_for_calls(1));
  source.info_ui("c");
  source.info_ui("d");
  ASSERT_TRUE(api->wait_for_calls(2));
  source.remove_handler(logger);
  logger->close();

  const auto batches = api->batches();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[1][0].message, "INFO_UI - c");
  EXPECT_TRUE(records.has("ERROR", "Failed to send batch to API: platform gone"));
}

TEST_F(LogShippingTest, LinesOfEveryThreadOfThePackageAreShippedOthersAreNot) {
  {
    auto capture = capture_logs_to_api(api, "42", "p-1", clock);
    std::thread worker([] { logging::get_logger("rirorer.helper.compose_stream").info_ui("from a worker thread"); });
    worker.join();
    logging::get_logger("outside.package").info_ui("not ours");
  }
  EXPECT_EQ(api->shipped_messages(), std::vector<std::string>{"INFO_UI - from a worker thread"});
}

TEST_F(LogShippingTest, ShippedLinesAreRedactedLikeTheLogFile) {
  utils::register_secret("tok-4f9a-secret-value");
  {
    auto capture = capture_logs_to_api(api, "42", "p-1", clock);
    shipping_node_log().info_ui("cloning with tok-4f9a-secret-value");
    shipping_node_log().info_ui("git clone https://user:hunter22@example.com/repo.git");
  }
  EXPECT_EQ(api->shipped_messages(),
            (std::vector<std::string>{"INFO_UI - cloning with [REDACTED]",
                                      "INFO_UI - git clone https://user:[REDACTED]@example.com/repo.git"}));
}

TEST_F(LogShippingTest, AMultiLineRecordIsShippedWholeWithoutTime) {
  {
    auto capture = capture_logs_to_api(api, "42", "p-1", clock);
    shipping_node_log().info_ui("first\nsecond");
  }
  const auto batches = api->batches();
  ASSERT_EQ(batches.size(), 1u);
  const PhaseLogEntry& entry = batches[0][0];
  EXPECT_EQ(entry.createdAt, std::nullopt);
  EXPECT_NE(entry.message.find(" - INFO_UI - first\nsecond"), std::string::npos) << entry.message;
  EXPECT_EQ(entry.message.size(), 23 + std::string(" - INFO_UI - first\nsecond").size());
}

TEST_F(LogShippingTest, LeavingOnAnErrorDetachesRestoresTheLevelAndSendsTheLinesBefore) {
  logging::Logger& package = logging::get_logger("rirorer");
  const int level_before = package.level();
  const std::size_t handlers_before = package.handlers().size();
  EXPECT_THROW(
      {
        auto capture = capture_logs_to_api(api, "42", "p-1", clock);
        EXPECT_EQ(package.level(), logging::DEBUG);
        EXPECT_EQ(package.handlers().size(), handlers_before + 1);
        shipping_node_log().info_ui("before the error");
        throw std::runtime_error("node failed");
      },
      std::runtime_error);
  EXPECT_EQ(package.level(), level_before);
  EXPECT_EQ(package.handlers().size(), handlers_before);
  EXPECT_EQ(api->shipped_messages(), std::vector<std::string>{"INFO_UI - before the error"});
  shipping_node_log().info_ui("after the guard");
  EXPECT_EQ(api->batches().size(), 1u);
}

// A platform call that hangs when the node ends: the guard gives up after
// the flush deadline and the close deadline, the sender outlives it on data
// it owns, and the lines still queued are lost.
TEST_F(LogShippingTest, ASlowPlatformAtCloseIsLeftBehindAfterBothDeadlines) {
  RecordCollector root_records("root");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::size_t> destroyed;
  std::future<std::size_t> batches_at_end = destroyed.get_future();

  api->on_update_logs = [released](const std::vector<PhaseLogEntry>&) {
    released.wait();
    return true;
  };
  FakeQuorveltaApiService* raw = api.get();
  api->on_destroyed = [raw, &destroyed] { destroyed.set_value(raw->batches().size()); };

  const auto start = clock->now();
  {
    auto capture = capture_logs_to_api(api, "42", "p-1", clock);
    for (int i = 0; i < 100; ++i) shipping_node_log().info_ui("line {}", i);
    ASSERT_TRUE(api->wait_for_calls(1));  // the sender now hangs in the platform call
    shipping_node_log().info_ui("queued behind the hanging call");
    const std::uint64_t blocks = clock->blocks();
    std::thread timekeeper([this, blocks] {
      ASSERT_TRUE(clock->await_blocks(blocks + 1));  // flush waits for the queue
      clock->advance(FLUSH_TIMEOUT);
      ASSERT_TRUE(clock->await_blocks(blocks + 2));  // close waits for the sender
      clock->advance(CLOSE_TIMEOUT);
    });
    capture.handler().close();
    timekeeper.join();
  }
  EXPECT_EQ(clock->now() - start, std::chrono::seconds(8));
  EXPECT_TRUE(root_records.has("WARNING", "Log sender thread did not terminate within timeout"));

  api.reset();  // the sender holds the last reference now
  release.set_value();
  ASSERT_EQ(batches_at_end.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(batches_at_end.get(), 1u) << "the queued line is never sent";
}

struct ParseCase {
  std::string name;
  std::string line;
  std::string message;
  std::optional<std::string> created_at;
  bool date_warning = false;
};

std::ostream& operator<<(std::ostream& os, const ParseCase& c) { return os << c.name; }

class ParseLogMessageTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLogMessageTest, GivesMessageAndTime) {
  const ParseCase& c = GetParam();
  RecordCollector records;
  PhaseLogEntry entry = BatchingAPILogHandler::parse_log_message(c.line);
  EXPECT_EQ(entry.message, c.message);
  EXPECT_EQ(entry.createdAt, c.created_at);
  bool warned = false;
  for (const auto& line : records.lines("rirorer.workflow.middleware.phase_update_middleware"))
    warned = warned || line.rfind("WARNING Failed to parse date from log: ", 0) == 0;
  EXPECT_EQ(warned, c.date_warning);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLogMessageTest,
    ::testing::Values(
        ParseCase{"milliseconds", "2025-01-31 22:59:59,042 - INFO_UI - Cloned web-app", "INFO_UI - Cloned web-app",
                  "2025-01-31T22:59:59.042000"},
        ParseCase{"zero_milliseconds", "2025-01-31 22:59:59,000 - WARN_UI - x", "WARN_UI - x", "2025-01-31T22:59:59"},
        ParseCase{"one_final_newline", "2025-01-31 22:59:59,500 - DEBUG_UI - x\n", "DEBUG_UI - x",
                  "2025-01-31T22:59:59.500000"},
        ParseCase{"empty_rest", "2025-01-31 22:59:59,001 - ", "", "2025-01-31T22:59:59.001000"},
        ParseCase{"several_lines", "2025-01-31 22:59:59,042 - ERROR_UI - a\nb",
                  "2025-01-31 22:59:59,042 - ERROR_UI - a\nb", std::nullopt},
        ParseCase{"two_final_newlines", "2025-01-31 22:59:59,042 - ERROR_UI - a\n\n",
                  "2025-01-31 22:59:59,042 - ERROR_UI - a\n\n", std::nullopt},
        ParseCase{"leap_day", "2024-02-29 00:00:00,000 - INFO_UI - x", "INFO_UI - x", "2024-02-29T00:00:00"},
        ParseCase{"no_leap_day", "2025-02-29 00:00:00,000 - INFO_UI - x", "2025-02-29 00:00:00,000 - INFO_UI - x",
                  std::nullopt, true},
        ParseCase{"month_13", "2025-13-01 00:00:00,000 - INFO_UI - x", "2025-13-01 00:00:00,000 - INFO_UI - x",
                  std::nullopt, true},
        ParseCase{"hour_24", "2025-01-31 24:00:00,000 - INFO_UI - x", "2025-01-31 24:00:00,000 - INFO_UI - x",
                  std::nullopt, true},
        ParseCase{"second_60", "2025-01-31 23:59:60,000 - INFO_UI - x", "2025-01-31 23:59:60,000 - INFO_UI - x",
                  std::nullopt, true},
        ParseCase{"year_0", "0000-01-01 00:00:00,000 - INFO_UI - x", "0000-01-01 00:00:00,000 - INFO_UI - x",
                  std::nullopt, true},
        ParseCase{"dot_before_millis", "2025-01-31 22:59:59.042 - INFO_UI - x",
                  "2025-01-31 22:59:59.042 - INFO_UI - x", std::nullopt},
        ParseCase{"no_separator", "2025-01-31 22:59:59,042 -INFO_UI - x", "2025-01-31 22:59:59,042 -INFO_UI - x",
                  std::nullopt},
        ParseCase{"flush_marker", "__FLUSH_MARKER__", "__FLUSH_MARKER__", std::nullopt},
        ParseCase{"empty", "", "", std::nullopt}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::workflow::middleware
