/*
 * Runs ClaudeCodeSdkHelper::query against scripted connections and checks the response, the
 * connections made, the pauses and the log lines. Harness ties the fake clock, sleeper and client
 * factory together, so hours of waiting pass without real time. A test adds its connections first
 * and then runs the query, which takes them in order. Failures come back as a response, while a
 * stop or a bad container name comes out as an exception. Retries nest: up to five waits for a
 * message, five connections in a call and three calls in a query.
 */
#include "services/claudecode/claude_code_sdk_helper.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/agent_sdk/errors.hpp"
#include "testing/fakes/support/agent_sdk/fake_agent_client.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::claudecode {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::IsEmpty;
using testing::FakeConnection;
using testing::Raise;
using testing::Silence;

// Shared by the two cases that report errno 7, the system's "argument list too long"; one fails on
// connecting and the other while messages are read.
constexpr const char* kArgumentListText =
    "Claude Code command line arguments are too long. This usually happens when:\n1. System prompt is very "
    "large\n2. MCP server configuration is complex\n3. Working directory path is very long\n4. Tool lists are "
    "extensive\n5. Other command line parameters are large\n\nNote: Large prompts are automatically handled using "
    "temporary files to prevent this error. If the issue persists, consider reducing the complexity of your request "
    "or system configuration.";

// clock comes first because the sleeper and the factory are built with its address, and members
// are initialised in order of declaration.
struct Harness {
  rirorer::testing::FakeClock clock;
  rirorer::testing::RecordingSleeper sleeper{&clock};
  testing::FakeAgentClientFactory clients{&clock};
  std::stop_source stop;
  testing::LogCapture log{"rirorer.services.claudecode"};

  ClaudeResponse run(const QueryArgs& args = {}) {
    return ClaudeCodeSdkHelper(clients, clock, sleeper, stop.get_token()).query(data::Prompt{"Fix", "do it"}, args);
  }
};

// Stores the exception with its exact type, so it can be copied along with the table and thrown
// for several connections. The type matters: a ProcessError ends the query, while a RuntimeError
// is retried.
template <class E, class... A>
Raise raise(A&&... args) {
  return Raise{std::make_exception_ptr(E(std::forward<A>(args)...))};
}

// A timeout of zero turns the overall limit off, and the last zero turns the heartbeat off, which
// leaves the wait for the next message as the one limit on time.
TimeoutConfig quiet_config(int timeout_seconds = 0) {
  return TimeoutConfig{200, timeout_seconds, DEFAULT_TIMEOUT_NEXT_MESSAGE_SECONDS, 0};
}

// --- scenario table ------------------------------------------------------------

struct Scenario {
  const char* name;
  // The parts of a connection are an exception thrown on connecting or null, the messages and
  // events in order, and optionally what follows once those are used up.
  std::vector<FakeConnection> connections;
  TimeoutConfig config;
  bool success;
  const char* content;
  const char* error;  // nullptr: none
  std::size_t connections_made;
  // Counts pauses between waits and between connections alike. A silent connection under
  // quiet_config gives four pauses before the fifth wait drops it and one before the next
  // connection, 5 in all; the fifteen time-outs give 20 for each of three calls, 60 in all.
  std::size_t pauses;
};
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

std::vector<Scenario> scenarios() {
  using testing::assistant_text;
  using testing::result_message;
  core::Json read = {{"file_path", "/r/a.cpp"}};
  auto tool = testing::assistant_tool_use;
  // Known failures end the query on the first connection; an unexpected one is tried on five
  // connections with 4 pauses between, and time-outs go on to three such calls. A result flagged
  // is_error and a stream that ends without a result still count as success.
  return {
      {"normal run",
       {{nullptr, {assistant_text("a"), tool("t1", "Read", read), tool("t2", "Read", read), assistant_text("b"),
                   result_message(), assistant_text("never read")}}},
       DEFAULT_TIMEOUT_CONFIG, true, "a\nb", nullptr, 1, 0},
      {"is_error result", {{nullptr, {assistant_text("x"), result_message(true, "error_max_turns")}}},
       DEFAULT_TIMEOUT_CONFIG, true, "x", nullptr, 1, 0},
      {"end without result", {{nullptr, {assistant_text("x")}}}, DEFAULT_TIMEOUT_CONFIG, true, "x", nullptr, 1, 0},
      {"missing program",
       {{std::make_exception_ptr(agent_sdk::CLINotFoundError("claude: not found")), {}}},
       DEFAULT_TIMEOUT_CONFIG, false, "",
       "Claude Code CLI not found. Please install with: npm install -g @anthropic-ai/claude-code", 1, 0},
      {"exit code 1", {{nullptr, {raise<agent_sdk::ProcessError>(1, "Command failed with exit code 1")}}},
       DEFAULT_TIMEOUT_CONFIG, false, "",
       "Claude Code process failed with exit code 1: Command failed with exit code 1", 1, 0},
      {"undecodable output", {{nullptr, {raise<agent_sdk::CLIJSONDecodeError>("Failed to decode JSON: {x")}}},
       DEFAULT_TIMEOUT_CONFIG, false, "", "Failed to parse Claude Code response: Failed to decode JSON: {x", 1, 0},
      {"argument list too long", {{std::make_exception_ptr(core::OSError("[Errno 7] Argument list too long")), {}}},
       DEFAULT_TIMEOUT_CONFIG, false, "", kArgumentListText, 1, 0},
      {"errno 7 in any case", {{nullptr, {raise<core::OSError>("ERRNO 7 somewhere")}}}, DEFAULT_TIMEOUT_CONFIG,
       false, "", kArgumentListText, 1, 0},
      {"the same unexpected error five times", {{nullptr, {raise<core::RuntimeError>("socket closed")}}},
       DEFAULT_TIMEOUT_CONFIG, false, "", "Unexpected error: socket closed", 5, 4},
      {"an unexpected error, then a normal end",
       {{nullptr, {assistant_text("first"), raise<core::RuntimeError>("socket closed")}},
        {nullptr, {assistant_text("second"), result_message()}}},
       DEFAULT_TIMEOUT_CONFIG, true, "first\nsecond", nullptr, 2, 1},
      // Each connection waits three times 1800 s (with pauses) before the
      // 7200-s limit ends its fourth wait: 3 + 1 pauses per connection but
      // the last, and one between calls.
      {"fifteen time-outs", {{nullptr, {}, Silence{}}}, DEFAULT_TIMEOUT_CONFIG, false, "",
       "Failed to query Claude Code after 3 retries.", 15, 3 * (5 * 3 + 4 + 1)},
      {"a silent connection, then one that ends",
       {{nullptr, {assistant_text("a")}, Silence{}}, {nullptr, {assistant_text("b"), result_message()}}},
       quiet_config(), true, "a\nb", nullptr, 2, 5},
  };
}

class QueryScenarioTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(QueryScenarioTest, EndsAsTheCaseSays) {
  Harness h;
  // A case can list fewer connections than it expects: the one that fails five times is listed
  // once and served again.
  for (const auto& connection : GetParam().connections) h.clients.add(connection);
  QueryArgs args;
  args.timeout_config = GetParam().config;
  auto response = h.run(args);

  EXPECT_EQ(response.success, GetParam().success);
  EXPECT_EQ(response.content, GetParam().content);
  EXPECT_EQ(response.error, GetParam().error ? std::optional<std::string>(GetParam().error) : std::nullopt);
  auto made = h.clients.created();
  EXPECT_EQ(made.size(), GetParam().connections_made);
  for (const auto& connection : made) {
    // No query is sent when connecting fails, hence at most one and not exactly one; Each also
    // passes on an empty list. The close count holds for those failed connections too.
    EXPECT_LE(connection.queries.size(), 1u);
    EXPECT_THAT(connection.queries, Each(std::string("do it")));
    EXPECT_EQ(connection.closes, 1);
  }
  EXPECT_EQ(h.sleeper.pauses().size(), GetParam().pauses);
  EXPECT_THAT(h.sleeper.pauses(), Each(1.0));
  if (!response.success) {
    EXPECT_THAT(response.messages, IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, QueryScenarioTest, ::testing::ValuesIn(scenarios()),
                         [](const auto& info) {
                           // GoogleTest takes letters, digits and underscores in a case name, so
                           // "exit code 1" becomes "exit_code_1"; names must stay distinct after
                           // this. The cast is needed because isalnum is undefined for negative
                           // char values.
                           std::string name = info.param.name;
                           for (auto& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// --- what a normal run gathers ---------------------------------------------------

TEST(QueryTest, ANormalRunFoldsTheConversation) {
  Harness h;
  // The same file is read twice but listed once in reviewed_files, while tool_uses keeps both
  // calls.
  h.clients.add({nullptr,
                 {testing::assistant_text("a"), testing::assistant_tool_use("t1", "Read", {{"file_path", "/r/é.cpp"}}),
                  testing::assistant_tool_use("t2", "Read", {{"file_path", "/r/é.cpp"}}),
                  testing::assistant_tool_use("t3", "Bash", core::Json::object()), testing::result_message()}});
  auto response = h.run();

  EXPECT_THAT(response.reviewed_files, ElementsAre("/r/é.cpp"));
  ASSERT_EQ(response.tool_uses.size(), 3u);
  EXPECT_EQ(response.tool_uses[0].dump(), R"({"id":"t1","name":"Read","input":"{\"file_path\": \"/r/\\u00e9.cpp\"}"})");
  EXPECT_TRUE(response.tool_uses[2]["input"].is_null());
  ASSERT_EQ(response.tool_results.size(), 1u);
  EXPECT_EQ(response.tool_results[0].dump(),
            R"({"subtype":"success","result":"done","is_error":false,"duration_ms":1200,)"
            R"("usage":"{\"input_tokens\": 10, \"output_tokens\": 5}","total_cost_usd":0.25})");
  EXPECT_EQ(response.result_subtype, "success");
  EXPECT_FALSE(response.terminated_early);
  ASSERT_EQ(response.messages.size(), 1u);
  EXPECT_EQ(response.messages[0].role, "assistant");
  EXPECT_THAT(h.log.messages(logging::DEBUG), Contains("Sending query: do it..."));
  EXPECT_THAT(h.log.messages(logging::DEBUG), Contains("[Fix] Conversation complete (Result message received)."));
}

TEST(QueryTest, OptionsCarryTheModelTurnsEffortAndTheChildsMask) {
  Harness h;
  h.clients.add({nullptr, {testing::result_message()}});
  QueryArgs args;
  args.model_type = "haiku";
  args.timeout_config.max_turns = 7;
  ClaudeCodeSdkHelper(h.clients, h.clock, h.sleeper, h.stop.get_token())
      .query(data::Prompt{"Fix", "do it", "low"}, args);
  auto made = h.clients.created();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].options.model, "claude-haiku-4-5");
  EXPECT_EQ(made[0].options.max_turns, 7);
  EXPECT_EQ(made[0].options.effort, "low");
  // 10485760 is 10 * 1024 * 1024 bytes. The mask below is octal and takes write permission for
  // others away from files the child creates.
  EXPECT_EQ(made[0].options.max_buffer_size, 10485760u);
  EXPECT_EQ(made[0].options.file_mode_mask, 002u);
}

// --- time-outs -------------------------------------------------------------------------

TEST(QueryTest, FifteenTimeOutsLogEachLevel) {
  Harness h;
  h.clients.add({nullptr, {}, Silence{}});
  QueryArgs args;
  // Without heartbeats the DEBUG_UI list checked below holds just the three time-out lines.
  args.timeout_config.heartbeat_interval_seconds = 0;
  h.run(args);

  // The prompt scope reports the time-out of each call as it passes.
  std::vector<std::string> errors;
  int scope_lines = 0;
  for (const auto& line : h.log.messages(logging::ERROR)) {
    if (line == "Error in large_prompt_context_manager: ")
      ++scope_lines;
    else
      errors.push_back(line);
  }
  EXPECT_EQ(scope_lines, 3);
  // These are 3 calls of 5 attempts. Index 4 is the last attempt of the first call, and the 120
  // minutes are the 7200 s limit.
  ASSERT_EQ(errors.size(), 15u);
  EXPECT_EQ(errors[0], "[Fix] Claude Code query timed out after 120 minutes.. Attempt 1/5");
  EXPECT_EQ(errors[4], "[Fix] Claude Code query timed out after 120 minutes.. Attempt 5/5");
  auto warn_ui = h.log.messages(logging::WARN_UI);
  ASSERT_EQ(warn_ui.size(), 15u);
  EXPECT_EQ(warn_ui[4], "❌ Query timed out (attempt 5/5). Trying again.");
  EXPECT_THAT(h.log.messages(logging::DEBUG_UI),
              ElementsAre("❌ Timeout error in query attempt 1 of 3. Error: ",
                          "❌ Timeout error in query attempt 2 of 3. Error: ",
                          "❌ Timeout error in query attempt 3 of 3. Error: "));
  EXPECT_THAT(h.log.messages(logging::ERROR_UI),
              ElementsAre("❌ Max retries reached. Restarting query from zero.",
                          "❌ Max retries reached. Restarting query from zero.",
                          "❌ Max retries reached. Restarting query from zero.",
                          "❌ Failed to query Claude Code after 3 retries."));
  // Per message, three warnings before the overall limit: 1/5 to 3/5.
  auto warnings = h.log.messages(logging::WARNING);
  // 15 connections give 3 warnings each; the fourth wait is cut off by the overall limit and adds
  // none.
  ASSERT_EQ(warnings.size(), 45u);
  EXPECT_EQ(warnings[2], "[Fix] receive_messages() timeout (retry 3/5), waiting for next message...");
}

// Four silent waits are followed by a message, which resets the count, so it takes five more to
// drop the connection. The warnings are 4 + 4 and then the stuck line, 9 in all. The result placed
// after the silences is not reached.
TEST(QueryTest, PerMessageWaitsCountAgainForEachMessage) {
  Harness h;
  h.clients.add({nullptr,
                 {Silence{}, Silence{}, Silence{}, Silence{}, testing::assistant_text("a"), Silence{}, Silence{},
                  Silence{}, Silence{}, Silence{}},
                 testing::result_message()});
  h.clients.add({nullptr, {testing::result_message()}});
  QueryArgs args;
  args.timeout_config = quiet_config();
  auto response = h.run(args);

  EXPECT_TRUE(response.success);
  EXPECT_EQ(response.content, "a");
  EXPECT_EQ(h.clients.created().size(), 2u);
  auto warnings = h.log.messages(logging::WARNING);
  ASSERT_EQ(warnings.size(), 9u);
  EXPECT_EQ(warnings[3], "[Fix] receive_messages() timeout (retry 4/5), waiting for next message...");
  EXPECT_EQ(warnings[8],
            "[Fix] receive_messages() stuck: 5 timeouts waiting for next message (last activity: AssistantMessage). "
            "Restarting whole process.");
  EXPECT_THAT(h.log.messages(logging::ERROR),
              ElementsAre("[Fix] Claude Code query timed out after 0 minutes.. Attempt 1/5"));
  // Message a was number 1 on the first connection and the result arrives on the second as number
  // 2, so the count carries over a reconnect.
  EXPECT_THAT(h.log.messages(logging::DEBUG), Contains("[Fix] Message #2 (ResultMessage) - Received message: " +
                                                       agent_sdk::render(testing::result_message())));
}

TEST(QueryTest, HeartbeatCountsFromTheStartOfTheCall) {
  Harness h;
  // Each silence lasts one five-minute wait on the fake clock. The elapsed time grows from 5 to 10
  // minutes and does not restart after a heartbeat, while the message count stays at 1.
  h.clients.add({nullptr, {testing::assistant_text("a"), Silence{}, Silence{}, testing::result_message()}});
  h.run();
  EXPECT_THAT(h.log.messages(logging::DEBUG_UI),
              ElementsAre("[Heartbeat] Waiting response... elapsed: 0:05:00, messages: 1, Last activity: "
                          "AssistantMessage",
                          "[Heartbeat] Waiting response... elapsed: 0:10:00, messages: 1, Last activity: "
                          "AssistantMessage"));
}

// --- stop --------------------------------------------------------------------------------

TEST(QueryTest, AStopDuringAWaitPassesUnclassified) {
  Harness h;
  h.clients.add({nullptr, {testing::assistant_text("a"), testing::StopWhileWaiting{&h.stop}}});
  EXPECT_THROW(h.run(), agent_sdk::StopRequested);
  auto made = h.clients.created();
  ASSERT_EQ(made.size(), 1u);
  // The connection is closed even though an exception passes through, and the stop is neither
  // logged as an error nor retried.
  EXPECT_EQ(made[0].closes, 1);
  EXPECT_THAT(h.log.messages(logging::ERROR), IsEmpty());
  EXPECT_THAT(h.sleeper.pauses(), IsEmpty());
}

// The space and the semicolon break the rule for names. The check comes before a client is made,
// and it throws instead of returning a failed response.
TEST(QueryTest, ContainerNameMustBeADockerName) {
  Harness h;
  QueryArgs args;
  args.container_name = "app; rm -rf /";
  EXPECT_THROW(h.run(args), core::InvalidValueError);
  EXPECT_THAT(h.clients.created(), IsEmpty());
}

}  // namespace
}  // namespace rirorer::services::claudecode
