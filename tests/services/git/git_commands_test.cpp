// The runner of the `git` program: results, failures, the environment of a
// transfer and the time limit.
#include "services/git/detail/git_commands.hpp"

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
                                            {"GIT_CONFIG_COUNT", "4"}})},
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
