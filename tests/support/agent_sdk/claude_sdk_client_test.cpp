#include "support/agent_sdk/claude_sdk_client.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/agent_sdk/agent_run_marker.hpp"
#include "support/agent_sdk/errors.hpp"
#include "support/process/process.hpp"
#include "support/process/process_handle.hpp"
#include "testing/allocation_bound.hpp"
#include "testing/fake_agent_program.hpp"
#include "testing/locations.hpp"
#include "testing/support/process/output_holder.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::agent_sdk {
namespace {

using namespace std::chrono_literals;
using Json = core::Json;
using ::testing::HasSubstr;

// Generous: waits return as soon as the fake has written.
constexpr auto kPatience = 20s;

Json assistant_text(const std::string& text) {
  return {{"type", "assistant"},
          {"message", {{"model", "m"}, {"content", Json::array({{{"type", "text"}, {"text", text}}})}}}};
}
Json result_message() {
  return {{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"duration_ms", 5}, {"result", "done"}};
}

struct Fixture {
  testing::FakeAgentProgram fake{rirorer::testing::fake_program_dir("fake_claude")};
  std::stop_source stop;
  ClaudeAgentOptions options() const {
    ClaudeAgentOptions o;
    o.env = fake.env();
    return o;
  }
};

// The kinds of the messages up to the result or the end of the stream.
std::vector<std::string> drain(AgentClient& client) {
  std::vector<std::string> kinds;
  for (;;) {
    auto received = client.receive(kPatience);
    if (received.status != ReceiveStatus::Message) return kinds;
    kinds.push_back(kind_name(*received.message));
    if (kinds.back() == "ResultMessage") return kinds;
  }
}

TEST(ClaudeSDKClientTest, OpensTheConversationAndStreamsMessagesUntilTheEnd) {
  Fixture f;
  f.fake.set_scenario({{"steps", Json::array({{{"emit", assistant_text("hi")}}, {{"emit", result_message()}},
                                              {{"exit", 0}}})}});
  auto options = f.options();
  options.cwd = f.fake.dir().str();
  options.file_mode_mask = 002;
  options.hooks["PreToolUse"] = {HookMatcher{"Bash", {[](const Json&, const auto&, const auto&) { return Json::object(); }}}};
  mode_t own = ::umask(022);
  ::umask(own);
  ClaudeSDKClient client(options, f.stop.get_token());
  client.connect();
  client.query("Fix it");
  EXPECT_THAT(drain(client), ::testing::ElementsAre("AssistantMessage", "ResultMessage"));
  client.close();

  auto record = f.fake.record();
  EXPECT_EQ(record["argv"].back(), "stream-json");
  EXPECT_EQ(record["umask"], "0002");
  EXPECT_EQ(::umask(own), own) << "this program's mask is untouched";
  EXPECT_EQ(std::filesystem::canonical(record["cwd"].get<std::string>()), std::filesystem::canonical(f.fake.dir().path()));
  const auto& init = record["stdin"][0];
  EXPECT_EQ(init["type"], "control_request");
  EXPECT_EQ(init["request"]["subtype"], "initialize");
  EXPECT_EQ(init["request"]["hooks"].dump(), R"({"PreToolUse":[{"matcher":"Bash","hookCallbackIds":["hook_0"]}]})");
  const auto& prompt = record["stdin"][1];
  EXPECT_EQ(prompt["type"], "user");
  EXPECT_EQ(prompt["message"]["content"], "Fix it");
}

TEST(ClaudeSDKClientTest, AnswersPermissionHookAndToolServerRequests) {
  Fixture f;
  f.fake.set_scenario(
      {{"steps", Json::array({
                     {{"request", {{"subtype", "can_use_tool"}, {"tool_name", "Write"}, {"input", {{"file_path", "a"}}}}}},
                     {{"request", {{"subtype", "can_use_tool"}, {"tool_name", "Bash"}, {"input", {{"command", "rm"}}}}}},
                     {{"request", {{"subtype", "hook_callback"}, {"callback_id", "hook_0"},
                                   {"input", {{"tool_name", "Bash"}}}, {"tool_use_id", "t1"}}}},
                     {{"request", {{"subtype", "mcp_message"}, {"server_name", "echo"},
                                   {"message", {{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"},
                                                {"params", {{"name", "say"}, {"arguments", {{"word", "hey"}}}}}}}}}},
                     {{"request", {{"subtype", "hook_callback"}, {"callback_id", "hook_9"}}}},
                     {{"emit", result_message()}},
                 })}});
  auto options = f.options();
  options.can_use_tool = [](const std::string& tool, const Json&, const ToolPermissionContext&) -> PermissionResult {
    if (tool == "Write") return PermissionResultAllow{};
    return PermissionResultDeny{"no shell"};
  };
  std::optional<std::string> seen_tool_use;
  options.hooks["PreToolUse"] = {HookMatcher{"Bash", {[&](const Json& input, const auto& id, const auto&) {
                                               seen_tool_use = id;
                                               return Json{{"seen", input["tool_name"]}};
                                             }}}};
  auto server = std::make_shared<mcp::SdkMcpServer>();
  server->name = "echo";
  server->tools.push_back({"say", "Says a word", Json::object(), [](const Json& args) {
                             return Json{{"content", Json::array({{{"type", "text"}, {"text", args["word"]}}})}};
                           }});
  options.mcp_servers = {{"echo", std::shared_ptr<const mcp::SdkMcpServer>(server)}};
  ClaudeSDKClient client(options, f.stop.get_token());
  client.connect();
  client.query("go");
  EXPECT_THAT(drain(client), ::testing::ElementsAre("ResultMessage"));
  client.close();

  auto answers = f.fake.record()["answers"];
  ASSERT_EQ(answers.size(), 5u) << answers.dump();
  EXPECT_EQ(answers[0]["response"].dump(), R"({"behavior":"allow","updatedInput":{"file_path":"a"}})");
  EXPECT_EQ(answers[1]["response"].dump(), R"({"behavior":"deny","message":"no shell"})");
  EXPECT_EQ(answers[2]["response"].dump(), R"({"seen":"Bash"})");
  EXPECT_EQ(seen_tool_use, "t1");
  EXPECT_EQ(answers[3]["response"]["mcp_response"].dump(),
            R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"hey"}]}})");
  EXPECT_EQ(answers[4]["subtype"], "error");
}

struct FailureCase {
  const char* name;
  Json scenario;
  std::function<void(AgentClient&)> expect;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ClaudeSDKClientFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ClaudeSDKClientFailureTest, RaisesItsKindOfError) {
  Fixture f;
  f.fake.set_scenario(GetParam().scenario);
  ClaudeSDKClient client(f.options(), f.stop.get_token());
  GetParam().expect(client);
  client.close();
}

template <class E>
std::function<void(AgentClient&)> on_receive(std::function<void(const E&)> check) {
  return [check](AgentClient& client) {
    client.connect();
    client.query("go");
    try {
      drain(client);
      ADD_FAILURE() << "no error";
    } catch (const E& e) {
      check(e);
    }
  };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClaudeSDKClientFailureTest,
    ::testing::Values(
        FailureCase{"Undecodable",
                    {{"steps", Json::array({{{"emit_raw", "{not json"}}})}},
                    on_receive<CLIJSONDecodeError>([](const auto& e) { EXPECT_THAT(e.what(), HasSubstr("{not json")); })},
        FailureCase{"ExitCode",
                    {{"steps", Json::array({{{"stderr", "boom"}}, {{"exit", 3}}})}},
                    on_receive<ProcessError>([](const auto& e) {
                      EXPECT_EQ(e.exit_code(), 3);
                      EXPECT_THAT(e.what(), HasSubstr("boom"));
                    })},
        // Its end never comes: the buffer's bound ends the wait.
        FailureCase{"LineLongerThanTheBuffer",
                    {{"steps", Json::array({{{"unended_line", {{"bytes", 8 << 20}}}}})}},
                    on_receive<CLIJSONDecodeError>([](const auto& e) {
                      EXPECT_THAT(e.what(), HasSubstr("longer than the buffer of 1048576 bytes: xxx"));
                      EXPECT_LT(std::string_view(e.what()).size(), 1000u);
                    })},
        FailureCase{"ErrorLineCutWhereTheErrorQuotesIt",
                    {{"steps", Json::array({{{"unended_line", {{"stream", "stderr"}, {"bytes", 4 << 20}}}},
                                            {{"exit", 3}}})}},
                    on_receive<ProcessError>([](const auto& e) {
                      EXPECT_THAT(e.what(), HasSubstr("xxx" + process::line_cut_note(16384)));
                      EXPECT_LT(std::string_view(e.what()).size(), 20000u);
                    })},
        FailureCase{"HandshakeRefused",
                    {{"initialize", "refuse"}},
                    [](AgentClient& client) { EXPECT_THROW(client.connect(), CLIConnectionError); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A server of the tools a test gives, each a name and its handler.
McpServerConfig tool_server(const std::string& name,
                            std::vector<std::pair<std::string, std::function<Json(const Json&)>>> tools) {
  auto server = std::make_shared<mcp::SdkMcpServer>();
  server->name = name;
  for (auto& [tool, handler] : tools) server->tools.push_back({tool, "", Json::object(), std::move(handler)});
  return std::shared_ptr<const mcp::SdkMcpServer>(std::move(server));
}

// Waits for `future` at most kPatience; says whether it was ready.
std::string waited_for(const std::shared_future<void>& future) {
  return future.wait_for(kPatience) == std::future_status::ready ? "released" : "not released";
}

std::string tool_text(const Json& answer) { return answer["response"]["mcp_response"]["result"]["content"][0]["text"]; }

// One conversation to its result; the fake's answers as they arrived, and
// the same by request id.
struct Conversation {
  Json answers;
  std::map<std::string, Json> by_id;
};
Conversation converse(Fixture& f, const ClaudeAgentOptions& options) {
  ClaudeSDKClient client(options, f.stop.get_token());
  client.connect();
  client.query("go");
  EXPECT_THAT(drain(client), ::testing::ElementsAre("ResultMessage"));
  client.close();
  Conversation conversation{f.fake.record()["answers"], {}};
  for (const auto& answer : conversation.answers) conversation.by_id[answer["request_id"]] = answer;
  return conversation;
}

TEST(ClaudeSDKClientTest, AToolCallBlockedInItsToolHoldsNoPermissionOrHookAnswer) {
  Fixture f;
  using testing::FakeAgentProgram;
  f.fake.set_scenario({{"steps", Json::array({FakeAgentProgram::tool_call_request("slow", 1, "block", Json::object(), false),
                                              FakeAgentProgram::permission_request("Write", {{"file_path", "a"}}),
                                              FakeAgentProgram::hook_request("hook_0", "Bash", {{"command", "ls"}}),
                                              FakeAgentProgram::await_answers(), {{"emit", result_message()}}})}});
  std::promise<void> hook_answered;
  const std::shared_future<void> released = hook_answered.get_future().share();
  auto options = f.options();
  options.can_use_tool = [](const std::string&, const Json&, const ToolPermissionContext&) -> PermissionResult {
    return PermissionResultAllow{};
  };
  // The tool returns once the hook has been answered: answered one at a
  // time, the hook would wait for the tool and the tool for the hook.
  options.hooks["PreToolUse"] = {HookMatcher{"Bash", {[&](const Json&, const auto&, const auto&) {
                                               hook_answered.set_value();
                                               return Json::object();
                                             }}}};
  options.mcp_servers = {{"slow", tool_server("slow", {{"block", [released](const Json&) {
                                                         return mcp::tool_text_result(waited_for(released));
                                                       }}})}};
  auto [answers, by_id] = converse(f, options);

  // The permission came back first; the tool ended only once the hook had
  // been answered, so the hook was answered while the tool was blocked.
  ASSERT_EQ(answers.size(), 3u) << answers.dump();
  EXPECT_EQ(answers[0]["request_id"], "fake_2");
  EXPECT_EQ(answers[0]["response"]["behavior"], "allow");
  EXPECT_EQ(by_id["fake_3"]["response"].dump(), "{}");
  EXPECT_EQ(by_id["fake_1"]["response"]["mcp_response"]["id"], 1);
  EXPECT_EQ(tool_text(by_id["fake_1"]), "released");
}

// The first call ends only once the agent, holding the second call's answer,
// has asked for a permission: its answer comes after the second's.
TEST(ClaudeSDKClientTest, ToolCallsAreAnsweredByTheirIdsInTheOrderTheyEnd) {
  Fixture f;
  using testing::FakeAgentProgram;
  f.fake.set_scenario({{"steps", Json::array({FakeAgentProgram::tool_call_request("pair", 1, "first", Json::object(), false),
                                              FakeAgentProgram::tool_call_request("pair", 2, "second", Json::object()),
                                              FakeAgentProgram::permission_request("Write", {{"file_path", "a"}}),
                                              FakeAgentProgram::await_answers(), {{"emit", result_message()}}})}});
  std::promise<void> asked;
  const std::shared_future<void> second_answered = asked.get_future().share();
  auto options = f.options();
  options.can_use_tool = [&](const std::string&, const Json&, const ToolPermissionContext&) -> PermissionResult {
    asked.set_value();
    return PermissionResultAllow{};
  };
  options.mcp_servers = {{"pair", tool_server("pair", {{"first", [second_answered](const Json&) {
                                                         return mcp::tool_text_result("first " + waited_for(second_answered));
                                                       }},
                                                      {"second", [](const Json&) {
                                                         return mcp::tool_text_result("second");
                                                       }}})}};
  auto [answers, by_id] = converse(f, options);

  ASSERT_EQ(answers.size(), 3u) << answers.dump();
  EXPECT_EQ(answers[0]["request_id"], "fake_2");
  EXPECT_EQ(answers[0]["response"]["mcp_response"]["id"], 2);
  EXPECT_EQ(tool_text(answers[0]), "second");
  EXPECT_EQ(by_id["fake_1"]["response"]["mcp_response"]["id"], 1);
  EXPECT_EQ(tool_text(by_id["fake_1"]), "first released");
  EXPECT_EQ(by_id["fake_3"]["response"]["behavior"], "allow");
}

// The tool is released only once the agent program has ended: it reads its
// input to the end, so it ends only after close has shut that input, and
// from then on the closer is inside close. Close must not have returned by
// then, and returns only after the tool did.
TEST(ClaudeSDKClientTest, CloseWaitsForTheToolCallsUnderWayAndLeavesNoProcess) {
  Fixture f;
  f.fake.set_scenario({{"steps", Json::array({testing::FakeAgentProgram::tool_call_request("slow", 1, "block",
                                                                                            Json::object(), false),
                                              {{"emit", result_message()}}})}});
  std::promise<void> entered;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished = false;
  auto options = f.options();
  options.mcp_servers = {{"slow", tool_server("slow", {{"block", [&, released](const Json&) {
                                                         entered.set_value();
                                                         const std::string text = waited_for(released);
                                                         finished = true;
                                                         return mcp::tool_text_result(text);
                                                       }}})}};
  ClaudeSDKClient client(options, f.stop.get_token());
  client.connect();
  client.query("go");
  EXPECT_THAT(drain(client), ::testing::ElementsAre("ResultMessage"));
  ASSERT_EQ(entered.get_future().wait_for(kPatience), std::future_status::ready);
  const auto pid = f.fake.record()["pid"].get<pid_t>();
  const process::ProcessHandle program = process::ProcessHandle::open(pid);

  std::atomic<bool> returned = false;
  bool finished_on_return = false;
  std::thread closer([&] {
    client.close();
    finished_on_return = finished;
    returned = true;
  });
  const bool ended = program.wait(kPatience);
  const bool returned_before_release = returned;
  release.set_value();
  closer.join();
  EXPECT_TRUE(ended) << "the agent program did not end on close";
  EXPECT_FALSE(returned_before_release) << "close returned while the tool call was blocked";
  EXPECT_TRUE(finished_on_return) << "close returned before the tool call ended";
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH) << "the agent program is still there";
}

// The program's shell leaves a server in a session of its own and an
// orphan whose parent ended first, which no kill of the program's tree or
// group reaches: both carry the run's marker, and the close ends them.
// Each run has a marker of its own; the worker's is the same for all.
TEST(ClaudeSDKClientTest, CloseEndsWhatTheProgramLeftOutsideItsTreeAndGroup) {
  Fixture f;
  rirorer::testing::TempDir dir;
  const std::string server = (dir.path() / "server").string();
  const std::string orphan = (dir.path() / "orphan").string();
  f.fake.set_scenario(
      {{"steps", Json::array({{{"shell", "setsid -f sh -c 'echo $$ > " + server + "; exec sleep 300'; "
                                         "( sh -c 'echo $$ > " + orphan + "; exec sleep 300' & ); "
                                         "while [ ! -s " + server + " ] || [ ! -s " + orphan +
                                         " ]; do sleep 0.01; done"}},
                              {{"emit", result_message()}}})}});
  ClaudeSDKClient client(f.options(), f.stop.get_token());
  client.connect();
  client.query("go");
  EXPECT_THAT(drain(client), ::testing::ElementsAre("ResultMessage"));
  std::vector<process::ProcessHandle> left;
  for (const std::string& file : {server, orphan}) {
    long id = 0;
    std::ifstream(file) >> id;
    left.push_back(process::ProcessHandle::open(static_cast<pid_t>(id)));
  }
  for (const auto& process : left) EXPECT_TRUE(process.running());
  client.close();
  for (auto& process : left) {
    EXPECT_FALSE(process.running()) << process.pid() << " outlived the close";
    process.kill();
  }
  const Json env = f.fake.record()["env"];
  const std::string run_marker = env.value(AGENT_RUN_MARKER_VARIABLE, "");
  EXPECT_THAT(run_marker, ::testing::MatchesRegex("[0-9a-f]{32}"));
  EXPECT_EQ(env.value(AGENT_MARKER_VARIABLE, ""), agent_marker().value);

  f.fake.set_scenario({{"steps", Json::array({{{"emit", result_message()}}})}});
  ClaudeSDKClient next(f.options(), f.stop.get_token());
  next.connect();
  next.query("go");
  EXPECT_THAT(drain(next), ::testing::ElementsAre("ResultMessage"));
  next.close();
  EXPECT_NE(f.fake.record()["env"].value(AGENT_RUN_MARKER_VARIABLE, ""), run_marker);
  EXPECT_EQ(f.fake.record()["env"].value(AGENT_MARKER_VARIABLE, ""), agent_marker().value);
}

TEST(ClaudeSDKClientTest, MissingProgramIsCLINotFound) {
  Fixture f;
  auto options = f.options();
  options.cli_path = "rirorer-no-such-agent";
  ClaudeSDKClient client(options, f.stop.get_token());
  EXPECT_THROW(client.connect(), CLINotFoundError);
}

TEST(ClaudeSDKClientTest, StopDuringAWaitEndsTheProgramAtOnce) {
  Fixture f;
  f.fake.set_scenario({{"steps", Json::array({{{"sleep_ms", 120000}}})}});
  ClaudeSDKClient client(f.options(), f.stop.get_token());
  client.connect();
  client.query("go");
  auto started = std::chrono::steady_clock::now();
  std::jthread stopper([&] { f.stop.request_stop(); });
  EXPECT_THROW(client.receive(120s), StopRequested);
  client.close();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
}


// The agent program leaves a process outside its session holding its output
// and exits: the connection ends as it does when the output ends with the
// program (the end, its exit code's error, a close after the result), within
// the output's short bound after the exit, while that process still runs.
struct HeldOutputCase {
  const char* name;
  Json steps_before;  // before the holder is left
  Json steps_after;   // after it, to the exit
  std::function<void(AgentClient&)> expect;  // from the connection on
};
void PrintTo(const HeldOutputCase& c, std::ostream* os) { *os << c.name; }

class ClaudeSDKClientHeldOutputTest : public ::testing::TestWithParam<HeldOutputCase> {};

TEST_P(ClaudeSDKClientHeldOutputTest, TheConnectionEndsSoonAfterTheProgram) {
  const HeldOutputCase& c = GetParam();
  Fixture f;
  testing::OutputHolder holder;
  Json steps = c.steps_before;
  steps.push_back({{"shell", holder.shell_command()}});
  for (const auto& step : c.steps_after) steps.push_back(step);
  f.fake.set_scenario({{"steps", steps}});
  ClaudeSDKClient client(f.options(), f.stop.get_token());
  std::atomic<bool> held = false;
  std::atomic<bool> left_by_the_close = false;
  auto conversation = std::async(std::launch::async, [&] {
    c.expect(client);
    held = holder.running();
    client.close();
    left_by_the_close = holder.running();
  });
  const bool ended = conversation.wait_for(kPatience) == std::future_status::ready;
  // Ends a wait for the holder, so that the test fails rather than hangs.
  holder.kill();
  conversation.get();
  EXPECT_TRUE(ended) << "the connection waited for the process holding the output";
  EXPECT_TRUE(held) << "the holder was not running when the connection ended";
  // It carries the run's marker: the close ends it with the run.
  EXPECT_FALSE(left_by_the_close) << "the holder outlived the close";
}

void ends_without_a_result(AgentClient& client) {
  client.connect();
  client.query("go");
  EXPECT_THAT(drain(client), ::testing::ElementsAre("AssistantMessage"));
  EXPECT_EQ(client.receive(0s).status, ReceiveStatus::End);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClaudeSDKClientHeldOutputTest,
    ::testing::Values(HeldOutputCase{"exit_without_a_result", Json::array({{{"emit", assistant_text("hi")}}}),
                                     Json::array({{{"exit", 0}}}), ends_without_a_result},
                      HeldOutputCase{"exit_code", Json::array({{{"stderr", "boom"}}}), Json::array({{{"exit", 3}}}),
                                     on_receive<ProcessError>([](const auto& e) { EXPECT_EQ(e.exit_code(), 3); })},
                      HeldOutputCase{"close_after_the_result", Json::array(),
                                     Json::array({{{"emit", result_message()}}, {{"exit", 0}}}),
                                     [](AgentClient& client) {
                                       client.connect();
                                       client.query("go");
                                       EXPECT_THAT(drain(client), ::testing::ElementsAre("ResultMessage"));
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// An in-process tool server's message as the agent program sends it.
Json tool_server_message(Json message) {
  return {{"request", {{"subtype", "mcp_message"}, {"server_name", "echo"}, {"message", std::move(message)}}}};
}

// The agent program's messages reach the in-process tool servers as read: one
// nested past the bound is refused as undecodable before anything walks it,
// and the conversation goes on with the messages after it.
TEST(ClaudeSDKClientTest, RefusesAMessageNestedTooDeepAndServesTheNextOnes) {
  Fixture f;
  const std::string deep_call =
      R"({"type":"control_request","request_id":"deep","request":{"subtype":"mcp_message","server_name":"echo",)"
      R"("message":{"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":)" +
      std::string(100000, '[') + std::string(100000, ']') + "}}}}";
  f.fake.set_scenario(
      {{"steps", Json::array({{{"emit_raw", deep_call}},
                              tool_server_message({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "ping"}}),
                              // The control channel answers a notification, with its id when it has one.
                              tool_server_message({{"jsonrpc", "2.0"}, {"id", 14}, {"method", "notifications/foo"}}),
                              tool_server_message({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}),
                              {{"emit", result_message()}}})}});
  auto options = f.options();
  options.mcp_servers = {{"echo", tool_server("echo", {})}};
  ClaudeSDKClient client(options, f.stop.get_token());
  client.connect();
  client.query("go");
  try {
    client.receive(kPatience);
    ADD_FAILURE() << "the deep message was not refused";
  } catch (const CLIJSONDecodeError& e) {
    EXPECT_THAT(e.what(), HasSubstr("JSON nested deeper than 512 levels"));
  }
  EXPECT_THAT(drain(client), ::testing::ElementsAre("ResultMessage"));
  client.close();

  const std::vector<Json> answers = f.fake.answers();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0]["mcp_response"].dump(), R"({"jsonrpc":"2.0","id":2,"result":{}})");
  EXPECT_EQ(answers[1]["mcp_response"].dump(), R"({"jsonrpc":"2.0","id":14,"result":{}})");
  EXPECT_EQ(answers[2]["mcp_response"].dump(), R"({"jsonrpc":"2.0","result":{}})");
}

// A call whose answer is 24 MiB in one piece (six bytes on the wire for
// each NUL), then a ping; the answers printed on standard error, and the
// exit status 0 when they are `expected`.
[[noreturn]] void converse_with_a_too_large_answer(const std::string& expected) {
  Fixture f;
  f.fake.set_scenario({{"steps", Json::array({testing::FakeAgentProgram::tool_call_request("echo", 1, "zeros", Json::object()),
                                              tool_server_message({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "ping"}}),
                                              {{"emit", result_message()}}})}});
  auto options = f.options();
  options.mcp_servers = {{"echo", tool_server("echo", {{"zeros", [](const Json&) {
                                                          return mcp::tool_text_result(std::string(std::size_t{4} << 20, '\0'));
                                                        }}})}};
  const std::string answers = converse(f, options).answers.dump();
  std::cerr << answers << std::endl;
  std::exit(answers == expected ? 0 : 1);
}

// An in-process tool's answer is built and written out inside its request's
// own error handling: one too large for the memory the worker may take (a
// bound on one allocation, put on a child process of this test) fails that
// request alone, and the conversation goes on.
TEST(ClaudeSDKClientDeathTest, AnAnswerTooLargeToWriteOutFailsItsRequestAloneAndTheNextIsAnswered) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<std::unique_ptr<rirorer::testing::ScopedEnv>> bounded;
  for (const auto& [name, value] : rirorer::testing::allocation_bound_env(std::size_t{16} << 20))
    bounded.push_back(std::make_unique<rirorer::testing::ScopedEnv>(name, value.c_str()));
  const std::string expected =
      R"([{"subtype":"error","request_id":"fake_1","error":"std::bad_alloc"},)"
      R"({"subtype":"success","request_id":"fake_2","response":{"mcp_response":{"jsonrpc":"2.0","id":2,"result":{}}}}])";
  EXPECT_EXIT(converse_with_a_too_large_answer(expected), ::testing::ExitedWithCode(0),
              ::testing::Matcher<const std::string&>(HasSubstr(expected)));
}

}  // namespace
}  // namespace rirorer::agent_sdk
