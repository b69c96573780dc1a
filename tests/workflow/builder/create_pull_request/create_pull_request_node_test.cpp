// Opening pull requests: without a hosting backend over a real repository,
// against a loopback GitHub, and the commit phase around the call.
#include "workflow/builder/create_pull_request/create_pull_request_node.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/git/hosting/no_op/no_op_git_api_service.hpp"
#include "services/git/hosting/github/github_api_service.hpp"
#include "support/core/json_value.hpp"
#include "support/http/curl_http_client.hpp"
#include "testing/fake_github.hpp"
#include "testing/log_capture.hpp"
#include "testing/workflow/customer_project_manager/project_test_support.hpp"
#include "testing/workflow/customer_project_manager/real_projects.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"

namespace rirorer::workflow::builder {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using data::RepoPullRequestState;
using rirorer::testing::FakeGithub;
using rirorer::testing::FakeReply;
using rirorer::testing::LogCapture;
using state::GitPRState;

constexpr const char* kCreatePullRequestLogger = "rirorer.workflow.builder.create_pull_request";

// Gives each repository the entry that a finished commit leaves: branch, push mark and
// description. The two texts of the description become the title and body of the pull request, so
// tests expect "Retry login" as the title.
GitPRState to_open(const std::vector<std::string>& repo_names) {
  GitPRState state;
  state::RepoPullRequestDict repos;
  for (const std::string& name : repo_names)
    repos.set(name, RepoPullRequestState({.branch_name = "fix-1",
                                          .has_commit_to_push = true,
                                          .commit_description_info = data::CommitDescriptionInfo{"Retry login", "Adds a retry."}}));
  state.repos_pull_request = repos;
  return state;
}

// A committed work branch "fix-1" in each real repository.
void commit_work_branch(node_action::testing::RealProjects& projects, const std::string& short_name) {
  // Commits locally and does not push, so a `fix-1` found on the origin later was put there by the
  // node.
  projects.in(short_name, {"checkout", "-b", "fix-1"});
  projects.write(short_name, "app.py", "print(1)\n");
  projects.in(short_name, {"add", "-A"});
  projects.in(short_name, {"commit", "-m", "Retry login"});
}

TEST(CreatePullRequestNode, WithoutAHostingBackendPushesAndKeepsOnlyTheTitle) {
  node_action::testing::RealProjects projects;
  projects.add("team/api", true,
               std::make_shared<services::git::NoOpGitApiService>(services::git::TokenSource::REPOSITORY_SETTINGS));
  commit_work_branch(projects, "api");
  // Listens on the wider "rirorer" name rather than the node's own logger, so a warning logged
  // elsewhere under that name counts towards the exact list below.
  LogCapture log("rirorer", logging::TRACE);
  const GitPRState update = CreatePullRequestNode(projects.manager()).invoke(to_open({"team/api"}));
  // git runs in the origin itself, reached by cutting the first seven characters off its address.
  // Finding `fix-1` there shows that the push arrived, which a look at the checkout could not.
  EXPECT_FALSE(projects.git.git(projects.origin("api").substr(7), {"rev-parse", "--verify", "fix-1"}).empty());
  EXPECT_THAT(log.messages(logging::WARN_UI),
              ElementsAre(HasSubstr("cannot open a PR for team/api. Branch 'fix-1' was pushed"),
                          "Failed to create PR for team/api, Branch: fix-1"));
  const RepoPullRequestState& entry = update.repos_pull_request->at("team/api");
  // The title is kept although nothing was opened, while the URL and number stay null, so later
  // steps can tell that there is no pull request.
  EXPECT_EQ(entry.pr_title(), "Retry login");
  EXPECT_EQ(entry.pr_url(), std::nullopt);
  EXPECT_EQ(entry.pr_number(), std::nullopt);
}

// Two repositories on a loopback GitHub; the first answers as the test says.
struct OnGithub {
  // Comes before `projects` because the hosting clients need the server's address when the
  // repositories are added. The handlers capture `this`, so the object has to stay where it was
  // built.
  FakeGithub github;
  node_action::testing::RealProjects projects;
  std::vector<std::string> pushed_when_opened;  // per POST .../pulls: the branch on origin by then

  // Prepares the good path for both repositories: each opens its pull request, has the label
  // "done" and accepts labels and assignees. A test then overrides just the reply it is about.
  OnGithub() {
    for (const char* name : {"api", "web"}) {
      auto api = std::make_shared<services::git::GithubApiService>(
          "ghp_test", services::git::GithubApiServiceOptions{.http_client = std::make_shared<http::CurlHttpClient>(),
                                                            .base_url = github.base_url()});
      projects.add(std::string("team/") + name, true, api);
      commit_work_branch(projects, name);
      // `name` is a C string, so one side is made a `std::string`; comparing two pointers would
      // not compare the text. The numbers 41 and 42 have to agree with `github_url` and the issue
      // paths below.
      github.repository(std::string("team/") + name, name == std::string("api") ? 41 : 42);
      // The reply's `number` is 0 while the tests expect 41 and 42, so a node that took the number
      // from that field would fail.
      opens(name, FakeReply::json(201, {{"html_url", github_url(name)}, {"number", 0}}));
      const std::string issue = std::string("/repos/team/") + name + "/issues/" + (name == std::string("api") ? "41" : "42");
      github.on("GET", std::string("/repos/team/") + name + "/labels/done", {FakeReply::json(200, {{"name", "done"}})});
      github.on("POST", issue + "/labels", {FakeReply::json(200, core::Json::array())});
      github.on("POST", issue + "/assignees", {FakeReply::json(201, {{"number", 1}})});
    }
    github.on("GET", "/user", {FakeReply::json(200, {{"login", "rirorer-bot"}})});
  }
  static std::string github_url(const std::string& name) {
    return "https://github.com/team/" + name + "/pull/" + (name == "api" ? "41" : "42");
  }
  // May be called again for the same repository: the later reply then takes the place of the one
  // from the constructor.
  void opens(const std::string& name, FakeReply reply) {
    github.on("POST", "/repos/team/" + name + "/pulls", [this, name, reply](const rirorer::testing::RecordedRequest&) {
      // Looks at the origin at the moment the request arrives. `git branch --list` prints nothing
      // for a missing branch, so opening before pushing would record an empty string instead of
      // the name.
      pushed_when_opened.push_back(
          projects.git.git(projects.origin(name).substr(7), {"branch", "--list", "fix-1"}).empty() ? "" : name);
      return reply;
    });
  }
  // Lists the requests of one method as path, space and body, for example
  // `/repos/team/api/issues/41/labels {"labels":["done"]}`; without a body the path stands alone.
  std::vector<std::string> seen(const std::string& method) const {
    std::vector<std::string> out;
    for (const auto& request : github.requests())
      if (request.method == method) out.push_back(request.path + (request.body.empty() ? "" : " " + request.body));
    return out;
  }
  GitPRState state() const {
    GitPRState s = to_open({"team/api", "team/web"});
    auto task = std::make_shared<data::RirorerTask>();
    // `settings` starts out empty and has to be given a value before the label list can be reached
    // through it.
    task->settings.emplace();
    task->settings->pullRequestLabelsOnCompleted = std::vector<std::string>{"done"};
    s.rirorer_task = task;
    // The label setting is for completed work, so the state also says that the execution was
    // completed.
    s.rirorer_execution_result = state::RirorerExecutionResult::EXECUTION_COMPLETED;
    return s;
  }
};

TEST(CreatePullRequestNode, OnGithubPushesFirstThenOpensLabelsAndAssigns) {
  OnGithub world;
  LogCapture log(kCreatePullRequestLogger, logging::TRACE);
  const GitPRState update = CreatePullRequestNode(world.projects.manager()).invoke(world.state());
  EXPECT_TRUE(log.messages(logging::WARN_UI).empty());
  EXPECT_THAT(world.pushed_when_opened, ElementsAre("api", "web"));
  // The order is exact: a repository is opened, labelled and assigned before the next one begins.
  // Labels and assignees go through the issue paths, as GitHub treats a pull request as an issue.
  EXPECT_THAT(world.seen("POST"),
              ElementsAre(HasSubstr("/repos/team/api/pulls {\"title\":\"Retry login\""),
                          "/repos/team/api/issues/41/labels {\"labels\":[\"done\"]}",
                          "/repos/team/api/issues/41/assignees {\"assignees\":[\"rirorer-bot\"]}",
                          HasSubstr("/repos/team/web/pulls "), "/repos/team/web/issues/42/labels {\"labels\":[\"done\"]}",
                          "/repos/team/web/issues/42/assignees {\"assignees\":[\"rirorer-bot\"]}"));
  const RepoPullRequestState& api = update.repos_pull_request->at("team/api");
  EXPECT_EQ(api.pr_url(), OnGithub::github_url("api"));
  EXPECT_EQ(api.pr_title(), "Retry login");
  EXPECT_EQ(api.pr_number(), 41);
}

// Two troubles that must not stop the step, one in each repository: "team/api" has nothing to
// open, and "team/web" is opened but cannot be assigned.
TEST(CreatePullRequestNode, ABranchWithoutNewCommitsIsSkippedAndAFailedAssignmentOnlyWarns) {
  OnGithub world;
  world.opens("api", FakeGithub::error(422, "Validation Failed", {"No commits between main and fix-1"}));
  // Without an answer from `/user` there is no login to assign. The pull request exists by then,
  // so its number, 42, has to be kept all the same.
  world.github.on("GET", "/user", {FakeReply::json(500, {{"message", "down"}})});
  LogCapture log(kCreatePullRequestLogger, logging::TRACE);
  const GitPRState state = world.state();
  const GitPRState update = CreatePullRequestNode(world.projects.manager()).invoke(state);
  // A skipped repository keeps its entry unchanged, push mark included.
  EXPECT_EQ(update.repos_pull_request->at("team/api"), state.repos_pull_request->at("team/api"));
  EXPECT_EQ(update.repos_pull_request->at("team/web").pr_number(), 42);
  const std::vector<std::string> warnings = log.messages(logging::WARN_UI);
  // Asserted because the two entries are read by index next.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "Skipping PR for team/api: branch has no commits ahead of base");
  EXPECT_THAT(warnings[1], HasSubstr("Failed to assign PR #42 to user: "));
  EXPECT_EQ(log.messages(logging::DEBUG_UI).back(), "Pull requests created: ['" + OnGithub::github_url("web") + "']");
}

// A hosting client that notes whether git was routed into the container
// while the pull request was opened.
struct PhaseWatchingApi : rirorer::testing::RecordingGitApiService {
  // Has to be set before a pull request is opened, since calling an empty `std::function` throws.
  std::function<bool()> routed;
  std::vector<bool> routed_at_open;
  std::optional<std::string> create_pull_request(const std::string& repo_name, const std::string& source_branch,
                                                 const std::string& target_branch, const std::string& title,
                                                 const std::string& body) override {
    // Noted before the base class is called, so the sample is there even in the rows where that
    // call fails.
    routed_at_open.push_back(routed());
    return RecordingGitApiService::create_pull_request(repo_name, source_branch, target_branch, title, body);
  }
};

struct PhaseCase {
  std::string name;
  std::optional<std::string> failure;  // of the hosting call
  // Not every failure raises: the hosting service's answer that there are no commits between the
  // branches counts as a skip.
  bool raises;
};
void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name; }

class CreatePullRequestCommitPhase : public ::testing::TestWithParam<PhaseCase> {};

// The hosting call has to happen while git is routed into the container, and the routing has to be
// undone however that call ends, also when the node throws.
TEST_P(CreatePullRequestCommitPhase, IsEnteredBeforeTheCallAndLeftAfterIt) {
  const PhaseCase& c = GetParam();
  customer_project_manager::testing::ProjectParts parts;
  auto api = std::make_shared<PhaseWatchingApi>();
  // Reads the switch at the time of the call, through a reference to `parts`, which outlives the
  // node within this test.
  api->routed = [&parts] { return parts.switchable->is_container_git(); };
  if (c.failure) api->failures["create_pull_request"] = *c.failure;
  parts.api = api;
  auto project = parts.project("team/api");
  auto manager = std::make_shared<customer_project_manager::CustomerProjectsManager>(parts.dir.str(),
                                                                                      std::vector{project}, project);
  CreatePullRequestNode node(manager);
  if (c.raises) {
    EXPECT_THROW(node.invoke(to_open({"team/api"})), std::runtime_error);
  } else {
    node.invoke(to_open({"team/api"}));
  }
  // One element, so the hosting service was asked exactly once, and git was routed into the
  // container at that moment.
  EXPECT_THAT(api->routed_at_open, ElementsAre(true));
  EXPECT_FALSE(parts.switchable->is_container_git());
  // The last git call of all. It is expected in the raising row as well, so the reset cannot
  // depend on the pull request having been opened.
  EXPECT_EQ(parts.git->calls.back(), "reset_to_origin_main(" + project->repo()->repo_local_dir + ", origin, fix-1)")
      << "the host branch follows what the container pushed";
}

INSTANTIATE_TEST_SUITE_P(CreatePullRequestNode, CreatePullRequestCommitPhase,
                         ::testing::Values(PhaseCase{"Opened", std::nullopt, false},
                                           PhaseCase{"NoCommitsBetween", "422 No commits between main and fix-1", false},
                                           PhaseCase{"Refused", "502 Bad Gateway", true}),
                         [](const auto& info) { return info.param.name; });

TEST(CreatePullRequestNode, OnlyRepositoriesWithACommitAndABranchAreOpened) {
  customer_project_manager::testing::ProjectParts parts;
  auto project = parts.project("team/api");
  auto manager = std::make_shared<customer_project_manager::CustomerProjectsManager>(parts.dir.str(),
                                                                                      std::vector{project}, project);
  GitPRState state;
  // Each entry lacks something: "team/api" has a commit to push but an empty branch name,
  // "team/old" has a branch and an open pull request but no commit to push.
  state.repos_pull_request = state::RepoPullRequestDict{
      {"team/api", RepoPullRequestState({.branch_name = "", .has_commit_to_push = true})},
      {"team/old", RepoPullRequestState({.branch_name = "b", .pr_url = "https://github.com/team/old/pull/3"})}};
  LogCapture log(kCreatePullRequestLogger, logging::TRACE);
  const GitPRState update = CreatePullRequestNode(manager).invoke(state);
  EXPECT_EQ(update.repos_pull_request, state.repos_pull_request);
  EXPECT_TRUE(parts.api->calls.empty());
  // The first line picks by the push mark alone, so "team/api" is named although its empty branch
  // name stops it later. The last line lists every URL in the result, including the one "team/old"
  // came in with.
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              ElementsAre("Creating PRs for repositories: ['team/api']",
                          "Pull requests created: ['https://github.com/team/old/pull/3']"));

  // With no entry marked for push, the dict still comes back as it was rather than empty or unset.
  state.repos_pull_request = state::RepoPullRequestDict{{"team/old", RepoPullRequestState()}};
  EXPECT_EQ(CreatePullRequestNode(manager).invoke(state).repos_pull_request, state.repos_pull_request);
}

}  // namespace
}  // namespace rirorer::workflow::builder
