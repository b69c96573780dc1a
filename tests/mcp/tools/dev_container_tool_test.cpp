// The dev-container tool server over the manager's shared fake, called as
// the agent calls it (JSON-RPC messages through the server object): the
// declarations, every answer and failure, the arguments as the agent may
// send them, the log lines, and a wait that holds no other call.
#include "mcp/tools/dev_container_tool.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "support/core/errors.hpp"
#include "support/mcp/server.hpp"
#include "testing/fakes/services/devcontainer/fake_devcontainer_manager.hpp"
#include "testing/locations.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::mcp::tools {
namespace {

using core::Json;
using services::devcontainer::ExecResult;
using services::devcontainer::RunStatus;
using services::devcontainer::RunWaitResult;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Manager = rirorer::testing::FakeDevContainerManager;

using namespace std::chrono_literals;

// Spliced as it stands between the pieces of raw JSON text in the tables below. That works because
// it holds no double quote, backslash or non-ASCII character; a text with any of those would have
// to be written in its escaped form in the expected answers.
const std::string kRefusal =
    "Git `commit` operations are not allowed from agent shell tools. Commit, amend, and push operations are handled "
    "by the workflow nodes.";
// Differs from the commit text just in the verb between the backticks, so a row using it also
// proves which git subcommand was recognised.
const std::string kPushRefusal =
    "Git `push` operations are not allowed from agent shell tools. Commit, amend, and push operations are handled "
    "by the workflow nodes.";
// The answer of `rebuild_repo` is this bare sentence, not a JSON object as with the other tools,
// so its rows compare against the constant directly.
const std::string kAdvice =
    "You dont need this. A volume is mounted to the host repo path, so changes on the host are visible in the "
    "container immediately without rebuilds. Use run_in_repo with sed/cat to edit files in-place when needed.";
// Holds for the repository name 'nope' and for a manager knowing 'api' alone. Adding a second
// repository to the fixture changes the list at the end and breaks the rows that embed it. In the
// foreground it arrives as the output tail; in the background it follows "Error starting
// background command: ".
const std::string kNoConfig = "No devcontainer config for repo 'nope'. Available repos: ['api']";

// The server over a fake manager with the one repository "api".
struct DevContainerServer {
  // By the time this body runs, the member initialisers have already built the server over the
  // manager. The repository is therefore added after the server exists, and the tools still see it
  // because both sides use the same manager object.
  DevContainerServer() { manager->add_repo("api", "/w/api"); }

  // `std::get` throws if the config holds another kind of server than the in-process one. The
  // reference stays valid as long as this object's `config` does.
  const SdkMcpServer& server() const { return *std::get<std::shared_ptr<const SdkMcpServer>>(config); }
  // Hands the message straight to the server object on the calling thread: no transport or process
  // stands between, so the reply is simply the return value.
  Json reply(const Json& request) const { return handle_mcp_message(server(), request); }
  // The text the tool answers, as the agent reads it.
  std::string call(const std::string& tool, const Json& arguments) const {
    // The id can stay fixed, even with two calls in flight as in the blocked-wait test, because
    // each caller takes its own return value and nothing is matched by id.
    const Json answer = reply({{"jsonrpc", "2.0"},
                               {"id", 1},
                               {"method", "tools/call"},
                               {"params", {{"name", tool}, {"arguments", arguments}}}});
    // `at` throws when the reply is a protocol error without a result, so such a reply ends the
    // test here instead of being compared as an empty text.
    const Json& result = answer.at("result");
    // A missing `isError` counts as false. Rows whose manager throws or whose arguments are of the
    // wrong kind pass through here too: the tools report those failures inside their own text, not
    // through the protocol's error flag.
    EXPECT_FALSE(result.value("isError", false)) << answer.dump();
    // A failed expectation does not stop the call; with no content item at all, the `at(0)` below
    // then throws.
    EXPECT_EQ(result.at("content").size(), 1u);
    return result.at("content").at(0).at("text").get<std::string>();
  }

  // Must stay declared before `config`: members are initialised in order of declaration, and the
  // factory call below reads this pointer. It is also the tests' handle on the fake, for scripting
  // it and reading its recorded calls.
  std::shared_ptr<Manager> manager = std::make_shared<Manager>();
  agent_sdk::McpServerConfig config = create_dev_container_server(manager);
};

TEST(DevContainerToolServer, DeclaresItsFourToolsWordForWord) {
  // A const fixture still allows scripting the fake, since constness covers the pointer and not
  // the manager it points to.
  const DevContainerServer s;
  EXPECT_EQ(s.server().name, "dev_container");
  EXPECT_EQ(s.server().version, "1.0.0");
  const Json listed = s.reply({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}});
  std::ifstream declared(rirorer::testing::tests_dir() + "/mcp/tools/dev_container_tools_list.json");
  // Parsing the file and dumping it again drops its own spacing and line breaks, so it may be laid
  // out for reading, while the resulting text must match the listing character for character.
  EXPECT_EQ(listed.at("result").dump(), Json::parse(declared).dump());
}

TEST(DevContainerToolServer, EveryCallOfTheFactoryMakesANewServerOverTheSameManager) {
  const DevContainerServer s;
  const auto other = create_dev_container_server(s.manager);
  // Compares addresses: two servers with equal contents would still have to be two objects.
  EXPECT_NE(std::get<std::shared_ptr<const SdkMcpServer>>(other).get(), &s.server());
  // Started on the manager itself, past both servers. The first run of a fresh fake gets the
  // handle h_00000001, which the request below names.
  s.manager->start_in_repo("api", "sleep 9");
  const auto& second = *std::get<std::shared_ptr<const SdkMcpServer>>(other);
  // Written out in full because the fixture's helpers address its own server, and this message has
  // to go to the other one.
  const Json answer = handle_mcp_message(
      second, {{"jsonrpc", "2.0"}, {"id", 3}, {"method", "tools/call"},
               {"params", {{"name", "kill_repo_run"}, {"arguments", {{"handle_id", "h_00000001"}}}}}});
  // "killed" proves the shared manager: a second server with a manager of its own would know no
  // such handle and answer "unknown_handle".
  EXPECT_EQ(answer["result"]["content"][0]["text"], R"({"status": "killed", "handle_id": "h_00000001"})");
}

// One row of the table: a tool call, the exact text it must answer and what the manager must have
// been asked. The script prepares the fake before the call; rows without one use it as the fixture
// leaves it.
struct ToolCase {
  std::string name;
  std::string tool;
  Json arguments;
  std::string answer;              // the text, exactly
  // A foreground entry reads "run_in_repo", repository, command, time-out, output file. With no
  // output file it ends in a space, as in "run_in_repo api make 300 ". An empty list states that
  // the tool answered without reaching the manager. Calls made by the row's script are recorded as
  // well and come first.
  std::vector<std::string> calls;  // of the manager, in order
  std::function<void(Manager&)> script = {};
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class DevContainerToolAnswers : public ::testing::TestWithParam<ToolCase> {};

TEST_P(DevContainerToolAnswers, AnswerWithTheirJsonText) {
  const auto& c = GetParam();
  DevContainerServer s;
  // Calling an empty `std::function` throws, hence the check. The script has to run before the
  // call, since it sets up what the manager will answer.
  if (c.script) c.script(*s.manager);
  EXPECT_EQ(s.call(c.tool, c.arguments), c.answer);
  // Read after the answer was compared, so it covers the whole row. Comparing the full list also
  // catches an extra call, not just a missing one.
  EXPECT_EQ(s.manager->calls(), c.calls);
}

// Sets values that could not be worked out from the tail: 250 lines and a truncated output for a
// text of two lines, with exit code 2. An answer showing them proves that the tool passes the
// manager's figures on and does not count again.
ExecResult tail_of(const std::string& repo, std::string tail) {
  return {.exit_code = 2, .repo = repo, .output_file = "/w/.pelverin/run_logs/api/run-1.log", .output_tail = tail,
          .total_lines = 250, .output_truncated = true};
}

// Puts a first run into the fake, which gets the handle h_00000001 and the log api/bg-1.log. Rows
// using it must list "start_in_repo api make test" as the first recorded call.
void one_run(Manager& m) { m.start_in_repo("api", "make test"); }

// The rows pin defaults as well as answers: 300 seconds for a run and 3600 for a wait when no
// time-out is given. The refused commit names "web", a repository the manager does not know, and
// still gets the refusal, so the git check comes before any lookup. A refusal counts as one line
// of output, an execution error as zero. In answers to wrong kinds, the offending value returns as
// it was sent: repository 5 stays the number 5, not "5".
INSTANTIATE_TEST_SUITE_P(
    Cases, DevContainerToolAnswers,
    ::testing::Values(
        // Refusals of mutating git commands: the manager is not asked.
        ToolCase{"GitCommitRefusedInTheForeground", "run_in_repo", {{"repo", "web"}, {"command", "git commit -m fix"}},
                 R"({"exit_code": 1, "repo": "web", "output_file": "", "output_tail": ")" + kRefusal +
                     R"(", "total_lines": 1, "output_truncated": false})",
                 {}},
        ToolCase{"GitPushRefusedInTheForeground", "run_in_repo",
                 {{"repo", "api"}, {"command", "git push origin main"}, {"output_file_path", "/w/.pelverin/o.log"}},
                 R"({"exit_code": 1, "repo": "api", "output_file": "", "output_tail": ")" + kPushRefusal +
                     R"(", "total_lines": 1, "output_truncated": false})",
                 {}},
        ToolCase{"GitPushRefusedInTheBackground", "run_in_repo",
                 {{"repo", "api"}, {"command", "git push origin main"}, {"run_in_background", true}},
                 R"({"status": "error", "repo": "api", "handle_id": "", "output_file": "", "error": ")" +
                     kPushRefusal + R"("})",
                 {}},
        // Reading git commands go to the manager.
        ToolCase{"GitStatusRuns", "run_in_repo", {{"repo", "api"}, {"command", "git status"}},
                 R"({"exit_code": 0, "repo": "api", "output_file": "", "output_tail": "", "total_lines": 0, )"
                 R"("output_truncated": false})",
                 {"run_in_repo api git status 300 "}},
        ToolCase{"GitStashListRuns", "run_in_repo", {{"repo", "api"}, {"command", "git stash list"}, {"timeout_seconds", 60}},
                 R"({"exit_code": 0, "repo": "api", "output_file": "", "output_tail": "", "total_lines": 0, )"
                 R"("output_truncated": false})",
                 {"run_in_repo api git stash list 60 "}},
        ToolCase{"GitBranchShowCurrentRuns", "run_in_repo",
                 {{"repo", "api"}, {"command", "git branch --show-current"}, {"output_file_path", "/w/.pelverin/b.log"}},
                 R"({"exit_code": 0, "repo": "api", "output_file": "/w/.pelverin/b.log", "output_tail": "", )"
                 R"("total_lines": 0, "output_truncated": false})",
                 {"run_in_repo api git branch --show-current 300 /w/.pelverin/b.log"}},
        // The manager's answers pass on as they are, keys in its order.
        ToolCase{"OutputEscapedOutsideAscii", "run_in_repo", {{"repo", "api"}, {"command", "make"}},
                 R"({"exit_code": 2, "repo": "api", "output_file": "/w/.pelverin/run_logs/api/run-1.log", )"
                 R"("output_tail": "caf\u00e9 \u2713 \ud83d\ude80\n\"done\"\t\\", "total_lines": 250, )"
                 R"("output_truncated": true})",
                 {"run_in_repo api make 300 "},
                 [](Manager& m) {
                   // The hook receives repository and command and takes the place of the fake's
                   // own answer. The repository is handed back so that the answer names the one
                   // asked for.
                   m.on_run_in_repo = [](const std::string& repo, const std::string&) {
                     return tail_of(repo, "caf\u00e9 \u2713 \U0001F680\n\"done\"\t\\");
                   };
                 }},
        ToolCase{"UnknownRepositoryInTheForegroundIsTheManagersAnswer", "run_in_repo", {{"repo", "nope"}, {"command", "ls"}},
                 R"({"exit_code": 1, "repo": "nope", "output_file": "", "output_tail": ")" + kNoConfig +
                     R"(", "total_lines": 0, "output_truncated": false, "failure_reason": "failure"})",
                 {"run_in_repo nope ls 300 "}},
        ToolCase{"NoRepositoryNorCommandPassesEmptyTexts", "run_in_repo", Json::object(),
                 R"({"exit_code": 1, "repo": "", "output_file": "", "output_tail": "No devcontainer config for repo )"
                 R"(''. Available repos: ['api']", "total_lines": 0, "output_truncated": false, "failure_reason": )"
                 R"("failure"})",
                 {"run_in_repo   300 "}},
        ToolCase{"ManagerRaisedInTheForeground", "run_in_repo",
                 {{"repo", "api"}, {"command", "make"}, {"output_file_path", "/w/.pelverin/m.log"}},
                 R"({"exit_code": 1, "repo": "api", "output_file": "/w/.pelverin/m.log", "output_tail": )"
                 R"("Error executing command: docker is gone", "total_lines": 0, "output_truncated": false})",
                 {"run_in_repo api make 300 /w/.pelverin/m.log"},
                 [](Manager& m) {
                   // The return type must be spelled out: a body that does nothing but throw would
                   // be deduced as void, which does not convert to a function returning an
                   // ExecResult.
                   m.on_run_in_repo = [](const std::string&, const std::string&) -> ExecResult {
                     // The tool turns the exception into an ordinary answer with exit code 1 and
                     // the message behind "Error executing command: ". The output file asked for
                     // is still named, though the run produced nothing.
                     throw core::RuntimeError("docker is gone");
                   };
                 }},
        ToolCase{"ManagerRaisedWithoutAMessage", "run_in_repo", {{"repo", "api"}, {"command", "make"}},
                 R"({"exit_code": 1, "repo": "api", "output_file": "", "output_tail": "Error executing command: ", )"
                 R"("total_lines": 0, "output_truncated": false})",
                 {"run_in_repo api make 300 "},
                 [](Manager& m) {
                   m.on_run_in_repo = [](const std::string&, const std::string&) -> ExecResult {
                     // With an empty message the prefix stands alone, its trailing space included;
                     // the answer keeps its usual shape.
                     throw core::RuntimeError("");
                   };
                 }},
        // Background runs: no time-out and no output file go to the manager.
        ToolCase{"BackgroundRunStarted", "run_in_repo",
                 {{"repo", "api"}, {"command", "meteor test"}, {"run_in_background", true}, {"timeout_seconds", 5},
                  {"output_file_path", "/w/.pelverin/x.log"}},
                 R"({"status": "running", "repo": "api", "handle_id": "h_00000001", "output_file": "api/bg-1.log"})",
                 {"start_in_repo api meteor test"}},
        ToolCase{"BackgroundStartRaisedForAnUnknownRepository", "run_in_repo",
                 {{"repo", "nope"}, {"command", "ls"}, {"run_in_background", "yes"}},
                 R"({"status": "error", "repo": "nope", "handle_id": "", "output_file": "", "error": )"
                 R"("Error starting background command: )" + kNoConfig + R"("})",
                 {"start_in_repo nope ls"}},
        // Kills and waits.
        ToolCase{"KillOfARun", "kill_repo_run", {{"handle_id", "h_00000001"}},
                 R"({"status": "killed", "handle_id": "h_00000001"})", {"start_in_repo api make test", "kill_run h_00000001"},
                 one_run},
        ToolCase{"KillOfAnUnknownHandle", "kill_repo_run", {{"handle_id", "h_deadbeef"}},
                 R"({"status": "unknown_handle", "handle_id": "h_deadbeef"})", {"kill_run h_deadbeef"}},
        ToolCase{"KillWithoutAHandle", "kill_repo_run", Json::object(), R"({"status": "unknown_handle", "handle_id": ""})",
                 {"kill_run "}},
        ToolCase{"KillRaised", "kill_repo_run", {{"handle_id", "h_1"}},
                 R"({"status": "error", "handle_id": "h_1", "error": "Error killing run: no such group"})", {"kill_run h_1"},
                 [](Manager& m) { m.kill_run_error = "no such group"; }},
        ToolCase{"WaitUntilCompleted", "wait_for_repo_run", {{"handle_id", "h_00000001"}},
                 R"({"status": "completed", "handle_id": "h_00000001", "output_file": "api/bg-1.log", "output_tail": )"
                 R"("", "total_lines": 0, "output_truncated": false, "exit_code": 0})",
                 {"start_in_repo api make test", "wait_for_run h_00000001 3600"}, one_run},
        ToolCase{"WaitTimedOut", "wait_for_repo_run", {{"handle_id", "h_00000001"}, {"timeout_seconds", 30}},
                 R"({"status": "timeout", "handle_id": "h_00000001", "output_file": "api/bg-1.log", "output_tail": )"
                 R"("line\n", "total_lines": 1, "output_truncated": false})",
                 {"start_in_repo api make test", "wait_for_run h_00000001 30"},
                 [](Manager& m) {
                   // Starts the run first, so that the handle the wait names is one the fake has
                   // given out.
                   one_run(m);
                   // Replaces the fake's own answer for this handle, which would be "completed"
                   // with exit code 0 as in WaitUntilCompleted. No exit code is set here, and the
                   // expected text then has no `exit_code` key at all, rather than one holding
                   // null.
                   m.wait_answers["h_00000001"] = {.status = RunStatus::TIMEOUT, .handle_id = "h_00000001",
                                                   .output_file = "api/bg-1.log", .output_tail = "line\n",
                                                   .total_lines = 1};
                 }},
        ToolCase{"WaitForAnUnknownHandle", "wait_for_repo_run", {{"handle_id", "h_gone"}},
                 R"({"status": "unknown_handle", "handle_id": "h_gone", "output_file": "", "output_tail": "", )"
                 R"("total_lines": 0, "output_truncated": false})",
                 {"wait_for_run h_gone 3600"}},
        ToolCase{"WaitRaised", "wait_for_repo_run", {{"handle_id", "h_1"}},
                 R"({"status": "error", "handle_id": "h_1", "error": "Error waiting for run: registry broken"})",
                 {"wait_for_run h_1 3600"}, [](Manager& m) { m.wait_for_run_error = "registry broken"; }},
        // The rebuild tool rebuilds nothing, whatever it is given.
        ToolCase{"RebuildOfAKnownRepository", "rebuild_repo", {{"repo", "api"}, {"timeout_seconds", 10}}, kAdvice, {}},
        ToolCase{"RebuildOfAnUnknownRepository", "rebuild_repo", {{"repo", "nope"}, {"output_file_path", "/tmp/x"}},
                 kAdvice, {}},
        ToolCase{"RebuildWithoutArguments", "rebuild_repo", Json::object(), kAdvice, {}},
        ToolCase{"RebuildWithValuesOfAnyKind", "rebuild_repo", {{"repo", 5}, {"timeout_seconds", "soon"}}, kAdvice, {}},
        // Values of the wrong kind fail the call in the tool's own form and
        // never reach the manager.
        ToolCase{"NumberAsRepository", "run_in_repo", {{"repo", 5}, {"command", "ls"}},
                 R"({"exit_code": 1, "repo": 5, "output_file": "", "output_tail": "Error executing command: 'repo' )"
                 R"(must be a string, not 5", "total_lines": 0, "output_truncated": false})",
                 {}},
        ToolCase{"TextAsTimeout", "run_in_repo", {{"repo", "api"}, {"command", "ls"}, {"timeout_seconds", "30"}},
                 R"({"exit_code": 1, "repo": "api", "output_file": "", "output_tail": "Error executing command: )"
                 R"('timeout_seconds' must be an integer, not '30'", "total_lines": 0, "output_truncated": false})",
                 {}},
        ToolCase{"FractionAsTimeout", "run_in_repo", {{"repo", "api"}, {"command", "ls"}, {"timeout_seconds", 2.5}},
                 R"({"exit_code": 1, "repo": "api", "output_file": "", "output_tail": "Error executing command: )"
                 R"('timeout_seconds' must be an integer, not 2.5", "total_lines": 0, "output_truncated": false})",
                 {}},
        ToolCase{"ListAsCommand", "run_in_repo", {{"repo", "api"}, {"command", Json::array({"git", "push"})}},
                 R"({"exit_code": 1, "repo": "api", "output_file": "", "output_tail": "Error executing command: )"
                 R"('command' must be a string, not ['git', 'push']", "total_lines": 0, "output_truncated": false})",
                 {}},
        ToolCase{"NumberAsOutputFile", "run_in_repo", {{"repo", "api"}, {"command", "ls"}, {"output_file_path", 7}},
                 R"({"exit_code": 1, "repo": "api", "output_file": "", "output_tail": "Error executing command: )"
                 R"('output_file_path' must be a string, not 7", "total_lines": 0, "output_truncated": false})",
                 {}},
        ToolCase{"NumberAsRepositoryInTheBackground", "run_in_repo",
                 {{"repo", 5}, {"command", "ls"}, {"run_in_background", true}},
                 R"({"status": "error", "repo": 5, "handle_id": "", "output_file": "", "error": "Error starting )"
                 R"(background command: 'repo' must be a string, not 5"})",
                 {}},
        ToolCase{"NumberAsHandleToKill", "kill_repo_run", {{"handle_id", 7}},
                 R"({"status": "error", "handle_id": 7, "error": "Error killing run: 'handle_id' must be a string, )"
                 R"(not 7"})",
                 {}},
        ToolCase{"TextAsWaitTimeout", "wait_for_repo_run", {{"handle_id", "h_1"}, {"timeout_seconds", "60"}},
                 R"({"status": "error", "handle_id": "h_1", "error": "Error waiting for run: 'timeout_seconds' must )"
                 R"(be an integer, not '60'"})",
                 {}}),
    [](const auto& info) { return info.param.name; });

// run_in_background by Python's truth value.
TEST(DevContainerToolServer, RunInBackgroundCountsByItsTruthValue) {
  // Text counts as true unless empty, so "false" starts a background run. Lists and objects count
  // by having entries: [0] is true although its one element is not. Zero is false as an integer
  // and as a fraction, and null is false like a missing key.
  const std::vector<std::pair<Json, bool>> values = {
      {"false", true}, {"true", true},          {true, true},  {1, true},       {-1, true},
      {0.5, true},     {Json::array({0}), true}, {{{"a", 1}}, true},
      {false, false},  {0, false},              {0.0, false},  {"", false},     {nullptr, false},
      {Json::array(), false}, {Json::object(), false}};
  for (const auto& [value, background] : values) {
    // A new fixture for each value keeps the recorded calls to one; with a shared one they would
    // pile up and index 0 would go on showing the first value's call.
    const DevContainerServer s;
    s.call("run_in_repo", {{"repo", "api"}, {"command", "ls"}, {"run_in_background", value}});
    const auto calls = s.manager->calls();
    // An assertion rather than an expectation, because the next line reads the first element and
    // must not do so on an empty list.
    ASSERT_EQ(calls.size(), 1u) << value.dump();
    // The recorded call tells the two ways apart: a background start carries neither time-out nor
    // output file, a foreground run shows the default 300 and an empty file after the last space.
    EXPECT_EQ(calls[0], background ? "start_in_repo api ls" : "run_in_repo api ls 300 ") << value.dump();
  }
  // Leaving the key out cannot be written as a value in the table above, so it gets its own call;
  // it must run in the foreground.
  const DevContainerServer absent;
  absent.call("run_in_repo", {{"repo", "api"}, {"command", "ls"}});
  EXPECT_THAT(absent.manager->calls(), ElementsAre("run_in_repo api ls 300 "));
}

// The module's log lines, the time taken shown as <t>.
std::vector<std::string> logged(const rirorer::testing::LogCapture& log) {
  std::vector<std::string> lines;
  // Matches digits, a point, exactly two decimals and an "s", so "completed in 0.01s" becomes
  // "completed in <t>". Whole numbers such as "timeout=300" have no point and stay, which keeps
  // them under test.
  for (const auto& line : log.lines()) lines.push_back(std::regex_replace(line, std::regex("[0-9]+\\.[0-9]{2}s"), "<t>"));
  return lines;
}

// One row for the log: the call and the complete list of lines it must leave, each starting with
// its level. The script works as in `ToolCase`.
struct LogCase {
  std::string name;
  std::string tool;
  Json arguments;
  std::vector<std::string> lines;
  std::function<void(Manager&)> script = {};
};
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class DevContainerToolLogs : public ::testing::TestWithParam<LogCase> {};

TEST_P(DevContainerToolLogs, TellWhatEachCallDid) {
  const auto& c = GetParam();
  DevContainerServer s;
  // Comes before the capture is opened, so whatever the setup does stays out of the compared
  // lines.
  if (c.script) c.script(*s.manager);
  // Opened for this one logger name, and before the call, since lines written earlier would be
  // missed.
  rirorer::testing::LogCapture log("rirorer.mcp.tools.dev_container_tool");
  s.call(c.tool, c.arguments);
  // The whole list is compared, so an additional line or a changed order fails the row just as a
  // missing line does.
  EXPECT_EQ(logged(log), c.lines);
}

// Values appear in Python's spelling: False, True, None. A time-out left out is logged as its
// default 300, while an explicit null is logged as None and does not stop a background start. A
// refusal ends after its warning, with no completion line. A failed run or background start still
// gets its timed line, for the latter with empty handle and log. Failed kills and waits end at the
// error line.
INSTANTIATE_TEST_SUITE_P(
    Cases, DevContainerToolLogs,
    ::testing::Values(
        LogCase{"ForegroundRun",
                "run_in_repo",
                {{"repo", "api"}, {"command", "make test"}},
                {"INFO [INVOCATION] run_in_repo called: repo=api, command=make test, timeout=300, run_in_background=False",
                 "INFO run_in_repo repo='api' command='make test' completed in <t> (exit_code=0, log=)",
                 R"(DEBUG run_in_repo result: {"exit_code": 0, "repo": "api", "output_file": "", "output_tail": "", )"
                 R"("total_lines": 0, "output_truncated": false})"}},
        LogCase{"ForegroundFailure",
                "run_in_repo",
                {{"repo", "api"}, {"command", "make"}, {"timeout_seconds", 9}, {"run_in_background", 0}},
                {"INFO [INVOCATION] run_in_repo called: repo=api, command=make, timeout=9, run_in_background=False",
                 "ERROR run_in_repo failed: docker is gone",
                 "INFO run_in_repo repo='api' command='make' completed in <t> (exit_code=1, log=)",
                 R"(DEBUG run_in_repo result: {"exit_code": 1, "repo": "api", "output_file": "", "output_tail": )"
                 R"("Error executing command: docker is gone", "total_lines": 0, "output_truncated": false})"},
                [](Manager& m) {
                  // Throws so that the row shows the order after a failure: first the error line,
                  // then the completion line with exit code 1, then the result at debug level.
                  m.on_run_in_repo = [](const std::string&, const std::string&) -> ExecResult {
                    throw core::RuntimeError("docker is gone");
                  };
                }},
        LogCase{"Refusal",
                "run_in_repo",
                {{"repo", "api"}, {"command", "git commit -m fix"}, {"run_in_background", "false"}},
                {"INFO [INVOCATION] run_in_repo called: repo=api, command=git commit -m fix, timeout=300, "
                 "run_in_background=True",
                 "WARNING BLOCKING run_in_repo command - " + kRefusal}},
        LogCase{"BackgroundStart",
                "run_in_repo",
                {{"repo", "api"}, {"command", "meteor test"}, {"run_in_background", true}, {"timeout_seconds", nullptr}},
                {"INFO [INVOCATION] run_in_repo called: repo=api, command=meteor test, timeout=None, "
                 "run_in_background=True",
                 "INFO run_in_repo (background) repo='api' started in <t> (handle_id=h_00000001, log=api/bg-1.log)"}},
        LogCase{"BackgroundFailure",
                "run_in_repo",
                {{"repo", "nope"}, {"command", "ls"}, {"run_in_background", 1}},
                {"INFO [INVOCATION] run_in_repo called: repo=nope, command=ls, timeout=300, run_in_background=True",
                 "ERROR run_in_repo (background) failed",
                 "INFO run_in_repo (background) repo='nope' started in <t> (handle_id=, log=)"}},
        LogCase{"Kill",
                "kill_repo_run",
                {{"handle_id", "h_7"}},
                {"INFO [INVOCATION] kill_repo_run called: handle_id=h_7", "INFO kill_repo_run handle_id=h_7 -> unknown_handle"}},
        LogCase{"KillFailure",
                "kill_repo_run",
                {{"handle_id", "h_7"}},
                {"INFO [INVOCATION] kill_repo_run called: handle_id=h_7", "ERROR kill_repo_run failed: no such group"},
                [](Manager& m) { m.kill_run_error = "no such group"; }},
        LogCase{"WaitCompleted",
                "wait_for_repo_run",
                {{"handle_id", "h_00000001"}, {"timeout_seconds", 20}},
                {"INFO [INVOCATION] wait_for_repo_run called: handle_id=h_00000001, timeout=20",
                 "INFO wait_for_repo_run handle_id=h_00000001 -> completed (exit_code=0)"},
                one_run},
        LogCase{"WaitWithoutAnExitCode",
                "wait_for_repo_run",
                Json::object(),
                {"INFO [INVOCATION] wait_for_repo_run called: handle_id=, timeout=3600",
                 "INFO wait_for_repo_run handle_id= -> unknown_handle (exit_code=None)"}},
        LogCase{"WaitFailure",
                "wait_for_repo_run",
                {{"handle_id", "h_1"}},
                {"INFO [INVOCATION] wait_for_repo_run called: handle_id=h_1, timeout=3600",
                 "ERROR wait_for_repo_run failed: registry broken"},
                [](Manager& m) { m.wait_for_run_error = "registry broken"; }},
        LogCase{"Rebuild",
                "rebuild_repo",
                {{"repo", "api"}},
                {"INFO rebuild_repo called: repo=api, timeout=1800"}}),
    [](const auto& info) { return info.param.name; });

TEST(DevContainerToolServer, TheBackgroundFailureIsLoggedWithItsTraceback) {
  DevContainerServer s;
  // The same capture as in the table, read here for the exception texts instead of the lines.
  rirorer::testing::LogCapture log("rirorer.mcp.tools.dev_container_tool");
  s.call("run_in_repo", {{"repo", "nope"}, {"command", "ls"}, {"run_in_background", true}});
  // One entry for each of the three lines, empty where no exception was attached: the invocation,
  // the error, the timed line. The error line itself says just that the start failed, so the
  // reason reaches the log through this text alone. A substring is enough, as the text may hold
  // more than the message.
  EXPECT_THAT(log.exc_texts(), ElementsAre("", ::testing::HasSubstr(kNoConfig), ""));
}

// A wait blocked in the manager holds no other call of the same server.
TEST(DevContainerToolServer, AWaitBlockedInTheManagerHoldsNoRunOfTheSameServer) {
  DevContainerServer s;
  // Set before the wait begins; otherwise the fake could answer it at once and nothing would be
  // blocked.
  s.manager->hold_waits = true;
  one_run(*s.manager);
  // The explicit async policy forces a thread of its own. A deferred task would not start until
  // `get`, and no wait would ever arrive in the manager. The lambda borrows the fixture, which is
  // declared earlier and so outlives the future, whose destructor waits for the task.
  auto waited = std::async(std::launch::async, [&] {
    return s.call("wait_for_repo_run", {{"handle_id", "h_00000001"}, {"timeout_seconds", 30}});
  });
  // Returns once one wait is truly held inside the manager, or gives up after 20 seconds. Without
  // this step the run below might finish before the wait had arrived, and the test would prove
  // nothing.
  ASSERT_TRUE(s.manager->await_held_waits(1, 20s));
  // Runs on the test's own thread while the wait is held. Were calls of one server taken in turn,
  // this one could not return, because the release comes after it.
  EXPECT_EQ(s.call("run_in_repo", {{"repo", "api"}, {"command", "ls"}}),
            R"({"exit_code": 0, "repo": "api", "output_file": "", "output_tail": "", "total_lines": 0, )"
            R"("output_truncated": false})");
  // Waiting zero seconds merely polls: "timeout" means the task is still running, so the run above
  // did finish during the wait and not after it.
  EXPECT_EQ(waited.wait_for(0s), std::future_status::timeout) << "the wait ended before it was released";
  s.manager->release_waits();
  // `get` joins the released call. Its answer is "completed" and not "timeout", so being held
  // changed nothing in what the agent reads.
  EXPECT_EQ(waited.get(), R"({"status": "completed", "handle_id": "h_00000001", "output_file": "api/bg-1.log", )"
                          R"("output_tail": "", "total_lines": 0, "output_truncated": false, "exit_code": 0})");
}

}  // namespace
}  // namespace rirorer::mcp::tools
