/*
 * Checks how a run's settings become agent options, and how those options become the agent
 * program's command line. A table of cases covers the choice of model; the other tests call
 * build_options with no arguments, with nearly all of them, or with a turn limit alone, and pass
 * the result through build_arguments. Options and command line are checked separately because some
 * values, such as a turn limit of 0, are kept in the first and left out of the second. Each of
 * these tests creates its LogCapture before building, since the messages logged on the way are
 * part of what is checked.
 */
#include "services/claudecode/detail/agent_options.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/claudecode/claude_model.hpp"
#include "services/claudecode/git_command_policy.hpp"
#include "support/agent_sdk/command.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::claudecode {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An absent choice (nullopt) and an empty one are separate inputs, though both are expected to
// give the same model.
struct ModelCase {
  std::optional<std::string> choice;
  const char* model;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ModelCase. The quotes make the spaces in cases such as " opus" visible in a failure message.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << (c.choice ? '"' + *c.choice + '"' : "absent"); }

class ResolveModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ResolveModelTest, IgnoresOnlyTheLetterCase) {
  EXPECT_EQ(resolve_claude_model(GetParam().choice), GetParam().model);
}

// Letter case is folded but spaces are not trimmed: "Haiku" gives the haiku model, while "haiku "
// counts as unknown and falls back to the opus one. Since opus is also the fallback, only the
// sonnet and haiku rows prove that a name was recognised.
INSTANTIATE_TEST_SUITE_P(
    Choices, ResolveModelTest,
    ::testing::Values(ModelCase{"opus", "claude-opus-4-8[1m]"}, ModelCase{"Opus", "claude-opus-4-8[1m]"},
                      ModelCase{"OPUS", "claude-opus-4-8[1m]"}, ModelCase{"sonnet", "claude-sonnet-5"},
                      ModelCase{"Haiku", "claude-haiku-4-5"}, ModelCase{std::nullopt, "claude-opus-4-8[1m]"},
                      ModelCase{"", "claude-opus-4-8[1m]"}, ModelCase{" opus", "claude-opus-4-8[1m]"},
                      ModelCase{"haiku ", "claude-opus-4-8[1m]"}, ModelCase{"gpt", "claude-opus-4-8[1m]"}));

std::vector<std::string> argv_of(const agent_sdk::ClaudeAgentOptions& options) {
  return agent_sdk::build_arguments(options);
}

TEST(BuildOptionsTest, DefaultsCarryWhatEveryRunGets) {
  testing::LogCapture log("rirorer.services.claudecode");
  auto options = detail::build_options();

  EXPECT_EQ(options.setting_sources, std::vector<std::string>{"project"});
  EXPECT_EQ(options.disallowed_tools, disallowed_bash_git_patterns());
  EXPECT_EQ(options.max_buffer_size, 10485760u);
  ASSERT_TRUE(options.thinking);
  EXPECT_EQ(options.thinking->type, "adaptive");
  ASSERT_EQ(options.hooks.size(), 1u);
  const auto& matchers = options.hooks.at("PreToolUse");
  ASSERT_EQ(matchers.size(), 1u);
  EXPECT_EQ(matchers[0].matcher, "Bash");
  ASSERT_EQ(matchers[0].hooks.size(), 1u);
  // Function objects can't be compared for equality, so the installed hook is identified by its
  // behaviour: it is called with a git push and must answer as deny_mutating_git_bash_hook does
  // for the same input.
  auto denial = matchers[0].hooks[0](core::Json{{"tool_name", "Bash"}, {"tool_input", {{"command", "git push"}}}},
                                     std::nullopt, agent_sdk::HookContext{});
  EXPECT_EQ(denial, deny_mutating_git_bash_hook(
                        core::Json{{"tool_name", "Bash"}, {"tool_input", {{"command", "git push"}}}}, std::nullopt, {}));
  ASSERT_TRUE(options.stderr_callback);
  options.stderr_callback("warming up");
  // An exact list: the callback logs the line with its prefix, and building the defaults has
  // logged nothing at this level.
  EXPECT_THAT(log.messages(logging::DEBUG), ElementsAre("[Claude Agent SDK] warming up"));

  EXPECT_EQ(options.cwd, std::nullopt);
  EXPECT_EQ(options.system_prompt, std::nullopt);
  EXPECT_EQ(options.max_turns, std::nullopt);
  EXPECT_THAT(options.allowed_tools, IsEmpty());
  EXPECT_EQ(options.permission_mode, std::nullopt);
  EXPECT_THAT(options.mcp_servers, IsEmpty());
  EXPECT_EQ(options.model, std::nullopt);
  EXPECT_THAT(options.plugins, IsEmpty());
  EXPECT_FALSE(options.can_use_tool);
  EXPECT_EQ(options.effort, std::nullopt);
  EXPECT_THAT(options.env, IsEmpty());

  // Joins the patterns as the command line carries them, in one argument: A and B become "A,B".
  std::string rules;
  for (const auto& rule : disallowed_bash_git_patterns()) rules += (rules.empty() ? "" : ",") + rule;
  // ElementsAre fixes the order and rules out extra arguments. The unset system prompt still
  // appears, as an empty string, while the hooks and the buffer size add no argument.
  EXPECT_THAT(argv_of(options),
              ElementsAre("--output-format", "stream-json", "--verbose", "--system-prompt", "", "--disallowedTools",
                          rules, "--setting-sources", "project", "--thinking", "adaptive", "--input-format",
                          "stream-json"));
}

TEST(BuildOptionsTest, GivenArgumentsReachTheCommandLine) {
  testing::LogCapture log("rirorer.services.claudecode");
  detail::BuildOptionsArgs args;
  args.path = "/work/repo";
  args.system_prompt = "";
  args.max_turns = 0;
  args.allowed_tools = std::vector<std::string>{"Read"};
  // One pattern is new and the other is already among the standard ones. With N standard patterns
  // the result has N + 1 entries, not N + 2: the duplicate is dropped and WebFetch is appended
  // last.
  args.disallowed_tools = std::vector<std::string>{"WebFetch", "Bash(git push:*)"};
  args.permission_mode = "acceptEdits";
  args.model = resolve_claude_model("sonnet");
  args.permission_handler = [](const auto&, const auto&, const auto&) -> agent_sdk::PermissionResult {
    return agent_sdk::PermissionResultAllow{};
  };
  // An explicit nullopt removes the limit of 10485760 that the defaults carry.
  args.max_buffer_size = std::nullopt;
  args.plugins = {{{"type", "local"}, {"path", "/p1"}}, {{"type", "local"}, {"path", "/p2"}}};
  args.env = {{"A", "1"}};
  args.effort = "high";
  auto options = detail::build_options(args);

  EXPECT_EQ(options.cwd, "/work/repo");
  // The empty prompt given above is stored as unset, yet the command line still passes "" for it.
  EXPECT_EQ(options.system_prompt, std::nullopt);
  EXPECT_EQ(options.max_turns, 0);
  EXPECT_EQ(options.max_buffer_size, std::nullopt);
  EXPECT_EQ(options.env, (std::map<std::string, std::string>{{"A", "1"}}));
  ASSERT_EQ(options.disallowed_tools.size(), disallowed_bash_git_patterns().size() + 1);
  EXPECT_EQ(options.disallowed_tools.back(), "WebFetch");
  EXPECT_THAT(log.messages(logging::DEBUG), ElementsAre("Added 2 plugin(s) to options"));

  auto argv = argv_of(options);
  // Gives the argument that follows the first occurrence of a flag. A flag that is missing or
  // stands last gives "<absent>", so the iterator is never read past the end.
  auto after = [&](const std::string& flag) {
    auto it = std::find(argv.begin(), argv.end(), flag);
    return it == argv.end() || it + 1 == argv.end() ? std::string("<absent>") : *(it + 1);
  };
  EXPECT_EQ(after("--system-prompt"), "");
  EXPECT_EQ(after("--max-turns"), "<absent>");  // a limit of 0 gives the program none
  EXPECT_EQ(after("--allowedTools"), "Read");
  EXPECT_EQ(after("--model"), "claude-sonnet-5");
  // No prompt tool was named in the arguments; setting a permission handler is what brings this
  // flag.
  EXPECT_EQ(after("--permission-prompt-tool"), "stdio");
  EXPECT_EQ(after("--permission-mode"), "acceptEdits");
  EXPECT_EQ(after("--effort"), "high");
  // The flag is repeated, once for each plugin.
  EXPECT_EQ(std::count(argv.begin(), argv.end(), "--plugin-dir"), 2);
}

TEST(BuildOptionsTest, NoPluginsLogNothing) {
  testing::LogCapture log("rirorer.services.claudecode");
  detail::BuildOptionsArgs args;
  args.max_turns = 200;
  auto argv = argv_of(detail::build_options(args));
  // Without a level, so that a message of any severity would fail the test.
  EXPECT_THAT(log.messages(), IsEmpty());
  auto it = std::find(argv.begin(), argv.end(), "--max-turns");
  // ASSERT rather than EXPECT: the next line reads beyond this position and must not run when the
  // flag is missing.
  ASSERT_NE(it, argv.end());
  EXPECT_EQ(*(it + 1), "200");
}

}  // namespace
}  // namespace rirorer::services::claudecode
