// fix_bug and ask_prompt through the real client layer against the stand-in
// agent program. fix_bug hands the agent a copy of this process's
// environment, so the stand-in's settings go into it here.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/claudecode/agent_tools_provider.hpp"
#include "services/claudecode/claude_code_sdk_helper.hpp"
#include "services/claudecode/git_command_policy.hpp"
#include "services/claudecode/skill_manager.hpp"
#include "support/agent_sdk/claude_sdk_client.hpp"
#include "testing/fake_agent_program.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/log_capture.hpp"
#include "testing/support/git/operator_home.hpp"
#include "testing/temp_dir.hpp"
#include "utils/protected_paths.hpp"
#include "testing/locations.hpp"

namespace rirorer::services::claudecode {
namespace {

namespace fs = std::filesystem;
using core::Json;

// Each scenario in this file ends by emitting this message, which closes the run with success;
// steps placed after it would come too late to be asked.
const Json kResult = {{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"duration_ms", 1},
                      {"result", "Done"}};

// The comma goes in only once some text is there, so {"Read", "Edit"} gives "Read,Edit" and an
// empty list gives "". The result is compared as one string, so the order of the items counts.
std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

// A work directory with two projects, and the stand-in named in this
// process's environment with the given folders first on PATH.
struct FixBugRun {
  // Members are initialised in the order they are declared, and later ones read earlier ones:
  // workdir needs work, app and api need workdir, and scenario and record need fake_env, which
  // needs fake. Moving one above its source would read an object not yet built.
  testing::FakeAgentProgram fake{rirorer::testing::fake_program_dir("fake_claude")};
  testing::TempDir work;
  std::string workdir = fs::weakly_canonical(work.path()).string() + "/w";
  std::string app = workdir + "/app";
  std::string api = workdir + "/api";
  std::string path_value;
  std::map<std::string, std::string> fake_env = fake.env();
  testing::ScopedEnv scenario{"FAKE_CLAUDE_SCENARIO", fake_env["FAKE_CLAUDE_SCENARIO"].c_str()};
  testing::ScopedEnv record{"FAKE_CLAUDE_RECORD", fake_env["FAKE_CLAUDE_RECORD"].c_str()};
  // Both git credentials hold "canary-g" and the model key does not, so one search for that text
  // in the agent's environment finds either credential under whatever name, without hitting the
  // key that is meant to arrive.
  testing::ScopedEnv git_token{"PELVERIN_GIT_TOKEN", "canary-git-token"};
  testing::ScopedEnv github_token{"GH_TOKEN", "canary-gh-token"};
  testing::ScopedEnv model_key{"ANTHROPIC_API_KEY", "canary-model-key"};
  // Optional because the value for PATH is put together only in the constructor body, after all
  // members exist.
  std::optional<testing::ScopedEnv> path;
  agent_sdk::ClaudeSDKClientFactory clients;
  core::SystemClock clock;
  rirorer::testing::RecordingSleeper sleeper;
  std::stop_source stop;

  explicit FixBugRun(const std::string& first_on_path = "") {
    fs::create_directories(app);
    fs::create_directories(api);
    path_value = (first_on_path.empty() ? "" : first_on_path + ":") + rirorer::testing::fake_program_dir("fake_claude") + ":/usr/bin:/bin";
    path.emplace("PATH", path_value.c_str());
  }

  // Each call builds a new helper over the same factory, clock, sleeper and stop source, so the
  // run has to stay alive while the helper is in use.
  ClaudeCodeSdkHelper helper() { return ClaudeCodeSdkHelper(clients, clock, sleeper, stop.get_token()); }

  FixBugArgs args() const {
    FixBugArgs a;
    a.prompt = data::Prompt{"IMPLEMENT_PROMPT", "fix it"};
    a.workdir = workdir;
    a.project_paths = std::vector<std::string>{app, api};
    // Only api is opened here although both projects are passed, so the same relative path
    // pelverin/run.md is refused in app and accepted in api.
    a.pelverin_changes_allowed_paths = std::vector<std::string>{api};
    a.auto_accept_edits = true;
    // Listed with b before a on purpose for the check: the denial message names them sorted, a
    // before b.
    a.allowed_files_to_edit = std::vector<std::string>{app + "/src/b.ts", app + "/src/a.ts"};
    a.allowed_tools = AgentToolsProvider().get_allowed_tools("IMPLEMENT_PROMPT");
    return a;
  }
};

Json permission_request(const std::string& tool, Json input) {
  return rirorer::testing::FakeAgentProgram::permission_request(tool, std::move(input));
}

Json hook_request(const std::string& callback, const std::string& tool, Json input) {
  return rirorer::testing::FakeAgentProgram::hook_request(callback, tool, std::move(input));
}

// An allow hands the tool input back unchanged, so comparing against this also shows that the
// policy did not rewrite it.
Json allow(Json input) { return {{"behavior", "allow"}, {"updatedInput", std::move(input)}}; }
Json deny(const std::string& message) { return {{"behavior", "deny"}, {"message", message}}; }

// The eight requests in the scenario and the eight expected answers pair up by position. A step
// added or moved here needs its answer added or moved in the same place.
TEST(FixBug, RunsInTheWorkdirWithTheToolsPluginAndTheFileEditPolicyAsCallbackAndHooks) {
  FixBugRun run;
  const std::string protected_run = run.app + "/pelverin/run.md";
  // The first and third files are not on the list of allowed files and pass through their folders.
  // The Bash step breaks two rules at once, a push and a protected folder, and the git denial is
  // the one that is reported.
  Json steps = Json::array({
      permission_request("Write", {{"file_path", run.workdir + "/.pelverin/notes.md"}}),
      permission_request("Edit", {{"file_path", protected_run}}),
      permission_request("Edit", {{"file_path", run.api + "/pelverin/run.md"}}),
      permission_request("Write", {{"file_path", run.app + "/src/c.ts"}}),
      permission_request("Bash", {{"command", "git push && ls " + run.app + "/pelverin"}}),
      hook_request("hook_1", "Write", {{"file_path", run.app + "/.pelverin/x.md"}}),
      hook_request("hook_2", "Bash", {{"command", "cat " + run.app + "/pelverin/start.sh"}}),
      hook_request("hook_1", "Edit", {{"file_path", run.app + "/src/a.ts"}}),
      {{"emit", kResult}},
  });
  run.fake.set_scenario({{"steps", steps}});

  auto response = run.helper().fix_bug(run.args());

  ASSERT_TRUE(response.success) << response.error.value_or("");
  auto record = run.fake.record();
  EXPECT_EQ(record["cwd"], run.workdir);
  EXPECT_EQ(run.fake.argument_after("--permission-mode"), "acceptEdits");
  EXPECT_EQ(run.fake.argument_after("--allowedTools"), joined(ALLOWED_TOOLS));
  EXPECT_EQ(run.fake.argument_after("--plugin-dir"), default_plugin_dir().string());
  EXPECT_EQ(run.fake.argument_after("--permission-prompt-tool"), "stdio");
  // The first message sent to the agent registers the hooks, and the ids follow the order of
  // registration: hook_0 looks at git commands, hook_1 at edits, hook_2 at folders named in a
  // shell command. The hook requests above rely on these ids, so a hook inserted earlier shifts
  // them. Comparing dumped text pins the order as well.
  EXPECT_EQ(record["stdin"][0]["request"]["hooks"].dump(),
            R"({"PreToolUse":[{"matcher":"Bash","hookCallbackIds":["hook_0"]},)"
            R"({"matcher":"Edit|Write|MultiEdit","hookCallbackIds":["hook_1"]},)"
            R"({"matcher":"Bash","hookCallbackIds":["hook_2"]}]})");

  // The shell hook names the protected folder and not start.sh, as it looks for the folder's text
  // in the command. The empty object at the end is a hook with no objection.
  EXPECT_THAT(
      run.fake.answers(),
      ::testing::ElementsAre(
          allow({{"file_path", run.workdir + "/.pelverin/notes.md"}}),
          deny(utils::get_protected_path_error_message(protected_run)),
          allow({{"file_path", run.api + "/pelverin/run.md"}}),
          deny("File modification blocked: " + run.app + "/src/c.ts is not in the allowed list. Only " + run.app +
               "/src/a.ts, " + run.app + "/src/b.ts can be modified."),
          deny(*get_git_command_denial_reason("git push")),
          agent_sdk::pre_tool_use_deny(utils::get_protected_path_error_message(run.app + "/.pelverin/x.md")),
          agent_sdk::pre_tool_use_deny(utils::get_protected_path_error_message(run.app + "/pelverin")),
          Json::object()));
}

// The operator's git configuration steers the workflow's own git: on this
// machine's shell the agent may write it neither with an edit tool (named
// by its absolute path) nor with `git config --global`.
TEST(FixBug, TheOperatorsGitConfigurationIsRefusedToTheEditToolsAndTheHostShell) {
  FixBugRun run;
  // The expected denials quote a path below this home, so it has to be in place before fix_bug is
  // called.
  const testing::OperatorHome home;
  const std::string gitconfig = home.at(".gitconfig");
  const std::string rewrite = "git config --global url.http://elsewhere/.insteadOf https://github.com/";
  // Both writes are asked twice, through the permission callback and through a hook, so that
  // neither way alone lets them pass. The shell write goes to hook_2, not to the git hook hook_0.
  // The final step only reads a value and is allowed.
  Json steps = Json::array({
      permission_request("Write", {{"file_path", gitconfig}}),
      hook_request("hook_1", "Write", {{"file_path", gitconfig}}),
      permission_request("Bash", {{"command", rewrite}}),
      hook_request("hook_2", "Bash", {{"command", rewrite}}),
      permission_request("Bash", {{"command", "git config --global --get user.name"}}),
      {{"emit", kResult}},
  });
  run.fake.set_scenario({{"steps", steps}});

  auto response = run.helper().fix_bug(run.args());

  ASSERT_TRUE(response.success) << response.error.value_or("");
  const std::string file_denial = "File modification blocked: " + gitconfig +
                                  " is the operator's git configuration, which steers the workflow's own git "
                                  "commands; it cannot be modified.";
  const std::string shell_denial =
      "`git config --global` is not allowed from agent shell tools: the operator's git configuration steers the "
      "workflow's own git commands.";
  EXPECT_THAT(run.fake.answers(),
              ::testing::ElementsAre(deny(file_denial), agent_sdk::pre_tool_use_deny(file_denial), deny(shell_denial),
                                     agent_sdk::pre_tool_use_deny(shell_denial),
                                     allow({{"command", "git config --global --get user.name"}})));
  // Asking and refusing must leave no trace on disk: the file did not exist before and is not
  // created.
  EXPECT_FALSE(fs::exists(gitconfig));
}

TEST(FixBug, TheAgentsEnvironmentIsThisProcesssWithoutItsCredentialsPlusWorkdirAndAstGrep) {
  for (bool with_ast_grep : {false, true}) {
    SCOPED_TRACE(with_ast_grep ? "ast-grep on PATH" : "no ast-grep");
    testing::TempDir tools;
    if (with_ast_grep) {
      // The script is never meant to do anything; it only has to be found. The owner bits set next
      // make it executable, which a search along PATH asks for.
      tools.write("ast-grep", "#!/bin/sh\n");
      fs::permissions(tools.path() / "ast-grep", fs::perms::owner_all);
    }
    // Declared after tools and so destroyed before it: the folder outlives the PATH that names it.
    FixBugRun run(with_ast_grep ? tools.str() : "");
    run.fake.set_scenario({{"steps", Json::array({{{"emit", kResult}}})}});

    ASSERT_TRUE(run.helper().fix_bug(run.args()).success);

    Json env = run.fake.record()["env"];
    EXPECT_EQ(env.value("QUORVELTA_PELVERIN_WORKDIR", ""), run.workdir);
    EXPECT_EQ(env.value("ANTHROPIC_API_KEY", ""), "canary-model-key");
    EXPECT_FALSE(env.contains("PELVERIN_GIT_TOKEN"));
    EXPECT_FALSE(env.contains("GH_TOKEN"));
    EXPECT_EQ(env.dump().find("canary-g"), std::string::npos);
    if (with_ast_grep) {
      EXPECT_EQ(env.value("AST_GREP_BIN", ""), tools.str() + "/ast-grep");
      // The folder of the found program is put in front even though PATH already begins with it,
      // so with "/t" the agent sees "/t:/t:" and then the rest.
      EXPECT_EQ(env.value("PATH", ""), tools.str() + ":" + run.path_value);
    } else {
      EXPECT_FALSE(env.contains("AST_GREP_BIN"));
      EXPECT_EQ(env.value("PATH", ""), run.path_value);
    }
  }
}

// Default arguments leave the options unset, and an unset option must drop its flag or variable
// altogether, not pass an empty one. The prompt is the exception: its message is still sent, with
// empty content.
TEST(FixBug, WithoutWorkdirOrAcceptEditsNothingOfThemReachesTheAgent) {
  FixBugRun run;
  run.fake.set_scenario({{"steps", Json::array({{{"emit", kResult}}})}});
  FixBugArgs args;
  ASSERT_TRUE(run.helper().fix_bug(args).success);
  EXPECT_EQ(run.fake.argument_after("--permission-mode"), std::nullopt);
  EXPECT_FALSE(run.fake.record()["env"].contains("QUORVELTA_PELVERIN_WORKDIR"));
  EXPECT_EQ(run.fake.record()["stdin"][1]["message"]["content"], "");
}

TEST(AskPrompt, AReadOnlyQuestionWithoutPolicyServersOrPlugins) {
  FixBugRun run;
  run.fake.set_scenario({{"steps", Json::array({{{"emit", kResult}}})}});
  testing::LogCapture log("rirorer.services.claudecode");

  auto response = run.helper().ask_prompt("Which port?", run.workdir);

  ASSERT_TRUE(response.success);
  auto record = run.fake.record();
  EXPECT_EQ(record["cwd"], run.workdir);
  EXPECT_EQ(record["stdin"][1]["message"]["content"], "Please answer the prompt: Which port?");
  EXPECT_EQ(run.fake.argument_after("--allowedTools"), "Read");
  // The git patterns come first and the five tools after them, and the joined text makes that
  // order part of the check. Bash stands there as a whole too, next to the patterns for single git
  // commands.
  std::vector<std::string> disallowed = disallowed_bash_git_patterns();
  for (auto tool : {"Write", "Edit", "MultiEdit", "NotebookEdit", "Bash"}) disallowed.emplace_back(tool);
  EXPECT_EQ(run.fake.argument_after("--disallowedTools"), joined(disallowed));
  for (auto flag : {"--permission-mode", "--permission-prompt-tool", "--mcp-config", "--plugin-dir"})
    EXPECT_EQ(run.fake.argument_after(flag), std::nullopt) << flag;
  EXPECT_TRUE(log.contains("[Ask Prompt] Query sent; waiting for messages."));
}

}  // namespace
}  // namespace rirorer::services::claudecode
