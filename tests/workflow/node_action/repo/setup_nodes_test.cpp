// The set-up nodes of a first run over real repositories with local bare
// origins: the per-repository state, the clone, the work branch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/graph/state.hpp"
#include "support/process/process.hpp"
#include "testing/log_capture.hpp"
#include "workflow/middleware/execution_exceptions.hpp"
#include "workflow/node_action/fix_issue/start_git_bisect_node.hpp"
#include "testing/workflow/customer_project_manager/real_projects.hpp"
#include "workflow/node_action/repo/clone_repository_node.hpp"
#include "workflow/node_action/repo/create_branch_node.hpp"
#include "workflow/node_action/repo/init_repos_state_node.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/state/failure_markers.hpp"

namespace rirorer::workflow::node_action {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using rirorer::testing::LogCapture;
using testing::RealProjects;
using Keys = std::vector<std::string>;

std::shared_ptr<WorkflowConfig> clone_config(bool clone_repository) {
  auto config = std::make_shared<WorkflowConfig>();
  config->clone_repository = clone_repository;
  return config;
}

// Puts the work folder and the log folder side by side under the fixture's own directory, so the
// log does not land inside the work folder.
std::shared_ptr<const PathManager> path_manager(const RealProjects& projects) {
  return std::make_shared<const PathManager>((projects.git.dir().path() / "work").string(),
                                             (projects.git.dir().path() / "logs" / "run.log").string());
}

// A node returns just the keys it changes. The tests merge each update by hand before the next
// node runs, or that node would not see it.
FixTaskState apply(const FixTaskState& state, const FixTaskState& update) {
  return state::merge_fix_issue_state(state, update);
}

TEST(SetupNodes, FirstRunClonesBothRepositoriesAndChecksOutOneWorkBranchFromTheFetchedMain) {
  RealProjects projects;
  projects.add("api", /*cloned=*/false);
  projects.add("web", /*cloned=*/false);
  // With this false, the clone node is expected to report that changes are not allowed, as checked
  // below. The next test leaves the setting alone and gets true.
  projects.runner_factory->pelverin_created = false;
  const auto manager = projects.manager();
  LogCapture log("rirorer.workflow.node_action");

  FixTaskState state;
  state.issue_id = "T42";
  const FixTaskState initialized = InitReposStateNode(manager, path_manager(projects)).invoke(state);
  EXPECT_EQ(graph::keys_present(initialized), Keys{"repos_pull_request"});
  // The capture covers the whole node_action logger, so just the last message is compared.
  EXPECT_EQ(log.messages(logging::DEBUG_UI).back(),
            "Initialized repos_pull_request state with 2 repositories: ['api', 'web']");
  state = apply(state, initialized);
  // Returning the dictionary again would let the merge put fresh entries over branch names and
  // pull request numbers already recorded.
  EXPECT_EQ(graph::keys_present(InitReposStateNode(manager, path_manager(projects)).invoke(state)), Keys{})
      << "a state that has its repositories keeps them";

  const FixTaskState cloned = CloneRepositoryNode(manager, clone_config(true)).invoke(state);
  EXPECT_EQ(graph::keys_present(cloned), Keys{"pelverin_changes_allowed"});
  EXPECT_EQ(cloned.pelverin_changes_allowed, false);
  state = apply(state, cloned);

  // Main moves on the origins after the clone; the work branch starts from there.
  projects.push_to_origin("api", "main", "api.txt", "newer api\n");
  projects.push_to_origin("web", "main", "web.txt", "newer web\n");
  // The null first argument shows that this path gets by without it. The result is merged first,
  // so the branch node sees that no bisect is to be made.
  state = apply(state, StartGitBisectNode(nullptr, manager).invoke(state));
  EXPECT_EQ(state.perform_git_bisect, false);
  const FixTaskState branched = CreateBranchNode(manager).invoke(state);
  EXPECT_EQ(graph::keys_present(branched), Keys{"repos_pull_request"});

  const std::string branch = projects.in("api", {"branch", "--show-current"});
  // The name is built from the issue id and eight hex digits. It is read from api and then
  // required of web too, since one task uses one branch name everywhere.
  EXPECT_THAT(branch, MatchesRegex("fix-issue-T42-[0-9a-f]{8}"));
  for (const std::string name : {"api", "web"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(projects.in(name, {"branch", "--show-current"}), branch);
    // The origins moved after the clone, so this holds only if main was fetched again before the
    // branch was made.
    EXPECT_EQ(projects.in(name, {"rev-parse", "HEAD"}), projects.in(name, {"ls-remote", "origin", "main"}).substr(0, 40));
    EXPECT_EQ(branched.repos_pull_request->at(name).branch_name(), branch);
  }
  // Comes last because this call makes new branches in the clones, which would upset the checks
  // above.
  EXPECT_NE(CreateBranchNode(manager).invoke(state).repos_pull_request->at("api").branch_name(), branch)
      << "every call makes a new name";
}

TEST(SetupNodes, CloningSwitchedOffChangesNothingAndRunnersWorkFolderAllowsChanges) {
  RealProjects projects;
  projects.add("api");
  const auto manager = projects.manager();
  // Switched off, the node leaves pelverin_changes_allowed unset, which is different from setting
  // it to false.
  EXPECT_EQ(graph::keys_present(CloneRepositoryNode(manager, clone_config(false)).invoke(FixTaskState{})), Keys{});
  EXPECT_EQ(CloneRepositoryNode(manager, clone_config(true)).invoke(FixTaskState{}).pelverin_changes_allowed, true);
}

TEST(SetupNodes, AFailedCloneEndsTheTaskWithItsReason) {
  RealProjects projects;
  projects.add("api", /*cloned=*/false);
  std::filesystem::remove_all(projects.origin("api").substr(std::string("file://").size()));
  LogCapture log("rirorer.workflow.node_action.repo.clone_repository_node");
  // A try block instead of EXPECT_THROW, because the title and the reason are checked too. An
  // exception of another type leaves the test and fails it.
  try {
    CloneRepositoryNode(projects.manager(), clone_config(true)).invoke(FixTaskState{});
    FAIL() << "no exception";
  } catch (const middleware::SystemFailureException& failure) {
    EXPECT_EQ(failure.title(), "Clone Repository Failure");
    EXPECT_THAT(std::string(failure.reason()), StartsWith("Could not clone repositories: "));
    EXPECT_THAT(std::string(failure.reason()), HasSubstr("origin-api.git"));
    EXPECT_THAT(log.messages(logging::ERROR_UI), ElementsAre(std::string(failure.reason())));
  }
}

TEST(SetupNodes, CreateBranchEndsAnOpenBisectOnlyAfterTheBranchesAreMade) {
  RealProjects projects;
  projects.add("app");
  // Gives the history a second commit, so that HEAD~1 exists as the good end of the bisect.
  projects.push_to_origin("app", "main", "a.txt", "one\n");
  projects.in("app", {"pull", "origin", "main"});
  const std::string head = projects.in("app", {"rev-parse", "HEAD"});
  // git takes the bad commit first and the good one after it. The bisect starts from main, which
  // is where ending it will return.
  projects.in("app", {"bisect", "start", "HEAD", "HEAD~1"});
  FixTaskState state;
  state.issue_id = "T7";
  state.repos_pull_request = state::RepoPullRequestDict{
      {"app", data::RepoPullRequestState({.pr_number = 3})}};

  // Ending the bisect comes after the branches are made, so the folder finishes on main and not on
  // the new branch, unlike in the first test. The branch is therefore looked up by name below.
  const FixTaskState update = CreateBranchNode(projects.manager()).invoke(state);

  const std::string branch = *update.repos_pull_request->at("app").branch_name();
  EXPECT_EQ(update.repos_pull_request->at("app").pr_number(), 3) << "only the branch name changes";
  EXPECT_EQ(projects.in("app", {"rev-parse", branch}), head) << "made from the fetched main";
  // Ending the bisect returns git to the branch the bisect began on.
  EXPECT_EQ(projects.in("app", {"branch", "--show-current"}), "main");
  // git keeps this file for as long as a bisect is open.
  EXPECT_FALSE(std::filesystem::exists(projects.dir("app") + "/.git/BISECT_START"));
}

// The operator's uncommitted work is named before the checkout: a checkout
// that the work is in the way of fails, and the operator has been told.
TEST(SetupNodes, TheOperatorsUncommittedWorkIsNamedBeforeACheckoutThatItsInTheWayOf) {
  RealProjects projects;
  // Marks the folders as the operator's own, the case in which the warning below is expected.
  projects.owner = customer_project_manager::FolderOwner::Operator;
  projects.add("app");
  projects.push_to_origin("app", "main", "a.txt", "one\n");
  projects.in("app", {"pull", "-q", "origin", "main"});
  // The origin now has "two" where the clone has "one" under an uncommitted edit. Checking out the
  // fetched main would have to replace a.txt, and git refuses to overwrite the edit.
  projects.push_to_origin("app", "main", "a.txt", "two\n");
  projects.write("app", "a.txt", "the operator's line\n");
  FixTaskState state;
  state.issue_id = "T8";
  state.repos_pull_request = state::RepoPullRequestDict{{"app", data::RepoPullRequestState({.pr_number = 3})}};
  // The warning comes from the project's logger, not from the node's.
  LogCapture log("rirorer.workflow.customer_project_manager.customer_project");

  EXPECT_ANY_THROW(CreateBranchNode(projects.manager()).invoke(state));

  EXPECT_THAT(log.messages(logging::WARN_UI),
              ElementsAre(StartsWith(projects.dir("app") + " holds uncommitted changes or untracked files, which "
                                                           "this task's commit will carry: ['a.txt']")));
  // The failed checkout must leave the operator's edit as it was.
  EXPECT_EQ(projects.read("app", "a.txt"), "the operator's line\n");
}

// A folder of the operator's whose HEAD is detached: the task leaves it on
// its branch, and the warning names the commit with the command that goes
// back there, which does, run as written.
TEST(SetupNodes, TheOperatorsDetachedHeadIsNamedWithTheCommandThatGoesBack) {
  RealProjects projects;
  projects.owner = customer_project_manager::FolderOwner::Operator;
  projects.add("app");
  projects.push_to_origin("app", "main", "a.txt", "one\n");
  projects.in("app", {"pull", "-q", "origin", "main"});
  // The parent of main's tip, so that it differs from the commit the work branch starts at. Going
  // back to it can then be told apart from staying on the branch.
  const std::string commit = projects.in("app", {"rev-parse", "HEAD~1"});
  projects.in("app", {"checkout", "-q", "--detach", commit});
  FixTaskState state;
  state.issue_id = "T9";
  state.repos_pull_request = state::RepoPullRequestDict{{"app", data::RepoPullRequestState({.pr_number = 3})}};
  LogCapture log("rirorer.workflow.customer_project_manager.customer_project");

  const FixTaskState update = CreateBranchNode(projects.manager()).invoke(state);

  const std::string branch = *update.repos_pull_request->at("app").branch_name();
  EXPECT_EQ(projects.in("app", {"branch", "--show-current"}), branch);
  // Built word for word as the warning must print it. The -C option names the folder, so the
  // command works from any directory.
  const std::string command = "git -C " + projects.dir("app") + " checkout --detach " + commit;
  EXPECT_THAT(log.messages(logging::WARN_UI),
              ElementsAre(projects.dir("app") + " had HEAD detached at " + commit +
                          ", and the task leaves it on its branch " + branch + ": `" + command + "` goes back there"));
  // Goes through a shell, as it would when pasted into a terminal.
  const process::RunResult back = process::run({.argv = {"/bin/sh", "-c", command}}, std::chrono::seconds(60));
  EXPECT_TRUE(back.status.ok()) << back.stderr_text;
  EXPECT_EQ(projects.in("app", {"rev-parse", "HEAD"}), commit);
  // With HEAD detached, --show-current prints nothing.
  EXPECT_EQ(projects.in("app", {"branch", "--show-current"}), "");
}

}  // namespace
}  // namespace rirorer::workflow::node_action
