// A follow-up's checkout of its pull requests' head branches over real
// repositories, with the pull requests read from a loopback GitHub.
#include "workflow/node_action/repo/checkout_pr_branch_node.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "services/git/hosting/github/github_api_service.hpp"
#include "support/core/json_value.hpp"
#include "support/http/curl_http_client.hpp"
#include "support/core/pytext.hpp"
#include "testing/fake_github.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/log_capture.hpp"
#include "workflow/middleware/execution_exceptions.hpp"
#include "workflow/middleware/with_error_detection.hpp"
#include "testing/workflow/customer_project_manager/real_projects.hpp"
#include "workflow/state/failure_markers.hpp"

namespace rirorer::workflow::node_action {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using rirorer::testing::FakeGithub;
using rirorer::testing::FakeReply;
using rirorer::testing::FakeRirorerAgent;
using rirorer::testing::LogCapture;
using testing::RealProjects;

// Two repositories, team/api and team/web, whose pull requests 7 and 8 come
// from the feature branch; each has its feature branch checked out locally
// at the commit the origin had.
class FollowUp : public ::testing::Test {
 protected:
  // Leaves both repositories with feature checked out and its one commit on the origin too, so a
  // test starts with nothing to push and nothing to fetch. The owner is the one thing that derived
  // fixtures change.
  explicit FollowUp(customer_project_manager::FolderOwner owner = customer_project_manager::FolderOwner::Worker) {
    projects.owner = owner;
    for (const auto& [name, pr] : std::vector<std::pair<std::string, int>>{{"api", 7}, {"web", 8}}) {
      projects.add("team/" + name, true, hosting);
      projects.write(name, "shared.txt", "base\n");
      // The untracked shared.txt follows the switch to the new branch, so its commit lands on
      // feature and local main stays without it. The tests that later force the origin back to
      // main count on that difference.
      projects.in(name, {"checkout", "-b", "feature"});
      projects.in(name, {"add", "shared.txt"});
      projects.in(name, {"commit", "-m", "feature base"});
      projects.in(name, {"push", "origin", "feature"});
      pull_request("team/" + name, pr, "feature");
    }
  }
  // Scripts the three answers GitHub gives for one pull request: the request itself, an empty list
  // of commits and one changed file. Without a head the JSON holds "head": null. The fixture calls
  // it for 7 and 8, and a test may call it again for the same number to change the answer.
  void pull_request(const std::string& repo, int number, std::optional<std::string> head) {
    const std::string path = "/repos/" + repo + "/pulls/" + std::to_string(number);
    github.repository(repo, number);
    github.on("GET", path,
              {FakeReply::json(200, {{"number", number},
                                     {"title", "Fix"},
                                     {"body", nullptr},
                                     {"head", head ? core::Json{{"ref", *head}} : nullptr}})});
    github.pages(path + "/commits", {core::Json::array()});
    github.pages(path + "/files", {core::Json::array({{{"filename", "shared.txt"}}})});
  }
  // Builds the state a follow-up starts from: pull request numbers with no branch name or pull
  // request data yet, which the node has to fill in. An entry with nullopt stands for a repository
  // without a pull request.
  static FixTaskState numbered(std::vector<std::pair<std::string, std::optional<std::int64_t>>> entries) {
    FixTaskState state;
    // The dictionary is an optional member that starts out unset, so it must exist before the loop
    // can store entries in it.
    state.repos_pull_request.emplace();
    for (const auto& [name, number] : entries)
      state.repos_pull_request->set(name, data::RepoPullRequestState({.pr_number = number}));
    return state;
  }

  // Declared before the hosting service, whose initialiser asks it for base_url(). Members are
  // built in the order of declaration and destroyed in reverse, so the loopback server also
  // outlives its client.
  FakeGithub github;
  std::shared_ptr<services::git::GitApiService> hosting =
      std::make_shared<services::git::GithubApiService>("ghp-test-token", services::git::GithubApiServiceOptions{
                                                                              .http_client = std::make_shared<http::CurlHttpClient>(),
                                                                              .base_url = github.base_url()});
  RealProjects projects;
};

// The local branch and the origin's branch each gain one commit after "feature base", which forces
// a rebase instead of a plain reset.
TEST_F(FollowUp, UnpushedCommitsAreRebasedOntoTheMovedBranchWithTheAgentFixingTheConflict) {
  projects.write("api", "shared.txt", "local iteration\n");
  projects.in("api", {"commit", "-am", "unpushed iteration"});
  // Both commits change the same "base" line of shared.txt, so replaying the local one onto this
  // one cannot succeed without the agent.
  projects.push_to_origin("api", "feature", "shared.txt", "reviewer change\n");
  // This file is never added or committed. It has to come through the rebase unchanged, and the
  // empty stash list checked below shows that nothing set aside for the rebase is left behind.
  projects.write("api", "notes.txt", "uncommitted notes\n");
  auto agent = std::make_shared<FakeRirorerAgent>();
  const std::string api_dir = projects.dir("api");
  // Plays the agent's part in the conflict: it writes the merged file without conflict markers and
  // runs no git command, so staging the file and continuing the rebase is left to the code under
  // test. The folder is captured by value, as the callback runs later, inside invoke().
  agent->on_run = [api_dir](const data::Prompt& prompt) {
    EXPECT_THAT(prompt.content, HasSubstr("Rebase onto origin/feature"));
    std::ofstream(api_dir + "/shared.txt") << "reviewer change\nlocal iteration\n";
  };
  LogCapture log("rirorer.workflow.node_action.repo.checkout_pr_branch_node");

  const FixTaskState update = CheckoutPrBranch(projects.manager(), agent).invoke(numbered({{"api", 7}}));

  // One local commit is replayed and it conflicts once, so one agent run is enough.
  EXPECT_EQ(agent->calls.size(), 1u);
  EXPECT_EQ(projects.in("api", {"branch", "--show-current"}), "feature");
  // The origin's branch is now "feature base", "reviewer change". With the local commit replayed
  // on top, HEAD is "unpushed iteration" and HEAD~1 must be the reviewer's commit.
  EXPECT_EQ(projects.in("api", {"rev-parse", "HEAD~1"}), projects.in("api", {"rev-parse", "origin/feature"}));
  EXPECT_EQ(projects.read("api", "shared.txt"), "reviewer change\nlocal iteration\n");
  EXPECT_EQ(projects.read("api", "notes.txt"), "uncommitted notes\n");
  EXPECT_EQ(projects.in("api", {"stash", "list"}), "");
  const data::RepoPullRequestState& entry = update.repos_pull_request->at("api");
  EXPECT_EQ(entry.branch_name(), "feature");
  ASSERT_TRUE(entry.pull_request_data());
  // The list comes from the scripted files page, which shows that the node reads the pull
  // request's details and not just its branch.
  EXPECT_EQ(entry.pull_request_data()->changed_files, std::vector<std::string>{"shared.txt"});
  EXPECT_THAT(log.messages(logging::DEBUG_UI), Contains("Checked out branches: ['feature']"));
}

// Runs the two outcomes side by side: api follows the origin, while web cannot fetch and keeps its
// commit. The failure in web must neither end the task nor keep web out of the update.
TEST_F(FollowUp, WithoutUnpushedCommitsTheBranchIsResetAndAFailingResetOnlyWarned) {
  projects.push_to_origin("api", "feature", "shared.txt", "reviewer change\n");
  // web can no longer reach its origin: the reset's fetch fails.
  projects.in("web", {"remote", "set-url", "origin", projects.origin("web") + "-gone"});
  // Noted before the run, as the failed reset must leave web on exactly this commit.
  const std::string web_head = projects.in("web", {"rev-parse", "HEAD"});
  // Moves api off the feature branch, so the node has to switch branches as well as reset.
  projects.in("api", {"checkout", "main"});
  LogCapture log("rirorer.workflow.node_action.repo.checkout_pr_branch_node");
  // docs has no pull request number, so it checks that such an entry is passed over as long as
  // another entry has one.
  FixTaskState state = numbered({{"docs", std::nullopt}, {"api", 7}, {"web", 8}});

  const FixTaskState update = CheckoutPrBranch(projects.manager(), std::make_shared<FakeRirorerAgent>()).invoke(state);

  EXPECT_EQ(projects.in("api", {"branch", "--show-current"}), "feature");
  EXPECT_EQ(projects.read("api", "shared.txt"), "reviewer change\n");
  EXPECT_EQ(projects.in("web", {"rev-parse", "HEAD"}), web_head);
  // The single warning belongs to web; the reset of api succeeds without one.
  ASSERT_EQ(log.messages(logging::WARN_UI).size(), 1u);
  EXPECT_THAT(log.messages(logging::WARN_UI)[0], StartsWith("Failed to reset branch feature to origin/feature: "));
  // The update carries all three entries in their incoming order, including docs, which was not
  // checked out.
  EXPECT_EQ(update.repos_pull_request->names(), (std::vector<std::string>{"docs", "api", "web"}));
  EXPECT_EQ(update.repos_pull_request->at("docs"), state.repos_pull_request->at("docs"));
  EXPECT_EQ(update.repos_pull_request->at("web").branch_name(), "feature");
  // The list has one name per repository checked out, so the same branch name appears twice, and
  // docs adds nothing.
  EXPECT_THAT(log.messages(logging::DEBUG_UI), Contains("Checked out branches: ['feature', 'feature']"));
}

TEST_F(FollowUp, APullRequestWithoutHeadBranchIsRefusedByGitAndEndsTheTask) {
  // Answers for pull request 7 again, this time with a null head, so the node has no branch name
  // to hand to git.
  pull_request("team/api", 7, std::nullopt);
  try {
    // No agent is passed, because the task ends before a rebase could need one.
    CheckoutPrBranch(projects.manager()).invoke(numbered({{"api", 7}}));
    FAIL() << "no exception";
  } catch (const middleware::SystemFailureException& failure) {
    EXPECT_EQ(failure.title(), "Checkout PR Branch Failure");
    EXPECT_THAT(std::string(failure.reason()), StartsWith("Technical failure while checking out PR branches: "));
  }
  // The refused checkout leaves api on the branch the fixture had checked out.
  EXPECT_EQ(projects.in("api", {"branch", "--show-current"}), "feature");
}

// A commit of the worker's on api's feature branch, then a later one it
// never pushed (later.txt); the origin's branch then forced back to main by
// someone else. Only what the worker's own record shows pushed and the
// fetched origin/feature lacks is left out of the replay.
//
//   row                                   the worker's commit           afterwards
//   pushed by the service                 kept under its reference,     HEAD: the later commit on
//                                           named by the warning          origin/feature, nothing of it
//   its push refused (the branch had      never recorded as pushed      HEAD: the branch's commits
//     moved), so never pushed                                             replayed onto origin/feature,
//                                                                         no warning
struct DroppedCase {
  // Also used as the test's name suffix, so it may hold letters, digits and underscores but no
  // spaces.
  std::string name;
  bool push_refused;
};
// Lets gtest show the row's name in its messages where it would otherwise print the bytes of the
// struct.
void PrintTo(const DroppedCase& c, std::ostream* os) { *os << c.name; }

class DroppedPush : public FollowUp, public ::testing::WithParamInterface<DroppedCase> {};

// Call the commits F ("feature base"), W (the worker's) and L (the later one), and main M. If W
// was pushed, the replay starts after it and gives M, L. If the push was refused, the whole branch
// is replayed and gives M, F, W, L. The two expected distances from HEAD to origin/feature, one
// and three, follow from this.
TEST_P(DroppedPush, OnlyWhatTheHostHadAndLostIsLeftOutOfTheReplay) {
  const auto manager = projects.manager();
  const auto repo = manager->get_repo("api");
  repo->has_local_commits_ahead_of_remote_branch("feature");  // the service's fetch
  // Puts a commit on the origin that the local branch lacks. The worker's push is then no
  // fast-forward, and git refuses it.
  if (GetParam().push_refused) projects.push_to_origin("api", "feature", "review.txt", "a reviewer's note\n");
  projects.write("api", "worker.txt", "the worker's change\n");
  projects.in("api", {"add", "worker.txt"});
  projects.in("api", {"commit", "-m", "worker's change"});
  // Taken while W is still HEAD. The full hash is needed later for the kept reference, and its
  // first seven characters for the warning and the recovered branch.
  const std::string workers = projects.in("api", {"rev-parse", "HEAD"});
  if (GetParam().push_refused)
    EXPECT_ANY_THROW(repo->push_branch("feature"));
  else
    repo->push_branch("feature");
  projects.write("api", "later.txt", "never pushed\n");
  projects.in("api", {"add", "later.txt"});
  projects.in("api", {"commit", "-m", "later iteration"});
  // Overwrites the origin's feature with local main, so the host loses "feature base" and whatever
  // followed it. L is committed before this and stays local in both rows.
  projects.in("api", {"push", "-q", "-f", "origin", "main:feature"});
  LogCapture log("rirorer.workflow.node_action.repo.checkout_pr_branch_node");

  CheckoutPrBranch(manager, std::make_shared<FakeRirorerAgent>()).invoke(numbered({{"api", 7}}));

  // The reference name holds the branch and the full hash, so it can be worked out here without
  // reading the warning.
  const std::string kept = "refs/rirorer/dropped/feature/" + workers;
  EXPECT_EQ(projects.read("api", "later.txt"), "never pushed\n");
  if (GetParam().push_refused) {
    // The branch's first commit, the worker's and the later one.
    EXPECT_EQ(projects.in("api", {"rev-parse", "HEAD~3"}), projects.in("api", {"rev-parse", "origin/feature"}));
    EXPECT_EQ(projects.read("api", "worker.txt"), "the worker's change\n");
    // Nothing the worker had pushed was lost in this row, so there is nothing to name or to
    // recover.
    EXPECT_TRUE(log.messages(logging::WARN_UI).empty()) << ::testing::PrintToString(log.messages(logging::WARN_UI));
    return;
  }
  // HEAD~1 being origin/feature means that L alone was replayed: F went with W, as it lies before
  // it on the branch.
  EXPECT_EQ(projects.in("api", {"rev-parse", "HEAD~1"}), projects.in("api", {"rev-parse", "origin/feature"}));
  EXPECT_EQ(projects.in("api", {"log", "-1", "--format=%s", "HEAD"}), "later iteration");
  // ls-files lists what git tracks, so this shows that W's change is gone from the branch and not
  // merely from the log.
  EXPECT_THAT(projects.in("api", {"ls-files"}), ::testing::Not(HasSubstr("worker.txt")));
  EXPECT_EQ(projects.in("api", {"rev-parse", kept}), workers);
  ASSERT_EQ(log.messages(logging::WARN_UI).size(), 1u);
  const std::string warning = log.messages(logging::WARN_UI)[0];
  EXPECT_THAT(warning, StartsWith("Commit " + workers.substr(0, 7) + " of api, which this worker pushed to feature, "
                                  "is no longer on the host's feature"));
  // The warning's command, run as written.
  const std::string command = warning.substr(warning.find("to get it back: ") + 16);
  // The command is whatever follows the 16 characters of "to get it back: ", up to the end of the
  // warning, so no text may come after it. It runs in the test's own working directory and must
  // therefore find the api repository by itself.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  // The command makes a branch named after the seven-character short hash, and it must point at
  // the very commit the worker made, not at a copy.
  EXPECT_EQ(projects.in("api", {"rev-parse", "recovered-" + workers.substr(0, 7)}), workers);
}

INSTANTIATE_TEST_SUITE_P(Rows, DroppedPush,
                         ::testing::Values(DroppedCase{"APushedCommitIsKeptAndNotReplayed", false},
                                           DroppedCase{"ARefusedPushKeepsTheReplay", true}),
                         [](const auto& info) { return info.param.name; });

// The same repositories as the operator's checkouts: what the operator left
// uncommitted since the last run is recorded and named before the checkout,
// and the entry brings it back after a rollback's reset.
class OperatorsFollowUp : public FollowUp {
 protected:
  OperatorsFollowUp() : FollowUp(customer_project_manager::FolderOwner::Operator) {}
};

// One change is staged and one is not, so the test can tell whether the recorded entry keeps the
// two apart. web stays clean as the counterexample.
TEST_F(OperatorsFollowUp, TheOperatorsWorkIsRecordedAndNamedBeforeTheCheckout) {
  projects.write("api", "shared.txt", "the operator's unstaged edit\n");
  projects.write("api", "plan.md", "the operator's staged new file\n");
  projects.in("api", {"add", "plan.md"});
  // The porcelain status shows the staged and the unstaged state of a file in separate columns, so
  // comparing this text later checks the index as well as the working tree.
  const std::string status_before = projects.in("api", {"status", "--porcelain"});
  LogCapture log("rirorer.workflow.customer_project_manager.customer_project");

  CheckoutPrBranch(projects.manager(), std::make_shared<FakeRirorerAgent>()).invoke(numbered({{"api", 7}, {"web", 8}}));

  const std::vector<std::string> warnings = log.messages(logging::WARN_UI);
  // Two repositories are checked out but one warning is expected, since web holds nothing
  // uncommitted.
  ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
  EXPECT_THAT(warnings[0], StartsWith(projects.dir("api") + " holds uncommitted changes or untracked files, which "
                                                            "this task's commit will carry: ['plan.md', 'shared.txt']"));
  // With a single entry in the list the output is just its hash. The warning names the hash rather
  // than a position such as stash@{0}, which would shift when another entry is added.
  const std::string entry = projects.in("api", {"stash", "list", "--format=%H"});
  EXPECT_THAT(warnings[0], HasSubstr("stash apply --index " + entry + "` brings them back"));
  EXPECT_EQ(projects.in("api", {"stash", "list", "--format=%gs"}),
            "The operator's uncommitted work, recorded before the worker's task checked out feature");
  EXPECT_EQ(projects.in("web", {"stash", "list"}), "") << "a clean folder records nothing";
  // Recording must not take the work out of the folder: both files are still there, staged and
  // unstaged as before.
  EXPECT_EQ(projects.in("api", {"status", "--porcelain"}), status_before);
  // What a rollback does, then the warning's command.
  projects.in("api", {"reset", "-q", "--hard", "origin/feature"});
  // The hard reset has thrown away both changes. --index makes git restore the staged state along
  // with the contents, which the status comparison below needs.
  projects.in("api", {"stash", "apply", "-q", "--index", entry});
  EXPECT_EQ(projects.in("api", {"status", "--porcelain"}), status_before);
  EXPECT_EQ(projects.read("api", "shared.txt"), "the operator's unstaged edit\n");
}

// Unlike the refusal by git above, this failure does not reach the caller as an exception: the
// wrapper catches it and returns a state with the critical failure set, the step's name in
// brackets before the message.
TEST_F(FollowUp, NoPullRequestNumberIsAnOrdinaryNodeFailure) {
  auto node = std::make_shared<CheckoutPrBranch>(projects.manager());
  const auto wrapped = middleware::with_error_detection<FixTaskState>(node, "Checkout PR Branch");
  const FixTaskState result = wrapped(numbered({{"api", std::nullopt}}));
  EXPECT_EQ(state::get_critical_failure(result), "[Checkout PR Branch] No PR numbers found in state");
  // The numbers are checked first, so the run fails before a request goes out to GitHub.
  EXPECT_TRUE(github.requests().empty());
}

}  // namespace
}  // namespace rirorer::workflow::node_action
