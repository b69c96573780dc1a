// The runner of the `git` program: results, failures, the environment of a
// transfer and the time limit.
#include "services/git/detail/git_commands.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/git/git_command_error.hpp"
#include "services/git/git_test_support.hpp"
#include "testing/loopback.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::services::git {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::git;

class GitCommandsTest : public testing::GitSandbox {};

TEST_F(GitCommandsTest, RunReturnsTheTrimmedOutputOrNothing) {
  const std::string repo = clone_of(bare_remote());
  const GitCommands commands(std::nullopt, std::chrono::seconds(60));
  EXPECT_EQ(commands.run(repo, {"status", "--porcelain"}), "");
  EXPECT_EQ(commands.run(repo, {"rev-parse", "--abbrev-ref", "HEAD"}), "main");
}

TEST_F(GitCommandsTest, FailureCarriesGitsOwnErrorUntrimmed) {
  const std::string repo = clone_of(bare_remote());
  const GitCommands commands(std::nullopt, std::chrono::seconds(60));
  try {
    commands.run(repo, {"rev-parse", "--verify", "no-such-ref"});
    FAIL() << "no failure";
  } catch (const GitCommandError& error) {
    EXPECT_EQ(std::string(error.what()), "Git failed: fatal: Needed a single revision\n");
  }
}

TEST_F(GitCommandsTest, StatusKeepsTheLeadingBlankOfTheFirstLine) {
  const std::string repo = clone_of(bare_remote());
  write(repo, "base.txt", "changed\n");
  const GitCommands commands(std::nullopt, std::chrono::seconds(60));
  EXPECT_EQ(commands.run_keep_leading(repo, {"status", "--porcelain"}), " M base.txt");
}

// git ended by a signal: a program git starts (its ssh program, a hook)
// sends SIGKILL to git, so git ends before writing more than its first
// line, or before writing anything.
constexpr const char* kKillsGit = "#!/bin/sh\nkill -KILL \"$PPID\"\n";
constexpr const char* kWritesThenKillsGit = "#!/bin/sh\nprintf 'half a line' >&2\nkill -KILL \"$PPID\"\n";

struct KilledCase {
  std::string name;
  std::string stand_in;  // the program that kills git
  bool during_clone;     // as git's ssh program during a clone, else as the pre-commit hook
  std::string expected;
};
void PrintTo(const KilledCase& c, std::ostream* os) { *os << c.name; }

class GitKilledBySignal : public testing::GitSandbox, public ::testing::WithParamInterface<KilledCase> {};

TEST_P(GitKilledBySignal, NamesTheSignalAfterGitsOwnError) {
  const KilledCase& c = GetParam();
  // One stand-in, as the hook or as the ssh program.
  write(path(""), "hooks/pre-commit", c.stand_in);
  std::filesystem::permissions(path("hooks/pre-commit"), std::filesystem::perms::owner_all);
  std::vector<std::string> cmd;
  std::string dir;
  // The ssh program is the operator's, as git takes it from the environment.
  std::optional<rirorer::testing::ScopedEnv> ssh;
  if (c.during_clone) {
    dir = path("target");
    std::filesystem::create_directories(dir);
    ssh.emplace("GIT_SSH_COMMAND", path("hooks/pre-commit").c_str());
    cmd = {"clone", "ssh://git@example.invalid/r.git", "."};
  } else {
    dir = clone_of(bare_remote());
    cmd = {"-c", "core.hooksPath=" + path("hooks"), "-c", "user.name=Bot", "-c", "user.email=bot@example.com",
           "commit", "--allow-empty", "-m", "never made"};
  }
  const GitCommands commands(std::nullopt, std::chrono::seconds(60));
  try {
    commands.run(dir, cmd);
    FAIL() << "no failure";
  } catch (const GitCommandError& error) {
    EXPECT_EQ(std::string(error.what()), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, GitKilledBySignal,
    ::testing::Values(
        KilledCase{"CloneKilledAfterItsFirstLine", kKillsGit, true,
                   "Git failed: Cloning into '.'...\nGit was ended by signal 9 (SIGKILL)"},
        KilledCase{"CommitKilledBeforeAnyOutput", kKillsGit, false, "Git failed: Git was ended by signal 9 (SIGKILL)"},
        KilledCase{"OutputWithoutFinalLineBreak", kWritesThenKillsGit, false,
                   "Git failed: half a line\nGit was ended by signal 9 (SIGKILL)"}),
    [](const auto& info) { return info.param.name; });

struct EnvironmentCase {
  std::string name;
  std::optional<std::string> token;
  RemoteCredentials credentials;
  std::map<std::string, std::string> expected;
};

class TransferEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(TransferEnvironment, CarriesOnlyWhatTheRoadAllows) {
  const GitCommands commands(GetParam().token, std::chrono::seconds(60));
  EXPECT_EQ(commands.transfer_environment(GetParam().credentials), GetParam().expected);
}

const std::map<std::string, std::string> kStallLimits = {
    {"GIT_CONFIG_KEY_0", "http.lowSpeedLimit"}, {"GIT_CONFIG_VALUE_0", "1"},
    {"GIT_CONFIG_KEY_1", "http.lowSpeedTime"},  {"GIT_CONFIG_VALUE_1", "60"}};

std::map<std::string, std::string> with(std::map<std::string, std::string> base,
                                        const std::map<std::string, std::string>& more) {
  base.insert(more.begin(), more.end());
  return base;
}

INSTANTIATE_TEST_SUITE_P(
    Roads, TransferEnvironment,
    ::testing::Values(
        // base64("git:s3cret-token") = Z2l0OnMzY3JldC10b2tlbg==
        EnvironmentCase{"TokenAsBasicHeader", "s3cret-token", RemoteCredentials::Token,
                        with(kStallLimits, {{"GIT_CONFIG_KEY_2", "credential.helper"},
                                            {"GIT_CONFIG_VALUE_2", ""},
                                            {"GIT_CONFIG_KEY_3", "http.extraHeader"},
                                            {"GIT_CONFIG_VALUE_3", "Authorization: Basic Z2l0OnMzY3JldC10b2tlbg=="},
                                            {"GIT_CONFIG_KEY_4", "http.followRedirects"},
                                            {"GIT_CONFIG_VALUE_4", "false"},
                                            {"GIT_CONFIG_COUNT", "5"}})},
        EnvironmentCase{"NoTokenOffersNothing", std::nullopt, RemoteCredentials::Token,
                        with(kStallLimits, {{"GIT_CONFIG_KEY_2", "credential.helper"},
                                            {"GIT_CONFIG_VALUE_2", ""},
                                            {"GIT_CONFIG_COUNT", "3"}})},
        EnvironmentCase{"HostKeepsItsOwnSetUp", "s3cret-token", RemoteCredentials::Host,
                        with(kStallLimits, {{"GIT_CONFIG_COUNT", "2"}})}),
    [](const auto& info) { return info.param.name; });

// A server that never answers: the transfer is killed at the time limit and
// fails as a git failure does.
TEST_F(GitCommandsTest, StalledTransferIsKilledAtTheTimeLimit) {
  const std::string repo = clone_of(bare_remote());
  http::loopback::FullListener stalled;
  const GitCommands commands(std::nullopt, std::chrono::milliseconds(300));
  try {
    commands.transfer(repo, {"fetch", stalled.url("/r.git")}, RemoteCredentials::Token);
    FAIL() << "no failure";
  } catch (const GitCommandError& error) {
    EXPECT_EQ(std::string(error.what()), "Git failed: timed out after 0.3 seconds");
  }
}

TEST_F(GitCommandsTest, RegisteredSecretsNeverReachTheErrorText) {
  utils::register_secret("leaky-value-123");
  const std::string repo = clone_of(bare_remote());
  const GitCommands commands(std::nullopt, std::chrono::seconds(60));
  try {
    commands.run(repo, {"checkout", "leaky-value-123"});
    FAIL() << "no failure";
  } catch (const GitCommandError& error) {
    EXPECT_THAT(std::string(error.what()), HasSubstr("did not match"));
    EXPECT_THAT(std::string(error.what()), Not(HasSubstr("leaky-value-123")));
  }
}

}  // namespace
}  // namespace rirorer::services::git
