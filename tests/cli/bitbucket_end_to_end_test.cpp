// A Bitbucket task from outside: the public program claims the demo's task
// with its one repository on Bitbucket, the repository integration's token
// its only credential. Bitbucket's API is a FakeBitbucket (BITBUCKET_API_URL);
// its web host is a loopback smart-HTTP git server that takes nothing but
// "x-token-auth:<token>", reached through an insteadOf of the git set-up that
// GIT_CONFIG_GLOBAL names. Every git the worker starts is recorded on its way
// to the real one, and the stand-in agent program carries out the demo's fix.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_process.hpp"
#include "cli/demo_origin.hpp"
#include "support/core/json_value.hpp"
#include "testing/app_port.hpp"
#include "testing/fake_agent_program.hpp"
#include "testing/fake_bitbucket.hpp"
#include "testing/fake_platform.hpp"
#include "testing/fake_program.hpp"
#include "testing/locations.hpp"
#include "testing/services/git/smart_http_server.hpp"
#include "testing/task_platform.hpp"

namespace rirorer::cli {
namespace {

namespace fs = std::filesystem;
using Json = core::Json;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kBitbucketCanary = "bb-canary-7Qx9Tz";
constexpr const char* kBitbucketPullRequestLink = "https://bitbucket.org/demo-org/sample-app/pull-requests/1";

// The demo's task with its repository on Bitbucket behind the canary token,
// the application on `port`.
Json bitbucket_task(int port) {
  Json task = testing_support::demo_task(port);
  for (auto& repository : task["settings"]["repositories"]) {
    repository["provider"] = "BITBUCKET";
    repository["gitRemoteStrategy"] = "pat";
    repository["accessToken"] = kBitbucketCanary;
  }
  return task;
}

// Every regular file below `folder` with its text.
std::map<fs::path, std::string> files_below(const fs::path& folder) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[entry.path()] = testing_support::read_text(entry.path());
  return files;
}

class BitbucketEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sample application as Bitbucket's demo-org/sample-app.
    const fs::path origin = testing_support::make_demo_origin(env_.home());
    fs::create_directories(served() / "demo-org");
    fs::rename(origin, served() / "demo-org" / "sample-app.git");
    git_server_ = std::make_unique<rirorer::testing::SmartHttpServer>(served().string(), kBitbucketCanary,
                                                                      "x-token-auth");
    put_web_host_at(git_server_->url(""));
    bitbucket_.on_api("POST", "/repositories/demo-org/sample-app/pullrequests",
                      {rirorer::testing::FakeReply::json(
                          201, {{"id", 1}, {"links", {{"html", {{"href", kBitbucketPullRequestLink}}}}}})});
    watch_git();
    fake_claude_.set_scenario({{"steps", testing_support::demo_fix_steps(workdir())}});
  }

  // git's set-up: Bitbucket's web host at `url` (ending in "/").
  void put_web_host_at(const std::string& url) {
    std::ofstream(git_config()) << "[user]\n\tname = Rirorer Demo\n\temail = demo@example.invalid\n"
                                << "[url \"" << url << "\"]\n"
                                << "\tinsteadOf = https://bitbucket.org/\n";
  }

  // The recording stand-in, under the name git alone, first on PATH; it
  // hands every call on to the real git.
  void watch_git() {
    const fs::path folder = env_.home() / "watched-bin";
    fs::create_directories(folder);
    fs::create_symlink(fs::path(rirorer::testing::fake_program_dir("fake_recorder")) / "git", folder / "git");
    recorder_.set_scenario({{"git", {{"exec", process::find_program("git").value_or("/usr/bin/git")}}}});
    for (const auto& [name, value] : recorder_.env())
      if (name != "PATH") env_.set(name, value);
    env_.prepend_path(rirorer::testing::fake_program_dir("fake_quorvelta"));
    env_.prepend_path(rirorer::testing::fake_program_dir("fake_claude"));
    env_.prepend_path(folder.string());
  }

  testing_support::CliResult run() {
    env_.platform(platform_.base_url());
    for (const auto& [name, value] : std::map<std::string, std::string>{
             {"BITBUCKET_API_URL", bitbucket_.api_url()},
             {"GIT_CONFIG_GLOBAL", git_config().string()},
             {"GIT_CONFIG_NOSYSTEM", "1"},
             {"NO_PROXY", "127.0.0.1,localhost"},
             {"PORT", std::to_string(port_)}})
      env_.set(name, value);
    for (const auto& [name, value] : fake_claude_.env())
      if (name != "PATH") env_.set(name, value);
    return env_.run("rirorer",
                    {"task-run-self-hosted", "--suite-id", "demo-suite", "--auth-token", "demo-offline-token",
                     "--workdir", workdir().string(), "--log-path", logs().string(), "--config-file",
                     (testing_support::demo_folder() / "workflow_config.json").string(), "--task-acquisition",
                     "fetch_once", "--mock-agent", "--real-prompt", "IMPLEMENT_PROMPT"},
                    std::chrono::seconds(900));
  }

  fs::path served() const { return env_.home() / "bitbucket.org"; }
  fs::path git_config() const { return env_.home() / "git-config-global"; }
  fs::path workdir() const { return env_.home() / "wd"; }
  fs::path logs() const { return env_.home() / "logs"; }

  const rirorer::testing::AppPort app_port_;
  const int port_ = app_port_.port();
  rirorer::testing::FakePlatform platform_;
  rirorer::testing::TaskPlatform task_platform_{platform_, bitbucket_task(port_)};
  rirorer::testing::FakeBitbucket bitbucket_;
  testing_support::CliEnvironment env_;
  std::unique_ptr<rirorer::testing::SmartHttpServer> git_server_;
  rirorer::testing::FakeProgram recorder_{rirorer::testing::fake_program_dir("fake_recorder"), "FAKE_RECORDER"};
  rirorer::testing::FakeAgentProgram fake_claude_{rirorer::testing::fake_program_dir("fake_claude")};
};

TEST_F(BitbucketEndToEnd, OpensThePullRequestWithTheTokenAndNeverShowsIt) {
  const testing_support::CliResult result = run();
  std::string log;
  for (const auto& [path, text] : files_below(logs()))
    if (path.filename().string().starts_with("quorvelta_rirorer.log_")) log = text;
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;

  // The canary reached git only in its environment's authorization header:
  // the server, which takes nothing else, got the fix's branch, and neither
  // the clone's configuration, the log files, the phase logs sent to the
  // platform nor any git command line holds it.
  EXPECT_THAT(testing_support::demo_git(served() / "demo-org" / "sample-app.git",
                                        {"for-each-ref", "--format=%(refname:short)", "refs/heads/fix-issue-*"}),
              ::testing::MatchesRegex("fix-issue-demo-task-1-[0-9a-f]{8}\n"));
  const std::string config = testing_support::read_text(workdir() / "sample-app" / ".git" / "config");
  EXPECT_THAT(config, HasSubstr("url = https://bitbucket.org/demo-org/sample-app.git"));
  EXPECT_THAT(config, Not(HasSubstr(kBitbucketCanary)));
  for (const auto& [path, text] : files_below(logs())) EXPECT_THAT(text, Not(HasSubstr(kBitbucketCanary))) << path;
  for (const std::string& output : {result.out, result.err}) EXPECT_THAT(output, Not(HasSubstr(kBitbucketCanary)));
  for (const auto& request : platform_.requests()) {
    if (request.path.ends_with("/logs")) {
      EXPECT_THAT(request.body, Not(HasSubstr(kBitbucketCanary))) << request.path;
    }
  }
  const std::vector<std::vector<std::string>> calls = recorder_.calls();
  const auto command_seen = [&](const std::string& command) {
    return std::any_of(calls.begin(), calls.end(),
                       [&](const auto& argv) { return !argv.empty() && argv.front() == command; });
  };
  EXPECT_TRUE(command_seen("clone") && command_seen("push")) << ::testing::PrintToString(calls);
  for (const auto& argv : calls) EXPECT_THAT(argv, Not(::testing::Contains(HasSubstr(kBitbucketCanary))));

  // The task reached its pull request, opened with the token alone, and
  // finished; the pull request's link is in the log.
  EXPECT_THAT(task_platform_.phase_names(), ::testing::Contains("Create Pull Request")) << log;
  EXPECT_EQ(task_platform_.status(), "SUCCESS");
  const auto created = bitbucket_.api_requests("POST", "/repositories/demo-org/sample-app/pullrequests");
  ASSERT_EQ(created.size(), 1u) << ::testing::PrintToString(bitbucket_.seen());
  const Json body = created[0].json();
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "description", "source", "destination"}));
  EXPECT_EQ(created[0].header("Authorization"), std::string("Bearer ") + kBitbucketCanary);
  EXPECT_THAT(log, HasSubstr(kBitbucketPullRequestLink));
}

// A follow-up of the same task in a new process, on the pull request's
// branch a reviewer works on too: between the runs the reviewer brings the
// greeting's fault back, and while the agent works they push a note, which
// the agent's fetch in the worker's clone then writes into its
// remote-tracking reference. The follow-up's push is leased on what the
// worker itself saw: it is refused naming the branch, and the reviewer's
// note stays last on Bitbucket.
TEST_F(BitbucketEndToEnd, AFollowUpAfterTheAgentsFetchKeepsTheReviewersPush) {
  ASSERT_FALSE(run().timed_out);
  ASSERT_EQ(task_platform_.status(), "SUCCESS");
  const fs::path repository = served() / "demo-org" / "sample-app.git";
  const std::string branch = testing_support::pushed_branch(repository, "demo-task-1");
  ASSERT_FALSE(branch.empty());
  const fs::path reviewers = env_.home() / "reviewer";
  testing_support::demo_git(env_.home(), {"clone", "-q", "-b", branch, repository.string(), reviewers.string()});
  std::ofstream(reviewers / "app.py")
      << testing_support::read_text(testing_support::demo_folder() / "sample-app" / "app.py");
  testing_support::demo_git(reviewers, {"commit", "-q", "-am", "Reviewer: the greeting as it was"});
  testing_support::demo_git(reviewers, {"push", "-q", "origin", "HEAD:" + branch});
  const std::string under = testing_support::demo_git(reviewers, {"rev-parse", "HEAD"});
  std::ofstream(reviewers / "notes.md") << "Reviewer: a note\n";
  const std::string as_reviewer = "git -C '" + reviewers.string() + "' ";
  const fs::path checkout = workdir() / "sample-app";
  fake_claude_.set_scenario(
      {{"steps", testing_support::demo_fix_steps(
                     workdir(), Json::array({{{"shell", as_reviewer + "add -A && " + as_reviewer +
                                                            "commit -q -m 'Reviewer: notes.md' && " + as_reviewer +
                                                            "push -q origin HEAD:" + branch}},
                                             {{"shell", "git -C '" + checkout.string() + "' fetch -q '" +
                                                            repository.string() +
                                                            "' '+refs/heads/*:refs/remotes/origin/*'"}}}))}});
  bitbucket_.on_api("GET", "/repositories/demo-org/sample-app/pullrequests/1",
                    {rirorer::testing::FakeReply::json(
                        200, {{"id", 1}, {"title", "fix: the greeting"}, {"source", {{"branch", {{"name", branch}}}}}})});
  Json task = bitbucket_task(port_);
  task["status"] = "UPDATES_REQUESTED";
  task["result"] = {{"pullRequests", Json::array({{{"url", kBitbucketPullRequestLink},
                                                   {"repoName", "demo-org/sample-app"},
                                                   {"title", "fix: the greeting"}}})}};
  const rirorer::testing::TaskPlatform follow_up(platform_, task);

  const testing_support::CliResult result = run();

  std::string log;
  for (const auto& [path, text] : files_below(logs()))
    if (path.filename().string().starts_with("quorvelta_rirorer.log_")) log += text;
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  ASSERT_THAT(follow_up.phase_names(), ::testing::Contains("Implement Fix")) << log;
  EXPECT_THAT(log, HasSubstr("Branch '" + branch + "' moved on the host since this run fetched it"));
  EXPECT_EQ(testing_support::demo_git(repository, {"log", "-1", "--format=%s", branch}), "Reviewer: notes.md\n")
      << log;
  EXPECT_EQ(testing_support::demo_git(repository, {"rev-parse", branch + "^"}), under) << "nothing of theirs is gone";
  EXPECT_NE(follow_up.status(), "SUCCESS");
}

// The same task, its repository moved: Bitbucket's web host answers git's
// first request with 302 to a smart-HTTP server on another port, which
// holds the repository, serves the discovery to anyone and takes the token
// for the rest. With the token git follows no redirect: the task is refused
// at its clone with git's words naming the redirect, and the other server
// gets no request carrying the token and no branch.
class MovedBitbucketRepository : public BitbucketEndToEnd {
 protected:
  void SetUp() override {
    BitbucketEndToEnd::SetUp();
    git_server_ = std::make_unique<rirorer::testing::SmartHttpServer>(served().string(), kBitbucketCanary,
                                                                      "x-token-auth", true);
    rirorer::testing::redirect_repository(moved_, "demo-org/sample-app.git", git_server_->origin());
    put_web_host_at(moved_.base_url() + "/");
  }

  rirorer::testing::FakePlatform moved_;
};

TEST_F(MovedBitbucketRepository, IsRefusedAtTheCloneNamingTheRedirect) {
  const fs::path repository = served() / "demo-org" / "sample-app.git";
  const std::string refs_before = testing_support::demo_git(repository, {"for-each-ref"});

  const testing_support::CliResult result = run();

  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_THAT(rirorer::testing::requests_carrying(git_server_->requests(), kBitbucketCanary), ::testing::IsEmpty());
  EXPECT_EQ(testing_support::demo_git(repository, {"for-each-ref"}), refs_before);
  EXPECT_FALSE(moved_.requests().empty());
  EXPECT_NE(task_platform_.status(), "SUCCESS");
  const auto refusals = platform_.requests("POST", "/api/v1/rirorer/tasks/demo-task-1/refuse");
  ASSERT_EQ(refusals.size(), 1u) << task_platform_.status();
  EXPECT_EQ(refusals[0].json().value("refusalTitle", ""), "Clone Repository Failure");
  EXPECT_THAT(refusals[0].json().value("refusalReason", ""),
              ::testing::AllOf(::testing::StartsWith("Could not clone repositories: "),
                               HasSubstr("The requested URL returned error: 302")));
}

}  // namespace
}  // namespace rirorer::cli
