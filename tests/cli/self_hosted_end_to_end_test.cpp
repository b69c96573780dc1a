// The public program against a platform on loopback: one claimed task, run as
// far as this worker's nodes reach, one outcome, and the run's files.
#include <filesystem>

#include <gtest/gtest.h>

#include "support/core/json_value.hpp"
#include "testing/allocation_bound.hpp"
#include "testing/fake_gh_program.hpp"
#include "testing/fake_platform.hpp"
#include "cli/cli_process.hpp"
#include "testing/locations.hpp"

namespace rirorer::cli {
namespace {

namespace fs = std::filesystem;
using rirorer::testing::FakePlatform;
using rirorer::testing::FakeReply;
using testing_support::CliEnvironment;

constexpr const char* kSelfHostedSuiteToken = "suite-token-S3CRET-4711";
constexpr const char* kSelfHostedRepoToken = "repo-token-PRIVATE-0815";

core::Json self_hosted_task_json(const std::string& status) {
  return {
      {"id", "T1"},
      {"testSuiteId", "S1"},
      {"type", "FIX"},
      {"status", status},
      {"codeValidationStrategy", "STATIC_ANALYSIS"},
      {"errors", core::Json::array()},
      {"settings",
       {{"repositories",
         {{{"id", "r1"}, {"repoName", "acme/app"}, {"mainBranch", "main"}, {"accessToken", kSelfHostedRepoToken}}}}}}};
}

TEST(SelfHostedEndToEnd, FetchOnceClaimsRunsReportsOnceAndRecordsTheRun) {
  FakePlatform platform;
  const std::string task = "/api/v1/rirorer/tasks/T1";
  platform.on("POST", "/api/v1/rirorer/suites/S1/tasks/next", {FakeReply::data(self_hosted_task_json("NEW"))});
  platform.on("PATCH", task, {FakeReply::data(core::Json::object())});
  platform.on("GET", task, {FakeReply::data(self_hosted_task_json("IN_PROGRESS"))});
  platform.on("POST", task + "/phases", {FakeReply::data({{"id", "P1"}})});
  platform.on("POST", task + "/phases/P1/logs", {FakeReply::data(core::Json::object())});
  platform.on("PATCH", task + "/phases/P1", {FakeReply::data(core::Json::object())});
  platform.on("POST", task + "/refuse", {FakeReply::data(core::Json::object())});

  CliEnvironment env;
  env.platform(platform.base_url());
  const fs::path workdir = env.home() / "work";
  const testing_support::CliResult result =
      env.run("rirorer", {"task-run-self-hosted", "--suite-id", "S1", "--auth-token", kSelfHostedSuiteToken,
                          "--task-acquisition", "fetch_once", "--workdir", workdir.string(), "--mock-agent"});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;

  // Claim once, mark in progress once, exactly one outcome: the refusal at the
  // clone, whose hosting service the test keeps out of reach.
  EXPECT_EQ(platform.requests("POST", "/api/v1/rirorer/suites/S1/tasks/next").size(), 1u);
  const auto patches = platform.requests("PATCH", task);
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].json(), core::Json({{"status", "IN_PROGRESS"}}));
  const auto refusals = platform.requests("POST", task + "/refuse");
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].json()["refusalTitle"], "Clone Repository Failure");
  EXPECT_TRUE(refusals[0].json()["refusalReason"].get<std::string>().starts_with("Could not clone repositories: "))
      << refusals[0].json()["refusalReason"];
  // The graph ran: the repository state was set up, the clone's phase closed as failed.
  const auto phases = platform.requests("POST", task + "/phases");
  ASSERT_EQ(phases.size(), 2u);
  EXPECT_EQ(phases[0].json()["name"], "Initialize Repos State");
  EXPECT_EQ(phases[1].json()["name"], "Clone Repository");
  const auto phase_updates = platform.requests("PATCH", task + "/phases/P1");
  ASSERT_EQ(phase_updates.size(), 2u);
  EXPECT_EQ(phase_updates[0].json()["status"], "SUCCESS");
  EXPECT_EQ(phase_updates[1].json()["status"], "FAILURE");
  for (const auto& request : platform.requests()) {
    EXPECT_EQ(request.header("auth-token"), kSelfHostedSuiteToken) << request.method << " " << request.path;
  }

  // The state file: the run's work directory, the empty status of the last
  // (skipped) poll and the time of the end.
  const std::string state = testing_support::read_text(workdir / ".pelverin_state");
  const std::string head = "workdir=" + workdir.string() + "\ntask_status=\nupdated_at=";
  ASSERT_TRUE(state.starts_with(head)) << state;
  const std::string stamp = state.substr(head.size());
  EXPECT_EQ(stamp.size(), std::string("2025-01-31T22:59:59Z\n").size()) << stamp;
  EXPECT_TRUE(stamp.ends_with("Z\n") && stamp[4] == '-' && stamp[10] == 'T') << stamp;

  // The log file, named by its last line, without either secret.
  std::vector<fs::path> logs;
  for (const auto& entry : fs::directory_iterator(workdir / "rirorer-logs"))
    if (entry.is_regular_file()) logs.push_back(entry.path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(logs[0].filename().string().starts_with("quorvelta_rirorer.log_"));
  const std::string log = testing_support::read_text(logs[0]);
  EXPECT_NE(log.find("PR backend validation passed; proceeding to poll for tasks."), std::string::npos);
  EXPECT_NE(log.find("Log file: " + logs[0].string()), std::string::npos);
  EXPECT_EQ(log.find("PR backend check OK"), std::string::npos);
  for (const std::string& output : {log, result.out, result.err}) {
    EXPECT_EQ(output.find(kSelfHostedSuiteToken), std::string::npos);
    EXPECT_EQ(output.find(kSelfHostedRepoToken), std::string::npos);
  }
  // The task's review chat model, once for the one wiring: chosen, and its
  // chat log named and created beside the log file.
  const fs::path ai_logs = workdir / "rirorer-logs" / "ai_logs";
  std::vector<fs::path> chat_logs;
  for (const auto& entry : fs::directory_iterator(ai_logs)) chat_logs.push_back(entry.path());
  ASSERT_EQ(chat_logs.size(), 1u);
  EXPECT_TRUE(chat_logs[0].filename().string().starts_with("ai_chat_model_log_"));
  EXPECT_NE(result.out.find("Creating log file in '" + ai_logs.string() + "'..."), std::string::npos);
  const std::string chosen = "Using OPUS model for agent workflow.";
  ASSERT_NE(log.find(chosen), std::string::npos);
  EXPECT_EQ(log.find(chosen), log.rfind(chosen));
  // The repository's folder and the application logs were laid out.
  EXPECT_TRUE(fs::is_directory(workdir / "app"));
  EXPECT_TRUE(fs::is_directory(workdir / "application_logs"));
}

TEST(SelfHostedEndToEnd, NoTaskAvailableEndsQuietlyWithoutAStateUpdate) {
  FakePlatform platform;
  platform.on("POST", "/api/v1/rirorer/suites/S1/tasks/next", {FakeReply::status_only(404)});
  CliEnvironment env;
  env.platform(platform.base_url());
  env.set("PELVERIN_WORKDIR", (env.home() / "base").string());
  const testing_support::CliResult result = env.run(
      "rirorer", {"task-run-self-hosted", "--suite-id", "S1", "--auth-token", kSelfHostedSuiteToken, "--task-acquisition",
                  "fetch_once"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(platform.request_count(), 1u);
  // Only the start-up write: no status, no time stamp.
  EXPECT_EQ(testing_support::read_text(env.home() / "base" / ".pelverin_state"),
            "workdir=" + (env.home() / "base").string() + "\ntask_status=\n");
}

// A claim answered with 4.6 MB of gzip that inflate to 1 GiB: the worker,
// whose every allocation must stay under 600 MiB (what a body of its bound,
// 256 MiB, may take while it grows), stops the transfer at the bound and
// takes the answer as one it cannot read: logged, no task, no retry.
TEST(SelfHostedEndToEnd, AClaimAnswerInflatingPastTheBoundIsAnUnreadableReply) {
  FakePlatform platform;
  const std::string claim = "/api/v1/rirorer/suites/S1/tasks/next";
  platform.on("POST", claim, {FakeReply::inflating(std::size_t{1} << 30)});
  CliEnvironment env;
  env.platform(platform.base_url());
  env.set("PELVERIN_WORKDIR", (env.home() / "base").string());
  for (const auto& [name, value] : rirorer::testing::allocation_bound_env(std::size_t{600} << 20)) env.set(name, value);
  const testing_support::CliResult result = env.run(
      "rirorer", {"task-run-self-hosted", "--suite-id", "S1", "--auth-token", kSelfHostedSuiteToken, "--task-acquisition",
                  "fetch_once"});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(platform.requests("POST", claim).size(), 1u);
  EXPECT_EQ(platform.request_count(), 1u);
  const std::string output = result.out + result.err;
  EXPECT_NE(output.find("Error fetching task: Response body exceeds the bound of 268435456 bytes (POST " +
                        platform.base_url() + claim + ")"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("No tasks available"), std::string::npos) << output;
  EXPECT_EQ(output.find(kSelfHostedSuiteToken), std::string::npos);
}

// Host mode on an operator's clone without a git token: the pull-request
// check asks the `gh` first on PATH; logged in, the worker goes on to poll,
// logged out, it stops before polling.
TEST(SelfHostedEndToEnd, HostModeWithoutTokenDependsOnTheLoggedInGh) {
  for (const bool logged_in : {true, false}) {
    FakePlatform platform;
    platform.on("POST", "/api/v1/rirorer/suites/S1/tasks/next", {FakeReply::status_only(404)});
    rirorer::testing::FakeGhProgram gh(rirorer::testing::fake_program_dir("fake_gh"));
    gh.set_scenario({{"rules", {{{"args", {"--version"}}}, {{"args", {"auth", "status"}}, {"exit", logged_in ? 0 : 1}}}}});
    CliEnvironment env;
    env.platform(platform.base_url());
    for (const auto& [name, value] : gh.env("/usr/local/bin:/usr/bin:/bin")) env.set(name, value);
    const fs::path clone = env.home() / "checkout" / "app";
    fs::create_directories(clone);
    ASSERT_TRUE(process::run({.argv = {"git", "init", "-q", clone.string()}}).ok());
    const testing_support::CliResult result =
        env.run("rirorer", {"task-run-self-hosted", "--suite-id", "S1", "--auth-token", kSelfHostedSuiteToken, "--workdir",
                            (env.home() / "w").string(), "--project-path", clone.string(), "--task-acquisition",
                            "fetch_once"});
    EXPECT_EQ(gh.calls(), (std::vector<std::vector<std::string>>{{"--version"}, {"auth", "status"}}));
    if (logged_in) {
      EXPECT_EQ(result.exit_code, 0) << result.err;
      EXPECT_EQ(platform.request_count(), 1u);
    } else {
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_NE(result.err.find("Cannot open pull requests in --git-remote host mode: the 'gh' CLI is not "
                                "installed/authenticated and no token was provided. Run `gh auth login`, or pass "
                                "--git-token / set PELVERIN_GIT_TOKEN. Aborting before running."),
                std::string::npos)
          << result.err;
      EXPECT_EQ(platform.request_count(), 0u);
    }
  }
}

}  // namespace
}  // namespace rirorer::cli
