// The runner of the `git` program: results, failures, the environment of a
// transfer and the time limit.
#include "services/git/detail/git_commands.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <cctype>
#include <ostream>
#include <utility>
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

using ConfigPairs = std::vector<std::pair<std::string, std::string>>;

struct EnvironmentCase {
  std::string name;
  std::optional<std::string> token;
  RemoteCredentials credentials;
  std::string operator_proxy;                  // in the operator's global file; "" for none
  std::vector<std::string> operator_resolve;   // likewise
  ConfigPairs expected;  // after the stall limits, in the order git reads them
};

void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }

class TransferEnvironment : public testing::GitSandbox, public ::testing::WithParamInterface<EnvironmentCase> {};

constexpr const char* kUrl = "https://git.example/team/app.git";

// The command-scope entries a transfer's git sees of credentials and of
// where requests go, in their order, keys in git's lower case.
ConfigPairs command_scope_of(const std::string& listing) {
  ConfigPairs pairs;
  std::vector<std::string> records;
  std::string::size_type at = 0;
  while (at < listing.size()) {
    const auto end = listing.find('\0', at);
    records.push_back(listing.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  for (std::size_t i = 0; i + 1 < records.size(); i += 2) {
    if (records[i] != "command") continue;
    const auto newline = records[i + 1].find('\n');
    const std::string key = records[i + 1].substr(0, newline);
    if (key.starts_with("http.") || key.starts_with("remote.") || key.starts_with("credential."))
      pairs.emplace_back(key, newline == std::string::npos ? "" : records[i + 1].substr(newline + 1));
  }
  return pairs;
}

ConfigPairs lower_keys(ConfigPairs pairs) {
  for (auto& [key, value] : pairs)
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return pairs;
}

TEST_P(TransferEnvironment, CarriesOnlyWhatTheRoadAllows) {
  const std::string repo = clone_of(bare_remote());
  if (!GetParam().operator_proxy.empty()) git(repo, {"config", "--global", "http.proxy", GetParam().operator_proxy});
  for (const std::string& entry : GetParam().operator_resolve)
    git(repo, {"config", "--global", "--add", "http.curloptResolve", entry});
  const GitCommands commands(GetParam().token, std::chrono::seconds(60));
  ConfigPairs expected = {{"http.lowSpeedLimit", "1"}, {"http.lowSpeedTime", "60"}};
  expected.insert(expected.end(), GetParam().expected.begin(), GetParam().expected.end());
  const std::string listing =
      commands.transfer(repo, {"config", "--show-scope", "-z", "--list"}, GetParam().credentials, kUrl);
  EXPECT_EQ(command_scope_of(listing), lower_keys(expected));
}

// Where every request goes, pinned whatever the road.
ConfigPairs pinned(const std::string& proxy, const std::vector<std::string>& resolve = {}) {
  const std::string at = std::string("http.") + kUrl + ".";
  ConfigPairs pairs = {{"http.proxy", proxy},
                       {at + "proxy", proxy},
                       {"remote.origin.proxy", proxy},
                       {std::string("remote.") + kUrl + ".proxy", proxy},
                       {"http.curloptResolve", ""},
                       {at + "curloptResolve", ""}};
  for (const std::string& entry : resolve) pairs.emplace_back(at + "curloptResolve", entry);
  pairs.insert(pairs.end(), {{"http.sslVerify", "true"}, {at + "sslVerify", "true"}});
  return pairs;
}

ConfigPairs joined(ConfigPairs first, const ConfigPairs& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

const std::string kAt = std::string("http.") + kUrl + ".";

INSTANTIATE_TEST_SUITE_P(
    Roads, TransferEnvironment,
    ::testing::Values(
        // base64("git:s3cret-token") = Z2l0OnMzY3JldC10b2tlbg==
        EnvironmentCase{"TokenAsBasicHeaderScopedToTheUrlAfterTheListIsCleared", "s3cret-token",
                        RemoteCredentials::Token, "", {},
                        joined(joined({{"credential.helper", ""}}, pinned("")), {{"http.extraHeader", ""},
                                            {kAt + "extraHeader", ""},
                                            {kAt + "extraHeader", "Authorization: Basic Z2l0OnMzY3JldC10b2tlbg=="},
                                            {"http.followRedirects", "false"},
                                            {kAt + "followRedirects", "false"}})},
        EnvironmentCase{"NoTokenOffersNothing", std::nullopt, RemoteCredentials::Token, "", {},
                        joined(joined({{"credential.helper", ""}}, pinned("")), {{"http.extraHeader", ""},
                                            {kAt + "extraHeader", ""}})},
        EnvironmentCase{"HostKeepsItsOwnCredentials", "s3cret-token", RemoteCredentials::Host, "", {},
                        joined({{"credential.helper", ""}}, pinned(""))},
        EnvironmentCase{"OperatorsProxyAndResolveEntriesStay", std::nullopt, RemoteCredentials::Host,
                        "http://proxy.internal:3128", {"git.example:443:10.0.0.7"},
                        joined({{"credential.helper", ""}},
                               pinned("http://proxy.internal:3128", {"git.example:443:10.0.0.7"}))}),
    [](const auto& info) { return info.param.name; });

// A server that never answers: the transfer is killed at the time limit and
// fails as a git failure does.
TEST_F(GitCommandsTest, StalledTransferIsKilledAtTheTimeLimit) {
  const std::string repo = clone_of(bare_remote());
  http::loopback::FullListener stalled;
  const GitCommands commands(std::nullopt, std::chrono::milliseconds(300));
  try {
    commands.transfer(repo, {"fetch", stalled.url("/r.git")}, RemoteCredentials::Token, stalled.url("/r.git"));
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
