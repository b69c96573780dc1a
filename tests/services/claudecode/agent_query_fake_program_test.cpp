// One query through the real client layer against the stand-in agent
// program first on the child's PATH.
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/claudecode/claude_code_sdk_helper.hpp"
#include "services/claudecode/git_command_policy.hpp"
#include "support/agent_sdk/claude_sdk_client.hpp"
#include "support/agent_sdk/errors.hpp"
#include "support/core/pytext_json.hpp"
#include "testing/fake_agent_program.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/log_capture.hpp"
#include "testing/locations.hpp"

namespace rirorer::services::claudecode {
namespace {

using namespace std::chrono_literals;
using core::Json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

Json assistant(Json blocks) {
  return {{"type", "assistant"}, {"message", {{"model", "claude-opus-4-8"}, {"content", std::move(blocks)}}}};
}

// Reads this process's file mode mask from /proc, because umask() can report the mask only by
// setting a new one. Position 6 is just past "Umask:", so "Umask:" followed by a tab and 0022
// gives "0022". The result is empty when there is no such line.
std::string own_mask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 6));
  return "";
}

// Joins the fake program to the real client factory and clock. The sleeper's recorded pauses show
// whether a retry took place, and the stop source lets another thread end a running query.
struct QueryRun {
  testing::FakeAgentProgram fake{rirorer::testing::fake_program_dir("fake_claude")};
  agent_sdk::ClaudeSDKClientFactory clients;
  core::SystemClock clock;
  rirorer::testing::RecordingSleeper sleeper;
  std::stop_source stop;

  ClaudeResponse query(QueryArgs args) {
    // args is a copy, so the caller's object stays as it was; an env set by a test is replaced
    // here.
    args.env = fake.env();
    return ClaudeCodeSdkHelper(clients, clock, sleeper, stop.get_token()).query(data::Prompt{"Fix", "fix it"}, args);
  }
};

TEST(AgentQueryFakeProgramTest, OneQueryCarriesTheModelRulesHookAndFoldsTheStream) {
  QueryRun run;
  Json text_and_read = assistant(Json::array(
      {Json{{"type", "text"}, {"text", "Looking ü"}},
       Json{{"type", "tool_use"}, {"id", "t1"}, {"name", "Read"}, {"input", {{"file_path", "/repo/a.cpp"}}}}}));
  Json hook = {{"subtype", "hook_callback"},
               {"callback_id", "hook_0"},
               {"input", {{"hook_event_name", "PreToolUse"}, {"tool_name", "Bash"},
                          {"tool_input", {{"command", "git push"}}}}}};
  Json tool_call = {{"subtype", "mcp_message"},
                    {"server_name", "notes"},
                    {"message", {{"jsonrpc", "2.0"}, {"id", 3}, {"method", "tools/call"},
                                 {"params", {{"name", "add"}, {"arguments", {{"text", "hi"}}}}}}}};
  Json result = {{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"duration_ms", 7},
                 {"result", "Done"}, {"usage", {{"input_tokens", 3}}}, {"total_cost_usd", 0.5}};
  // The order matters: the hook is asked before the tool call, so their answers are read back as 0
  // and 1, and the result comes last because it ends the conversation.
  Json steps = Json::array();
  steps.push_back({{"emit", text_and_read}});
  steps.push_back({{"request", hook}});
  steps.push_back({{"request", tool_call}});
  steps.push_back({{"stderr", "warming up"}});
  steps.push_back({{"emit", result}});
  run.fake.set_scenario({{"steps", steps}});
  auto notes = std::make_shared<mcp::SdkMcpServer>();
  notes->name = "notes";
  // The call with "hi" must come back as "noted hi", which shows that the arguments reached this
  // in-process handler.
  auto add_note = [](const Json& arguments) {
    Json block = {{"type", "text"}, {"text", "noted " + arguments.value("text", "")}};
    return Json{{"content", Json::array({block})}};
  };
  notes->tools.push_back(mcp::SdkMcpTool{"add", "Adds a note", Json::object(), add_note});
  QueryArgs args;
  args.custom_mcp_servers = {{"notes", std::shared_ptr<const mcp::SdkMcpServer>(notes)}};
  testing::LogCapture log("rirorer.services.claudecode");
  // Taken before the query, because the child is to run with mask 0002 while this process keeps
  // its own.
  const auto mask_before = own_mask();

  auto response = run.query(args);

  auto record = run.fake.record();
  std::string rules;
  // Builds the flag's value from the policy's own list. The first rule gets no comma, so rules a
  // and b give a,b.
  for (const auto& rule : disallowed_bash_git_patterns()) rules += (rules.empty() ? "" : ",") + rule;
  // A missing flag becomes a readable mismatch instead of an exception from an empty optional.
  auto after = [&](const std::string& flag) { return run.fake.argument_after(flag).value_or("<absent>"); };
  EXPECT_EQ(after("--model"), "claude-opus-4-8[1m]");
  EXPECT_EQ(after("--disallowedTools"), rules);
  EXPECT_EQ(after("--max-turns"), "200");
  EXPECT_EQ(after("--setting-sources"), "project");
  EXPECT_EQ(after("--thinking"), "adaptive");
  EXPECT_EQ(record["umask"], "0002");
  EXPECT_EQ(own_mask(), mask_before);
  // Comparing the dumped text pins the order of the keys as well as their values. hook_0 is the id
  // that the scripted callback uses.
  EXPECT_EQ(record["stdin"][0]["request"].dump(),
            R"({"subtype":"initialize","hooks":{"PreToolUse":[{"matcher":"Bash","hookCallbackIds":["hook_0"]}]}})");
  EXPECT_EQ(record["stdin"][1]["message"]["content"], "fix it");
  auto answers = record["answers"];
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0]["response"]["hookSpecificOutput"]["permissionDecision"], "deny");
  EXPECT_EQ(answers[1]["response"]["mcp_response"]["result"]["content"][0]["text"], "noted hi");
  EXPECT_THAT(log.messages(logging::DEBUG), ::testing::Contains("[Claude Agent SDK] warming up"));

  EXPECT_EQ(core::json_dumps(response.to_dict()),
            R"({"success": true, "content": "Looking \u00fc", "messages": [{"role": "assistant", "content": )"
            R"("Looking \u00fc"}], "tool_uses": [{"id": "t1", "name": "Read", "input": "{\"file_path\": )"
            R"(\"/repo/a.cpp\"}"}], "tool_results": [{"subtype": "success", "result": "Done", "is_error": false, )"
            R"("duration_ms": 7, "usage": "{\"input_tokens\": 3}", "total_cost_usd": 0.5}], "reviewed_files": )"
            R"(["/repo/a.cpp"], "metadata": null, "error": null, "result_subtype": "success", )"
            R"("terminated_early": false})");
}

// A non-zero exit is final: the empty pause list shows that no retry was waited for. Matching the
// start leaves the text after the colon open.
TEST(AgentQueryFakeProgramTest, AFailingProgramGivesItsExitCode) {
  QueryRun run;
  run.fake.set_scenario({{"steps", Json::array({{{"stderr", "fatal: bad"}}, {{"exit", 1}}})}});
  auto response = run.query({});
  EXPECT_FALSE(response.success);
  ASSERT_TRUE(response.error);
  EXPECT_THAT(*response.error, ::testing::StartsWith("Claude Code process failed with exit code 1: "));
  EXPECT_THAT(run.sleeper.pauses(), IsEmpty());
}

TEST(AgentQueryFakeProgramTest, AStopDuringAWaitEndsTheProgramAtOnce) {
  QueryRun run;
  run.fake.set_scenario({{"steps", Json::array({{{"sleep_ms", 120000}}})}});
  testing::LogCapture log("rirorer.services.claudecode");
  // Waiting for the log line makes the stop arrive after the query is sent. The thread is declared
  // after run and log, which it uses by reference, so it is joined before they are destroyed.
  std::jthread stopper([&] {
    if (log.wait_for("Query sent; waiting for messages.", 60s)) run.stop.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(run.query({}), agent_sdk::StopRequested);
  // The program would sleep for 120 s, so ending within 30 s shows that the stop cut the wait
  // short.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_THAT(log.messages(logging::ERROR), IsEmpty());
}

}  // namespace
}  // namespace rirorer::services::claudecode
