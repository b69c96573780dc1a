// Signals to the public program as an operator's service manager or
// terminal sends them: while it waits for a task, and while it resolves a
// claimed task's workspace through a git whose ssh command hangs (a script
// in the environment that starts a child of its own, or an ssh command line
// running `sleep`, which git runs through `sh`). The run ends with exit status 0, the
// claimed task gets exactly one "FAILURE" finish, and no process the run
// started is left behind: none of the worker's descendants seen just before
// the signal is still running once the worker has exited.
//
// And before any task is marked: while the claim's answer is on its way (the
// platform holds it until the signal's clean-up is over), where the task it
// hands out still gets its one "FAILURE"; and while a start-up check waits
// (a stand-in `npx` that records its call and hangs, with no `devcontainer`
// on PATH, and whose child ignores SIGTERM, so that the signal's clean-up
// takes its whole grace while the check itself has ended), where no claim
// reaches the platform at all. And while the compose check waits (a
// stand-in `docker` that hangs on `compose version`, before an `npx` that
// would hang too): the run ends within a few seconds, no later check
// starts and the ended check warns of nothing.
//
// And while a platform request is retried, the platform answering 503 at
// once: the claim, or a phase's creation during a task. The stop ends the
// back-off: no attempt of that request follows the signal, the worker ends
// within seconds, and a claimed task still gets its one "FAILURE", whose own
// report keeps its retries.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_process.hpp"
#include "cli/worker_processes.hpp"
#include "support/core/json_value.hpp"
#include "support/process/proc_info.hpp"
#include "testing/fake_platform.hpp"
#include "testing/fake_program.hpp"
#include "testing/locations.hpp"
#include "testing/utils/fake_docker_scenario.hpp"

namespace rirorer::cli {
namespace {

namespace fs = std::filesystem;
using Json = core::Json;
using rirorer::testing::FakePlatform;
using rirorer::testing::FakeReply;
using testing_support::CliEnvironment;
using testing_support::descendants_of;
using testing_support::eventually;
using testing_support::has_descendant_named;
using testing_support::live_members_of_session;
using testing_support::still_running;
using namespace std::chrono_literals;

constexpr const char* kSignalSuiteToken = "canary-suite-token-3d9e07";
const std::string kSignalClaimPath = "/api/v1/rirorer/suites/S1/tasks/next";
const std::string kSignalTaskPath = "/api/v1/rirorer/tasks/T1";

// How git reaches the server: a script named by GIT_SSH_COMMAND that records
// itself and waits for a child of its own, or the operator's
// `GIT_SSH_COMMAND=sleep 300 #`, which git runs through `sh`. (The clone's
// own `core.sshCommand` never runs: the worker's git takes the operator's.)
enum class HangingSsh { Script, ShellSleep };

struct SignalCase {
  std::string name;
  int signal;
  bool during_resolution;  // else while waiting for a task
  HangingSsh ssh = HangingSsh::Script;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SignalEndToEnd : public ::testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override {
    env_.platform(platform_.base_url());
    env_.set("PELVERIN_GIT_TOKEN", "canary-git-token-0a1b2c");
    // A clone whose default branch can only be learnt from the server, over
    // an ssh command that records itself and hangs.
    const fs::path clone = root_.path() / "app";
    fs::create_directories(clone);
    signal_git(clone, {"init", "-q"});
    signal_git(clone, {"remote", "add", "origin", "ssh://git@example.invalid/acme/app.git"});
    const fs::path ssh = root_.path() / "slow-ssh";
    std::ofstream(ssh) << "#!/bin/sh\nsleep 120 &\necho $! > " << (root_.path() / "sleep.pid").string()
                       << "\necho $$ > " << (root_.path() / "ssh.pid").string() << "\nwait\n";
    fs::permissions(ssh, fs::perms::owner_all);
    if (GetParam().ssh == HangingSsh::Script)
      env_.set("GIT_SSH_COMMAND", ssh.string());
    else
      env_.set("GIT_SSH_COMMAND", "sleep 300 #");
  }

  static void signal_git(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", dir.string()});
    ASSERT_TRUE(process::run({.argv = args}, 30s).ok());
  }

  rirorer::testing::TempDir root_;
  FakePlatform platform_;
  CliEnvironment env_;
};

TEST_P(SignalEndToEnd, EndsCleanlyWithOneOutcomeAndNothingLeft) {
  const SignalCase& c = GetParam();
  Json task = {{"id", "T1"}, {"testSuiteId", "S1"}, {"type", "FIX"}, {"status", "NEW"}};
  platform_.on("POST", kSignalClaimPath,
               {c.during_resolution ? FakeReply::data(task) : FakeReply::status_only(404)});
  platform_.on("PATCH", kSignalTaskPath, {FakeReply::data(Json::object())});

  process::Process worker = env_.start(
      "rirorer", {"task-run-self-hosted", "--suite-id", "S1", "--auth-token", kSignalSuiteToken, "--workdir",
                  (root_.path() / "work").string(), "--project-path", (root_.path() / "app").string()});
  const fs::path ssh_pid_file = root_.path() / "ssh.pid";
  pid_t git_session = 0;
  if (c.during_resolution && c.ssh == HangingSsh::ShellSleep) {
    ASSERT_TRUE(eventually([&] { return has_descendant_named(worker.pid(), "sleep"); }))
        << "the ssh command line never ran";
  } else if (c.during_resolution) {
    ASSERT_TRUE(eventually([&] { return fs::exists(ssh_pid_file) && fs::file_size(ssh_pid_file) > 0; }))
        << "the ssh command never ran";
    const auto ssh = process::process_info(std::stoi(testing_support::read_text(ssh_pid_file)));
    ASSERT_TRUE(ssh);
    git_session = ssh->sid;
  } else {
    ASSERT_TRUE(platform_.wait_for_requests(1, 60s));
  }

  const std::vector<process::ProcessHandle> descendants = descendants_of(worker.pid());
  ASSERT_EQ(::kill(worker.pid(), c.signal), 0);
  const auto status = worker.wait(60s);
  ASSERT_TRUE(status) << "the worker did not end";
  EXPECT_EQ(status->code, 0) << worker.stderr_text();
  // Looked at once, at the moment the worker is gone: it waits for what it ends.
  EXPECT_EQ(still_running(descendants), std::vector<pid_t>{}) << "left running after the worker's exit";

  const auto patches = platform_.requests("PATCH", kSignalTaskPath);
  if (c.during_resolution) {
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0].json(), Json({{"status", "IN_PROGRESS"}}));
    EXPECT_EQ(patches[1].json()["status"], "FAILURE");
    EXPECT_TRUE(platform_.requests("POST", kSignalTaskPath + "/refuse").empty());
    if (git_session != 0) {
      EXPECT_TRUE(eventually([&] { return live_members_of_session(git_session).empty(); }, 10s))
          << "left running: " << live_members_of_session(git_session).size();
    }
  } else {
    EXPECT_TRUE(patches.empty());
  }
  EXPECT_TRUE(eventually([&] { return live_members_of_session(worker.pid()).empty(); }, 10s));
  EXPECT_EQ(worker.stdout_text().find(kSignalSuiteToken), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEndToEnd,
                         ::testing::Values(SignalCase{"sigterm_while_waiting", SIGTERM, false},
                                           SignalCase{"sigterm_during_workspace_resolution", SIGTERM, true},
                                           SignalCase{"sighup_during_workspace_resolution", SIGHUP, true},
                                           SignalCase{"sigint_during_workspace_resolution", SIGINT, true},
                                           SignalCase{"sigterm_while_the_ssh_command_line_sleeps", SIGTERM, true,
                                                      HangingSsh::ShellSleep},
                                           SignalCase{"sigint_while_the_ssh_command_line_sleeps", SIGINT, true,
                                                      HangingSsh::ShellSleep},
                                           SignalCase{"sighup_while_the_ssh_command_line_sleeps", SIGHUP, true,
                                                      HangingSsh::ShellSleep}),
                         [](const auto& info) { return info.param.name; });

// Where the worker is when the signal comes, before any task is marked.
enum class BeforeTheMark { ClaimAnswerHeld, StartUpCheckWaits, ComposeCheckWaits };

struct EarlySignalCase {
  std::string name;
  int signal;
  BeforeTheMark when;
};
void PrintTo(const EarlySignalCase& c, std::ostream* os) { *os << c.name; }

class EarlySignalEndToEnd : public ::testing::TestWithParam<EarlySignalCase> {
 protected:
  void SetUp() override {
    env_.platform(platform_.base_url());
    // The dev-container check goes through `npx`: the stand-in records its
    // call, then hangs or fails at once; git is the real one.
    const BeforeTheMark when = GetParam().when;
    Json npx = Json{{"exit", 1}};
    if (when == BeforeTheMark::StartUpCheckWaits) npx = Json{{"hang", true}, {"deaf_child", true}};
    if (when == BeforeTheMark::ComposeCheckWaits) npx = Json{{"hang", true}};
    npx_.set_scenario({{"npx", npx}, {"git", {{"exec", "/usr/bin/git"}}}});
    for (const auto& [name, value] : npx_.env())
      if (name != "PATH") env_.set(name, value);
    env_.prepend_path(rirorer::testing::fake_program_dir("fake_recorder"));
    // The compose check's `docker`: answers at once, or hangs.
    docker_.answer({"compose", "version"}, {.out = "Docker Compose version v2.29.7\n",
                                            .hang = when == BeforeTheMark::ComposeCheckWaits});
    for (const auto& [name, value] : docker_.env()) env_.set(name, value);
    env_.prepend_path(rirorer::testing::fake_program_dir("fake_docker"));
  }

  bool compose_check_started() const {
    for (const auto& call : docker_.calls())
      if (call.argv == std::vector<std::string>{"compose", "version"}) return true;
    return false;
  }

  bool npx_started() const {
    for (const Json& record : npx_.records())
      if (record.value("program", "") == "npx") return true;
    return false;
  }

  rirorer::testing::TempDir root_;
  FakePlatform platform_;
  CliEnvironment env_;
  rirorer::testing::FakeProgram npx_{rirorer::testing::fake_program_dir("fake_recorder"), "FAKE_RECORDER"};
  rirorer::testing::FakeDockerScenario docker_{rirorer::testing::fake_program_dir("fake_docker")};
};

TEST_P(EarlySignalEndToEnd, NoClaimAfterTheSignalAndOneOutcomeForATaskHandedOut) {
  const EarlySignalCase& c = GetParam();
  FakeReply claim = FakeReply::data({{"id", "T1"}, {"testSuiteId", "S1"}, {"type", "FIX"}, {"status", "NEW"}});
  claim.hold = c.when == BeforeTheMark::ClaimAnswerHeld;
  platform_.on("POST", kSignalClaimPath, {claim});
  platform_.on("PATCH", kSignalTaskPath, {FakeReply::data(Json::object())});
  platform_.on("POST", kSignalTaskPath + "/refuse", {FakeReply::data(Json::object())});

  process::Process worker =
      env_.start("rirorer", {"task-run-self-hosted", "--suite-id", "S1", "--auth-token", kSignalSuiteToken,
                             "--workdir", (root_.path() / "work").string(), "--mock-agent"});
  if (c.when == BeforeTheMark::ClaimAnswerHeld) {
    ASSERT_TRUE(eventually([&] { return !platform_.requests("POST", kSignalClaimPath).empty(); }))
        << "no claim came: " << worker.stderr_text();
  } else if (c.when == BeforeTheMark::ComposeCheckWaits) {
    ASSERT_TRUE(eventually([&] { return compose_check_started(); }))
        << "the compose check never ran: " << worker.stderr_text();
  } else {
    ASSERT_TRUE(eventually([&] { return npx_started(); })) << "the check never ran: " << worker.stderr_text();
  }
  const std::vector<process::ProcessHandle> descendants = descendants_of(worker.pid());
  ASSERT_EQ(::kill(worker.pid(), c.signal), 0);
  if (c.when == BeforeTheMark::ClaimAnswerHeld) {
    // The task comes only once the signal's clean-up is over.
    [[maybe_unused]] const auto cleaned = worker.expect("Process cleanup completed", 60s);
    platform_.release();
  }
  // Within a few seconds, far from any check's own limit (the compose
  // check's 30 s, the dev-container check's 60 s).
  const auto status = worker.wait(c.when == BeforeTheMark::ComposeCheckWaits ? 20s : 60s);
  ASSERT_TRUE(status) << "the worker did not end";
  EXPECT_EQ(status->code, 0) << worker.stderr_text();
  EXPECT_EQ(still_running(descendants), std::vector<pid_t>{}) << "left running after the worker's exit";
  EXPECT_TRUE(eventually([&] { return live_members_of_session(worker.pid()).empty(); }, 10s));

  const auto claims = platform_.requests("POST", kSignalClaimPath);
  const auto patches = platform_.requests("PATCH", kSignalTaskPath);
  EXPECT_TRUE(platform_.requests("POST", kSignalTaskPath + "/refuse").empty());
  if (c.when == BeforeTheMark::ClaimAnswerHeld) {
    // The claim under way was waited for; what it brought is reported as a
    // task stopped from its mark on, and nothing is claimed after it.
    EXPECT_EQ(claims.size(), 1u);
    ASSERT_EQ(patches.size(), 2u) << worker.stdout_text();
    EXPECT_EQ(patches[0].json(), Json({{"status", "IN_PROGRESS"}}));
    EXPECT_EQ(patches[1].json()["status"], "FAILURE");
  } else {
    EXPECT_TRUE(claims.empty()) << "a claim went out after the signal";
    EXPECT_TRUE(patches.empty());
  }
  if (c.when == BeforeTheMark::ComposeCheckWaits) {
    // No check after the signal, and none of the ended check's words.
    EXPECT_FALSE(npx_started()) << "the dev-container check started after the signal";
    ASSERT_TRUE(worker.drain_output(10s));
    const std::string out = worker.stdout_text();
    EXPECT_EQ(out.find("Checking for devcontainer CLI availability"), std::string::npos) << out;
    EXPECT_EQ(out.find("Program 'docker compose'"), std::string::npos) << out;
    EXPECT_EQ(out.find("Program 'devcontainer'"), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EarlySignalEndToEnd,
    ::testing::Values(EarlySignalCase{"sigterm_while_the_claims_answer_is_held", SIGTERM, BeforeTheMark::ClaimAnswerHeld},
                      EarlySignalCase{"sigterm_during_a_start_up_check", SIGTERM, BeforeTheMark::StartUpCheckWaits},
                      EarlySignalCase{"sigint_during_a_start_up_check", SIGINT, BeforeTheMark::StartUpCheckWaits},
                      EarlySignalCase{"sigterm_during_the_compose_check", SIGTERM, BeforeTheMark::ComposeCheckWaits}),
    [](const auto& info) { return info.param.name; });

// The platform request whose retries the signal comes in.
enum class Retried { Claim, PhaseCreation };

struct RetrySignalCase {
  std::string name;
  Retried retried;
};
void PrintTo(const RetrySignalCase& c, std::ostream* os) { *os << c.name; }

class RetrySignalEndToEnd : public ::testing::TestWithParam<RetrySignalCase> {
 protected:
  void SetUp() override { env_.platform(platform_.base_url()); }

  rirorer::testing::TempDir root_;
  FakePlatform platform_;
  CliEnvironment env_;
};

// Unmended, the back-off of 1, 2, 4 ... 60 s runs on for minutes after the
// signal; the stop's own waits (the report's one retry) take about a second.
constexpr auto kStopBound = 20s;

TEST_P(RetrySignalEndToEnd, TheStopEndsTheBackOffAndStartsNoNewAttempt) {
  const RetrySignalCase& c = GetParam();
  const Json task = {{"id", "T1"},
                     {"testSuiteId", "S1"},
                     {"type", "FIX"},
                     {"status", "NEW"},
                     {"codeValidationStrategy", "STATIC_ANALYSIS"},
                     {"errors", Json::array()},
                     {"settings",
                      {{"repositories", Json::array({{{"id", "r1"},
                                                      {"repoName", "acme/app"},
                                                      {"mainBranch", "main"},
                                                      {"accessToken", "canary-repo-token-77ab01"}}})}}}};
  const std::string phases = kSignalTaskPath + "/phases";
  const bool claim_retried = c.retried == Retried::Claim;
  platform_.on("POST", kSignalClaimPath, {claim_retried ? FakeReply::status_only(503) : FakeReply::data(task)});
  platform_.on("GET", kSignalTaskPath, {FakeReply::data(task)});
  // The mark; then the finish, whose first attempt is answered 503.
  platform_.on("PATCH", kSignalTaskPath,
               {FakeReply::data(Json::object()), FakeReply::status_only(503), FakeReply::data(Json::object())});
  platform_.on("POST", phases, {FakeReply::status_only(503)});
  platform_.on("POST", kSignalTaskPath + "/refuse", {FakeReply::data(Json::object())});
  const std::string retried_path = claim_retried ? kSignalClaimPath : phases;

  process::Process worker =
      env_.start("rirorer", {"task-run-self-hosted", "--suite-id", "S1", "--auth-token", kSignalSuiteToken,
                             "--task-acquisition", "fetch_once", "--workdir", (root_.path() / "work").string(),
                             "--mock-agent"});
  ASSERT_TRUE(worker.expect("Request failed with status 503. Retrying in 2.00s (attempt 2/10)...", 120s))
      << "no second retry: " << worker.stdout_text();
  const std::size_t attempts_before = platform_.requests("POST", retried_path).size();
  ASSERT_EQ(::kill(worker.pid(), SIGTERM), 0);
  const auto status = worker.wait(kStopBound);
  ASSERT_TRUE(status) << "still retrying " << kStopBound.count() << " s after the signal";
  EXPECT_EQ(status->code, 0) << worker.stderr_text();
  EXPECT_EQ(platform_.requests("POST", retried_path).size(), attempts_before) << "an attempt after the signal";

  std::vector<std::string> reports;
  for (const auto& patch : platform_.requests("PATCH", kSignalTaskPath))
    reports.push_back(patch.json()["status"].get<std::string>());
  EXPECT_TRUE(platform_.requests("POST", kSignalTaskPath + "/refuse").empty());
  if (claim_retried) {
    EXPECT_THAT(reports, ::testing::IsEmpty());
  } else {
    // The mark, then the one finish: answered 503, sent again, accepted.
    EXPECT_THAT(reports, ::testing::ElementsAre("IN_PROGRESS", "FAILURE", "FAILURE"));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, RetrySignalEndToEnd,
                         ::testing::Values(RetrySignalCase{"sigterm_while_the_claim_is_retried", Retried::Claim},
                                           RetrySignalCase{"sigterm_while_a_phase_creation_is_retried",
                                                           Retried::PhaseCreation}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::cli
