/*
 * Runs tables of shell commands through the rules that decide which git commands an agent may
 * issue. One rule looks for state-changing subcommands and a second one for writes to the
 * operator's configuration; both return a reason to deny, or nothing. The second table also runs
 * each command through the first rule, which keeps the two apart. The hook cases then wrap
 * commands in tool-call JSON and check the answer and the log line built from the first rule. The
 * list of deny patterns and its merging with a caller's list are pinned separately.
 */
#include "services/claudecode/git_command_policy.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::services::claudecode {
namespace {

using core::Json;

struct DenialCase {
  const char* command;
  const char* subcommand;  // between the backticks of the denial; nullptr: allowed
};
// GoogleTest finds this by its argument type and prints the command when a case fails, in place of
// the bytes of the struct.
void PrintTo(const DenialCase& c, std::ostream* os) { *os << '"' << c.command << '"'; }

class DenialReasonTest : public ::testing::TestWithParam<DenialCase> {};

TEST_P(DenialReasonTest, NamesTheFirstStateChangingSubcommand) {
  auto reason = get_git_command_denial_reason(GetParam().command);
  // A null subcommand has to be handled before the message is built, because a std::string cannot
  // be made from a null pointer.
  if (!GetParam().subcommand) {
    EXPECT_EQ(reason, std::nullopt);
    return;
  }
  // The subcommand is quoted as it was typed, so "GiT PuSh" is reported as `PuSh` although the
  // match ignores case.
  EXPECT_EQ(reason, "Git `" + std::string(GetParam().subcommand) +
                        "` operations are not allowed from agent shell tools. Commit, amend, and push operations are "
                        "handled by the workflow nodes.");
}

// Case is ignored for git and the subcommand but not for options: "git TAG -l" passes and "git tag
// -L" is denied. A read-only option must follow the subcommand directly, so "git branch -a
// --show-current" is denied. A path before git still counts, as in "/usr/bin/git commit", while
// "mygit", "x-git" and ".git" are other words. Options with values are stepped over: "git -C
// commit push" is reported as push. In a chain the first offending command is named, so add is
// reported for "git add -A && git commit -m m && git push". A no-break space separates words like
// a blank.
INSTANTIATE_TEST_SUITE_P(
    Commands, DenialReasonTest,
    ::testing::Values(
        DenialCase{"git status", nullptr}, DenialCase{"git -C repo commit -m x", "commit"},
        DenialCase{"git branch --show-current", nullptr}, DenialCase{"git branch -D x", "branch"},
        DenialCase{"cd a && git push", "push"}, DenialCase{"mygit commit", nullptr}, DenialCase{"GIT COMMIT", "COMMIT"},
        DenialCase{"GiT PuSh", "PuSh"}, DenialCase{"git branch", "branch"}, DenialCase{"git stash", "stash"},
        DenialCase{"git tag", "tag"}, DenialCase{"git stash list", nullptr}, DenialCase{"git stash list --all", nullptr},
        DenialCase{"git stash show", "stash"}, DenialCase{"git stash pop", "stash"},
        DenialCase{"git stash list2", "stash"}, DenialCase{"git tag -l", nullptr}, DenialCase{"git tag -l 'rel*'", nullptr},
        DenialCase{"git tag --list", "tag"}, DenialCase{"git tag -L", "tag"}, DenialCase{"git tag -ln", "tag"},
        DenialCase{"git TAG -l", nullptr}, DenialCase{"GIT BRANCH --show-current", nullptr},
        DenialCase{"git branch --SHOW-CURRENT", "branch"}, DenialCase{"git branch -a --show-current", "branch"},
        DenialCase{"git branch --show-current; git commit -m x", "commit"},
        DenialCase{"git stash list; git stash pop", "stash"}, DenialCase{"git add -A && git commit -m m && git push", "add"},
        DenialCase{"git commit-tree x", nullptr}, DenialCase{"git merge-base a b", nullptr}, DenialCase{"gitpush", nullptr},
        DenialCase{"git", nullptr}, DenialCase{"", nullptr}, DenialCase{"/usr/bin/git commit", "commit"},
        DenialCase{"./git push", "push"}, DenialCase{".git push", nullptr}, DenialCase{"x-git push", nullptr},
        DenialCase{"a_git push", nullptr}, DenialCase{"git\tcommit", "commit"}, DenialCase{"git\ncommit", "commit"},
        DenialCase{"git  push", "push"}, DenialCase{"git push;", "push"}, DenialCase{"git push>out", "push"},
        DenialCase{"git push<in", "push"}, DenialCase{"git push&", "push"}, DenialCase{"git --no-pager log", nullptr},
        DenialCase{"git log --grep commit", nullptr}, DenialCase{"git --no-pager commit", "commit"},
        DenialCase{"git -c user.name=x commit", "commit"}, DenialCase{"git --exec-path commit", "commit"},
        DenialCase{"git --git-dir=.git push", "push"}, DenialCase{"git --git-dir .git push", "push"},
        DenialCase{"git --work-tree /tmp add .", "add"}, DenialCase{"git -Crepo rm f", "rm"},
        DenialCase{"git -C commit push", "push"}, DenialCase{"git -C commit status", "commit"},
        DenialCase{"git Cherry-Pick abc", "Cherry-Pick"}, DenialCase{"git fetch", nullptr}, DenialCase{"git diff", nullptr},
        DenialCase{"git remote -v", nullptr}, DenialCase{"git stash list|head", nullptr}, DenialCase{"git push|cat", "push"},
        DenialCase{"git\u00a0push", "push"}, DenialCase{"\u00e9git push", nullptr}));

TEST(GitDenyRulesTest, FortySixRulesInTheirOrder) {
  const auto& rules = disallowed_bash_git_patterns();
  // Stops the test on a wrong size, because the checks below index up to 45, the last of 46
  // entries.
  ASSERT_EQ(rules.size(), 46u);
  EXPECT_EQ(rules[0], "Bash(git add:*)");
  EXPECT_EQ(rules[1], "Bash(git am:*)");
  // Index 16 still holds a rule for a bare subcommand and 17 one for a subcommand with an option;
  // 20 and 21 mark the step from push to branch. A rule inserted in the middle shifts these
  // positions and fails here.
  EXPECT_EQ(rules[16], "Bash(git switch:*)");
  EXPECT_EQ(rules[17], "Bash(git commit --amend:*)");
  EXPECT_EQ(rules[20], "Bash(git push -f:*)");
  EXPECT_EQ(rules[21], "Bash(git branch -D:*)");
  EXPECT_EQ(rules[45], "Bash(git tag --force:*)");
}

TEST(GitDenyRulesTest, MergeKeepsTheRulesFirstAndEachEntryOnce) {
  EXPECT_EQ(merge_git_disallowed_tools({}), disallowed_bash_git_patterns());
  // Of the three entries only one is new: the push rule is already among the 46 and the second
  // WebFetch repeats the first, which gives 47 with WebFetch at the end.
  auto merged = merge_git_disallowed_tools({"WebFetch", "Bash(git push:*)", "WebFetch"});
  ASSERT_EQ(merged.size(), 47u);
  EXPECT_EQ(merged.back(), "WebFetch");
}

// The second test, which only a shell on this machine asks: a `git config`
// that writes the operator's configuration. The first test leaves every
// `git config` alone, so that a container's callers may still write the
// container's own global file.
struct OperatorConfigCase {
  // Also becomes the name of the generated test, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  const char* command;
  const char* denied_scope;  // nullptr: allowed
};
void PrintTo(const OperatorConfigCase& c, std::ostream* os) { *os << c.name; }
class OperatorConfigTest : public ::testing::TestWithParam<OperatorConfigCase> {};

TEST_P(OperatorConfigTest, DeniesWritesOfTheOperatorsConfiguration) {
  const OperatorConfigCase& c = GetParam();
  // Some commands write the home folder as ~ or $HOME, so it must be set before the rule is asked:
  // "~/.gitconfig" then means /home/op/.gitconfig, the first entry of files.
  testing::ScopedEnv home("HOME", "/home/op");
  // The two places where git looks for a user's global configuration. The rule gets them as an
  // argument, so the test needs no real files.
  const std::vector<std::string> files = {"/home/op/.gitconfig", "/home/op/.config/git/config"};
  const auto reason = get_operator_git_config_denial_reason(c.command, files);
  if (c.denied_scope == nullptr) {
    EXPECT_EQ(reason, std::nullopt);
  } else {
    // The scope is the option as typed, with its file where it has one, but without shell quotes:
    // -f '/home/op/.gitconfig' is reported as -f /home/op/.gitconfig.
    EXPECT_EQ(reason, "`git config " + std::string(c.denied_scope) +
                          "` is not allowed from agent shell tools: the operator's git configuration steers the "
                          "workflow's own git commands.");
  }
  // Holds for denied and allowed cases alike: config is no state-changing subcommand to the first
  // rule, so a caller that wants these writes refused has to ask the second one as well.
  EXPECT_EQ(get_git_command_denial_reason(c.command), std::nullopt);
}

// Reading with --get or -l passes even with --global. Options count only within their own command:
// in "git config a.b c; echo --global" the option belongs to echo, so nothing is denied. A
// harmless first command does not end the search, as the last case shows, where the write comes
// after the &&. A --file option is denied only if it names one of the operator's files, so
// /tmp/other.cfg passes.
INSTANTIATE_TEST_SUITE_P(
    Commands, OperatorConfigTest,
    ::testing::Values(
        OperatorConfigCase{"GlobalRewrite", "git config --global url.x.insteadOf y", "--global"},
        OperatorConfigCase{"SystemAskPass", "git config --system core.askPass /tmp/x", "--system"},
        OperatorConfigCase{"GlobalSafeDirectory", "git config --global --add safe.directory /w", "--global"},
        OperatorConfigCase{"AfterGlobalOptions", "cd app && git -C repo -c a.b=c config --global a.b c", "--global"},
        OperatorConfigCase{"UpperCase", "GIT CONFIG --global a.b c", "--global"},
        OperatorConfigCase{"FileByTilde", "git config --file ~/.gitconfig filter.x.clean y", "--file ~/.gitconfig"},
        OperatorConfigCase{"FileByHome", "git config --file=$HOME/.config/git/config a.b c",
                           "--file=$HOME/.config/git/config"},
        OperatorConfigCase{"ShortFileOption", "git config -f '/home/op/.gitconfig' a.b c", "-f /home/op/.gitconfig"},
        OperatorConfigCase{"FileOfAnotherFolder", "git config --file /tmp/other.cfg a.b c", nullptr},
        OperatorConfigCase{"RepositoryConfiguration", "git config user.name x", nullptr},
        OperatorConfigCase{"GlobalRead", "git config --global --get user.name", nullptr},
        OperatorConfigCase{"GlobalList", "git config --global -l", nullptr},
        OperatorConfigCase{"ScopeOfTheNextCommand", "git config a.b c; echo --global", nullptr},
        OperatorConfigCase{"OtherSubcommand", "git log --global", nullptr},
        OperatorConfigCase{"ConfigOfAnotherProgram", "npm config set --global x", nullptr},
        OperatorConfigCase{"LaterCommandWrites", "git config --global --get a.b && git config --global a.b c",
                           "--global"}),
    [](const auto& info) { return std::string(info.param.name); });

struct HookCase {
  const char* name;
  // The whole payload a hook receives, with the tool's name and input inside, so that cases can
  // leave out or misshape either of them.
  Json input;
  bool denied;
};
void PrintTo(const HookCase& c, std::ostream* os) { *os << c.name; }
class GitHookTest : public ::testing::TestWithParam<HookCase> {};

TEST_P(GitHookTest, DeniesOnlyStateChangingBashCommands) {
  // Has to exist before the hook is called, or the warning would not be captured.
  testing::LogCapture log("rirorer.services.claudecode");
  auto output = deny_mutating_git_bash_hook(GetParam().input, std::nullopt, agent_sdk::HookContext{});
  if (!GetParam().denied) {
    EXPECT_EQ(output, Json::object());
    // An allowed call must also stay silent, so the log shows refusals only.
    EXPECT_TRUE(log.messages().empty());
    return;
  }
  // One reason serves because both denied inputs come down to "git push". A denied case with
  // another subcommand would need its own expected text.
  auto reason = *get_git_command_denial_reason("git push");
  // Compared as dumped text, so the order of the keys is checked along with the values.
  EXPECT_EQ(output.dump(), Json({{"hookSpecificOutput",
                                  {{"hookEventName", "PreToolUse"},
                                   {"permissionDecision", "deny"},
                                   {"permissionDecisionReason", reason}}}})
                               .dump());
  EXPECT_THAT(log.messages(logging::WARNING), ::testing::ElementsAre("BLOCKING Bash command - " + reason));
}

// The tool name must match exactly, so "bash" is left alone. Input that is missing or is a list
// counts as no command and gets the empty answer, not an exception. A command given as bytes is
// read as text when it is valid UTF-8 and then judged like any other; the byte 0xff never occurs
// in UTF-8, so that case is passed over. Json::array is spelled out where a list is meant, since
// braces alone can also build other values.
INSTANTIATE_TEST_SUITE_P(
    Inputs, GitHookTest,
    ::testing::Values(
        HookCase{"Status", {{"tool_name", "Bash"}, {"tool_input", {{"command", "git status"}}}}, false},
        HookCase{"Push", {{"tool_name", "Bash"}, {"tool_input", {{"command", "git push"}}}}, true},
        HookCase{"LowerCaseTool", {{"tool_name", "bash"}, {"tool_input", {{"command", "git push"}}}}, false},
        HookCase{"OtherTool", {{"tool_name", "Write"}, {"tool_input", {{"command", "git push"}}}}, false},
        HookCase{"NoToolName", {{"tool_input", {{"command", "git push"}}}}, false},
        HookCase{"NoToolInput", {{"tool_name", "Bash"}}, false},
        HookCase{"ToolInputList", {{"tool_name", "Bash"}, {"tool_input", Json::array({"git push"})}}, false},
        HookCase{"Bytes", {{"tool_name", "Bash"}, {"tool_input", {{"command", Json::binary({'g', 'i', 't', ' ', 'p', 'u', 's', 'h'})}}}}, true},
        HookCase{"InvalidBytes", {{"tool_name", "Bash"}, {"tool_input", {{"command", Json::binary({0xff, 'g', 'i', 't', ' ', 'p', 'u', 's', 'h'})}}}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rirorer::services::claudecode
