/*
 * Exercises CustomerProject with a recording git service, runner factory and sleeper, and judges
 * it by the calls they recorded, the log lines and the error texts. The tests follow a project
 * from the lazy build of its runner through the set-up of its clone and the recording of
 * uncommitted work to start, restart, stop and diff. Much depends on who owns the folder: the
 * worker's own may be reset or cloned again, while the operator's is refused or recorded and left
 * as it is. Table rows each get a fresh ProjectParts, so calls don't leak between them; two tests
 * share one on purpose, to show what the process remembers of a folder.
 */
#include "workflow/customer_project_manager/customer_project.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>


#include "services/git/remote_url.hpp"
#include "services/plan_lint/plan_lint_service.hpp"
#include "testing/log_capture.hpp"
#include "testing/workflow/customer_project_manager/project_test_support.hpp"
#include "workflow/exit_request.hpp"

namespace rirorer::workflow::customer_project_manager {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using rirorer::testing::LogCapture;
using testing::ProjectParts;

constexpr const char* kCustomerProjectLogger = "rirorer.workflow.customer_project_manager.customer_project";

// The clone set-up's error text; "" when it succeeds.
std::string clone_set_up_error(CustomerProject& project) {
  // Turns the outcome into one string that a row can compare. What does not derive from
  // std::exception passes through to the test.
  try {
    project.setup_clone();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// ---- the lazy runner set-up ------------------------------------------------------------------

struct SetupTrigger {
  std::string name;
  // One way into the lazy set-up; the tests below must hold whichever of them comes first.
  std::function<void(CustomerProject&)> trigger;
};

void PrintTo(const SetupTrigger& row, std::ostream* os) { *os << row.name; }

class RunnerSetup : public ::testing::TestWithParam<SetupTrigger> {};

TEST_P(RunnerSetup, ANonRunnerProjectOnlySaysItSkips) {
  ProjectParts parts;
  auto project = parts.project("team/lib", /*is_runner=*/false);
  LogCapture log(kCustomerProjectLogger, logging::TRACE);
  GetParam().trigger(*project);
  // Read before the app() call further down, which is itself one of the triggers, so the log holds
  // only what the trigger under test caused.
  EXPECT_THAT(log.messages(logging::DEBUG_UI), ElementsAre("Not the runner app, skipping app setup."));
  EXPECT_THAT(parts.factory->calls, IsEmpty());
  EXPECT_EQ(project->app(), nullptr);
  EXPECT_EQ(project->entry_point(), std::nullopt);
  EXPECT_FALSE(project->has_start_errors());
}

TEST_P(RunnerSetup, TheRunnerProjectAsksItsFactoryOnce) {
  ProjectParts parts;
  auto project = parts.project();
  GetParam().trigger(*project);
  // With the app() call after it, the runner is asked for three times, or more where a trigger
  // asks more than once; still a single build is expected.
  GetParam().trigger(*project);
  (void)project->app();
  // Counts the builds alone, so any other call a trigger leaves in the factory's list does not
  // matter.
  EXPECT_EQ(std::count(parts.factory->calls.begin(), parts.factory->calls.end(), "build"), 1);
  EXPECT_EQ(project->app(), parts.factory->last);
  EXPECT_EQ(project->entry_point(), "http://localhost:3000");
}

// setup_clone stands among the triggers because a set-up that succeeds ends in building the
// runner, not only in a usable folder.
INSTANTIATE_TEST_SUITE_P(
    CustomerProject, RunnerSetup,
    ::testing::Values(SetupTrigger{"app", [](CustomerProject& p) { (void)p.app(); }},
                      SetupTrigger{"container_names", [](CustomerProject& p) { (void)p.container_names(); }},
                      SetupTrigger{"pelverin_created", [](CustomerProject& p) { (void)p.pelverin_created(); }},
                      SetupTrigger{"setup_clone", [](CustomerProject& p) { p.setup_clone(); }}),
    [](const auto& info) { return info.param.name; });

TEST(CustomerProject, ANewProjectHasBuiltNothing) {
  ProjectParts parts;
  auto project = parts.project();
  // Reading the entry point or the start errors does not build the runner: the factory's list is
  // still empty at the end of the test.
  EXPECT_EQ(project->entry_point(), std::nullopt);
  EXPECT_FALSE(project->has_start_errors());
  EXPECT_EQ(project->repo_name(), "team/app");
  EXPECT_EQ(project->formatted_repo_name(), "app");
  EXPECT_EQ(project->local_dir(), project->project_path());
  EXPECT_THAT(parts.factory->calls, IsEmpty());
}

TEST(CustomerProject, AFailedBuildIsTriedAgainAtTheNextRead) {
  ProjectParts parts;
  auto project = parts.project();
  // The failure is scripted for the first read only and lifted before the second, so a project
  // that remembered it would still fail there.
  parts.factory->fail_build = "no compose file";
  EXPECT_THROW((void)project->app(), std::runtime_error);
  parts.factory->fail_build.reset();
  EXPECT_NE(project->app(), nullptr);
  // The failed attempt is recorded as well, which makes two builds for one runner.
  EXPECT_THAT(parts.factory->calls, ElementsAre("build", "build"));
}

TEST(CustomerProject, RecreatingStopsTheRunnerAndBuildsANewOne) {
  ProjectParts parts;
  auto project = parts.project();
  (void)project->app();
  // Changed after the first build, so the new address at the end can only come from the second
  // one.
  parts.factory->entry_point = "http://localhost:4000";
  project->recreate_setup();
  // The old runner is stopped before its successor is built.
  EXPECT_THAT(parts.factory->calls, ElementsAre("build", "stop", "build"));
  EXPECT_EQ(project->app()->get_output(), "output of runner 2");
  EXPECT_EQ(project->entry_point(), "http://localhost:4000");
}

// A first commit only where the remote has no branch either. The folders
// here are the operator's: the worker's own are cloned again (through the
// real program, in the end-to-end tests).
struct CloneSetUpCase {
  const char* name;
  bool empty;
  bool remote_has_branches;
  const char* listing_failure;  // the remote cannot be asked (null: it can)
  // Whether list_uncommitted_paths and initialize_empty_repo are expected. Only one row sets it:
  // the clone is empty, and the remote can be asked and has no branch.
  bool first_commit;
  const char* error;  // after the folder; null: none
  // The folder's ".git" holds only objects, as a removal cut short leaves it.
  bool no_repository = false;
};

TEST(CustomerProject, CloneSetUpGivesOnlyAnEmptyRepositoryOfAnEmptyRemoteItsFirstCommit) {
  const CloneSetUpCase cases[] = {
      {"a clone with commits", false, true, nullptr, false, nullptr},
      {"an empty remote's clone", true, false, nullptr, true, nullptr},
      {"an unfinished clone", true, true, nullptr, false,
       " has no commit but its remote 'origin' has branches: an unfinished clone; remove it or fetch it"},
      {"a remote that cannot be asked", true, false, "fatal: repository not found", false,
       "fatal: repository not found"},
      {"a .git that is no repository", false, true, nullptr, false,
       " holds a .git that is no repository: an unfinished clone or removal; remove it", true},
  };
  for (const CloneSetUpCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectParts parts;
    auto project = parts.project();
    parts.git->bool_results["is_repo_empty"] = c.empty;
    parts.git->bool_results["remote_has_branches"] = c.remote_has_branches;
    // The scripted failure takes the place of the answer. The row's remote_has_branches is false
    // as well, so a set-up that took a failed listing for "no branches" would make a first commit
    // and fail the row.
    if (c.listing_failure) parts.git->failures["remote_has_branches"] = c.listing_failure;
    const std::string dir = project->local_dir();
    if (c.no_repository) {
      // Keeps the .git folder but takes away what makes it a repository, so a check for the
      // folder's mere existence would not be enough.
      std::filesystem::remove_all(std::filesystem::path(dir) / ".git");
      std::filesystem::create_directories(std::filesystem::path(dir) / ".git" / "objects" / "0c");
    }

    const std::string error = clone_set_up_error(*project);

    std::vector<std::string> expected;
    // The expected calls follow the order of the decisions. A .git that is no repository is
    // refused before the git service is asked anything; the remote is asked only about an empty
    // clone; only then comes the first commit. An empty remote's clone thus gives four calls:
    // is_repo_empty, remote_has_branches, list_uncommitted_paths without exclusions, and
    // initialize_empty_repo on main. A clone with commits gives just the first.
    if (!c.no_repository) expected.push_back("is_repo_empty(" + dir + ")");
    if (c.empty) expected.push_back("remote_has_branches(" + dir + ", origin)");
    if (c.first_commit) {
      expected.push_back("list_uncommitted_paths(" + dir + ", [])");
      expected.push_back("initialize_empty_repo(" + dir + ", main)");
    }
    EXPECT_EQ(parts.git->calls, expected);
    if (c.error) {
      // A refusal of the set-up's own begins with the folder, while the failure of the remote
      // listing arrives in git's words alone.
      EXPECT_EQ(error, (c.listing_failure ? "" : dir) + c.error);
      EXPECT_THAT(parts.factory->calls, IsEmpty());
      // A refused folder keeps its .git, whatever state it is in.
      EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(dir) / ".git"));
    } else {
      EXPECT_EQ(error, "");
      EXPECT_THAT(parts.factory->calls, ElementsAre("build"));
    }
  }
}

// A checkout that git did not finish (HEAD on a commit, no index, the
// index's lock left: what a `git clone` killed while it wrote the work tree
// leaves) is an unfinished clone: the worker's own folder is cloned again,
// the operator's is refused naming the folder and the sign, and left as it
// is. A lock beside the index is none: the operator's folder, a whole clone
// with the operator's own work in it, is refused naming the lock and git's
// advice; the worker's own is cloned again, warned of in the same words.
TEST(CustomerProject, CloneSetUpTakesACheckoutGitDidNotFinishForAnUnfinishedClone) {
  // Shared by an operator's row and a worker's row, which holds both to the same words. The
  // operator's refusal goes on with advice, the worker's warning with "; cloning it again".
  const std::string kLockBesideTheIndex =
      " holds .git/index.lock beside its index: a git ended there before it removed its lock, or one runs there now";
  struct Row {
    const char* name;
    FolderOwner owner;
    bool index_missing;
    // The two flags are independent. A missing index is a sign of an unfinished checkout with or
    // without the lock; the lock alone, beside an index, is described differently.
    bool lock_left;
    std::string said;  // after the folder: the refusal, or the warning before "; cloning it again"
  };
  const Row rows[] = {
      {"the operator's, killed during the checkout", FolderOwner::Operator, true, true,
       " holds a checkout that git did not finish (HEAD names a commit while .git/index is missing and "
       ".git/index.lock is left while no git of this worker runs there): an unfinished clone; remove it"},
      {"the operator's, its lock left beside the index", FolderOwner::Operator, false, true,
       kLockBesideTheIndex + "; once no git runs there, remove "},
      {"the operator's, its index missing", FolderOwner::Operator, true, false,
       " holds a checkout that git did not finish (HEAD names a commit while .git/index is missing): an "
       "unfinished clone; remove it"},
      {"the worker's own, killed during the checkout", FolderOwner::Worker, true, true,
       " holds a checkout that git did not finish (HEAD names a commit while .git/index is missing and "
       ".git/index.lock is left while no git of this worker runs there): an unfinished clone"},
      {"the worker's own, its lock left beside the index", FolderOwner::Worker, false, true, kLockBesideTheIndex},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ProjectParts parts;
    auto project = parts.project("team/app", true, true, row.owner);
    const std::filesystem::path dir = project->local_dir();
    std::ofstream(dir / "app.py") << "print(1)\n";
    ASSERT_TRUE(process::run({.argv = {"git", "-C", dir.string(), "add", "app.py"}}).ok());
    // A real commit is needed, since the signs looked for speak of a HEAD that names a commit. The
    // identity is passed with -c, so the test does not depend on the git configuration of the
    // machine.
    ASSERT_TRUE(process::run({.argv = {"git", "-C", dir.string(), "-c", "user.name=t", "-c", "user.email=t@t", "commit",
                                       "-q", "-m", "first"}})
                    .ok());
    // Written after the commit and not added, so it is untracked: no git object holds it, and a
    // folder cloned again would lose it for good.
    std::ofstream(dir / "NOTES.md") << "the operator's notes\n";
    // Git writes a new index into index.lock and renames it over the index when done. Taking the
    // index away and leaving the lock therefore gives the state of a git killed in between.
    if (row.index_missing) std::filesystem::remove(dir / ".git" / "index");
    if (row.lock_left) std::ofstream(dir / ".git" / "index.lock") << "";
    LogCapture log(kCustomerProjectLogger);

    const std::string error = clone_set_up_error(*project);

    if (row.owner == FolderOwner::Operator) {
      const std::string lock = (dir / ".git" / "index.lock").string();
      // The row of the lock beside the index ends in "remove ", and the lock's full path completes
      // it. The two rows without an index end in advice about the folder and get nothing appended.
      EXPECT_EQ(error, dir.string() + row.said + (row.index_missing ? "" : lock));
      // The refusal is reached without a call to the git service, so none of its operations can
      // have changed the operator's folder.
      EXPECT_THAT(parts.git->calls, IsEmpty());
      EXPECT_THAT(parts.factory->calls, IsEmpty());
      EXPECT_EQ(std::filesystem::exists(dir / ".git" / "index.lock"), row.lock_left);
      EXPECT_EQ(std::filesystem::exists(dir / ".git" / "index"), !row.index_missing);
      EXPECT_TRUE(std::filesystem::exists(dir / "NOTES.md"));
      continue;
    }
    EXPECT_EQ(error, "");
    // The new clone is made beside the folder, under a name built from the folder's: app gives
    // .app~cloning in the same parent. No reset_git_folder, abort or look follows, because a clone
    // just made has no leftovers of an earlier run.
    EXPECT_THAT(parts.git->calls,
                ElementsAre("clone_repository(" + (dir.parent_path() / ".app~cloning").string() + ", " +
                                parts.api->clone_url + ", main)",
                            "is_repo_empty(" + dir.string() + ")"));
    EXPECT_THAT(log.messages(logging::WARN_UI), ElementsAre(dir.string() + row.said + "; cloning it again"));
    EXPECT_FALSE(std::filesystem::exists(dir / ".git"));  // the old one went; the recording service clones nothing
    EXPECT_THAT(parts.factory->calls, ElementsAre("build"));
  }
}

// A folder of the worker's own that already held a clone is made what a
// fresh clone would be the first time this process works on it: its .git
// reset and each change named, an operation in progress aborted, what an
// interrupted run left set aside and named with the command that brings it
// back, moved submodules checked out, a set-aside that leaves files refused
// (naming another user's files and git's reason; again at the next task),
// then HEAD detached at the newest base, files in its way refused. An empty
// clone takes the empty-repository road alone after the reset; the
// operator's folders are not touched.
TEST(CustomerProject, CloneSetUpMakesAReusedCloneOfTheWorkersWhatAFreshCloneWouldBe) {
  struct Row {
    const char* name;
    FolderOwner owner = FolderOwner::Worker;
    bool empty = false;
    // What the fake reports as changed by the .git reset. The operator's row fills it too and
    // expects no warning, which shows that the reset is not run there.
    std::vector<std::string> git_folder_changes;
    std::vector<std::string> aborted;
    // One inner list for each look, in order. A row without any stands for a folder where nothing
    // is found, so neither the set-aside nor a second look is expected.
    std::vector<std::vector<std::string>> looks;  // what each look finds
    // The stash entry the set-aside reports. Without one the refusal leaves out "the rest is in
    // stash entry", as nothing was saved there.
    std::optional<std::string> entry;
    std::string stash_said;
    bool reports_of_another_user = false;  // <dir>/reports/ is "nobody"'s
    // The fake gives this list at both submodule steps, hence the two warnings of that row: one
    // for the commits of the last checkout, one for those of the base.
    std::vector<std::string> moved_submodules;
    std::optional<std::string> submodule_refusal;
    std::optional<std::string> checkout_conflict;
    // The calls after is_repo_empty; "<dir>" stands for the folder.
    std::vector<std::string> calls;
    // Substrings, one warning line each; "<dir>" and "<user>" (this
    // process's user) stand for themselves.
    std::vector<std::string> warnings;
    // Where it is set, the runner must not be built either.
    std::string refusal;  // a substring of the error after the folder; empty: none
  };
  // Passed to the looks and the set-aside of a clone that has commits. The look at an empty clone
  // passes no exclusions, which its row shows as [].
  const std::string kExcluded = "[.pelverin, pelverin]";
  const std::string kMessage = "Uncommitted work an interrupted run left, set aside before a new task";
  const std::string kAbort = "abort_operations_in_progress(<dir>)";
  const std::string kLook = "list_uncommitted_paths(<dir>, " + kExcluded + ")";
  const std::string kSetAside = "set_aside_changes(<dir>, " + kMessage + ", " + kExcluded + ")";
  const std::string kSubmodules = "check_out_moved_submodules(<dir>)";
  const std::string kDetach = "detach_at_base(<dir>, main)";
  // A clone without leftovers goes through abort, look, submodules, detach, submodules. If the
  // look finds something, the set-aside comes right after it and a second look follows the
  // submodules; whatever that one still finds refuses the task before detach_at_base. For example,
  // {app.py, vendored/} followed by {vendored/} refuses naming only vendored/, while {app.py,
  // notes_k1.txt} followed by an empty list goes on to the base. The submodules come twice because
  // the base may record other commits for them than the last checkout.
  const Row rows[] = {
      {.name = "a clean clone is only checked out at its base",
       .calls = {kAbort, kLook, kSubmodules, kDetach, kSubmodules}},
      {.name = "what the .git reset changed is named",
       .git_folder_changes = {"hook pre-push removed", "configuration key core.fsmonitor removed"},
       .calls = {kAbort, kLook, kSubmodules, kDetach, kSubmodules},
       .warnings = {"<dir>: an earlier run changed its .git, made again what a fresh clone's is: ['hook pre-push "
                    "removed', 'configuration key core.fsmonitor removed']"}},
      {.name = "what an interrupted run left is set aside and named with the command that brings it back",
       .looks = {{"app.py", "notes_k1.txt"}, {}},
       .entry = "5e7a51de",
       .calls = {kAbort, kLook, kSetAside, kSubmodules, kLook, kDetach, kSubmodules},
       .warnings = {"<dir>: an interrupted run left uncommitted changes or untracked files: ['app.py', "
                    "'notes_k1.txt']; set aside in stash entry 5e7a51de (\"" + kMessage +
                    "\"); run as the worker's user <user>, `git -C <dir> stash branch set-aside-5e7a51de 5e7a51de` "
                    "brings them back on a new branch at the commit they were made on, and the next task's set-up "
                    "sets aside whatever is left there"}},
      {.name = "an operation left in progress is aborted",
       .aborted = {"revert"},
       .calls = {kAbort, kLook, kSubmodules, kDetach, kSubmodules},
       .warnings = {": aborted the ['revert'] that an interrupted run left in progress"}},
      {.name = "moved submodules are checked out and named",
       .moved_submodules = {"vendor/inv-lib"},
       .calls = {kAbort, kLook, kSubmodules, kDetach, kSubmodules},
       .warnings = {"<dir>: checked out the submodules ['vendor/inv-lib'] at the commits its last checkout records",
                    "<dir>: checked out the submodules ['vendor/inv-lib'] at the commits the base records"}},
      {.name = "a submodule holding work of its own refuses the task naming it",
       .submodule_refusal = "the submodule 'vendor/inv-lib' holds changes of its own; `git -C x submodule update`",
       .calls = {kAbort, kLook, kSubmodules},
       .refusal = ": the submodule 'vendor/inv-lib' holds changes of its own; `git -C x submodule update`. Nothing "
                  "was checked out; every later task of team/app is refused here until that is done"},
      {.name = "files in the checkout's way refuse the task naming them",
       .checkout_conflict = "'main' cannot be checked out (1 conflict prevents checkout): files in the way: "
                            "['pelverin/docker-compose.yml']",
       .calls = {kAbort, kLook, kSubmodules, kDetach},
       .refusal = ": 'main' cannot be checked out (1 conflict prevents checkout): files in the way: "
                  "['pelverin/docker-compose.yml']. Nothing was checked out; every later task of team/app is "
                  "refused here until they are removed"},
      {.name = "a set-aside that leaves files refuses the task",
       .looks = {{"app.py", "vendored/"}, {"vendored/"}},
       .entry = "5e7a51de",
       .calls = {kAbort, kLook, kSetAside, kSubmodules, kLook},
       .warnings = {"set aside in stash entry 5e7a51de"},
       .refusal = ": an interrupted run left files that could not be set aside: ['vendored/']; the rest is in stash "
                  "entry 5e7a51de. Nothing was checked out; every later task of team/app is refused here until "
                  "they are removed"},
      {.name = "a set-aside that makes no entry and leaves files refuses the task",
       .looks = {{"vendored/"}, {"vendored/"}},
       .calls = {kAbort, kLook, kSetAside, kSubmodules, kLook},
       .refusal = ": an interrupted run left files that could not be set aside: ['vendored/']. Nothing was checked "
                  "out"},
      {.name = "files another user owns are refused naming the owner and git's reason",
       .looks = {{"app.py", "reports/"}, {"reports/"}},
       .entry = "5e7a51de",
       .stash_said = "warning: unable to unlink 'reports/run-k1.log': Permission denied",
       .reports_of_another_user = true,
       .calls = {kAbort, kLook, kSetAside, kSubmodules, kLook},
       .warnings = {"set aside in stash entry 5e7a51de"},
       .refusal = ": an interrupted run left files that could not be set aside: ['reports/']; not the worker's "
                  "user's (<user>), so only their owner (or root) can remove them: nobody owns ['reports/']; git "
                  "said: warning: unable to unlink 'reports/run-k1.log': Permission denied; the rest is in stash "
                  "entry 5e7a51de. Nothing was checked out"},
      {.name = "an empty clone takes the empty-repository road alone",
       .empty = true,
       .looks = {{"notes_k1.txt"}},
       .calls = {"remote_has_branches(<dir>, origin)", "list_uncommitted_paths(<dir>, [])",
                 "initialize_empty_repo(<dir>, main)"},
       .warnings = {" has no commit yet and holds files the worker did not write: ['notes_k1.txt']; its first "
                    "commit carries them"}},
      {.name = "the operator's folder is not touched",
       .owner = FolderOwner::Operator,
       .git_folder_changes = {"hook pre-push removed"},
       .looks = {{"app.py"}}},
  };
  // getpwuid returns null for a user id without an entry, as can happen in a container; the
  // expected name is then the number itself.
  const passwd* self = ::getpwuid(::geteuid());
  const std::string user = self ? self->pw_name : std::to_string(::geteuid());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ProjectParts parts;
    auto project = parts.project("team/app", true, true, row.owner);
    const std::string dir = project->local_dir();
    // Puts the folder and the user into a row's text. The search goes on behind the inserted
    // value, not at its start, so a value that contained its own mark could not make the loop
    // endless.
    const auto filled = [&](std::string text) {
      for (const auto& [mark, value] : {std::pair<std::string, std::string>{"<dir>", dir}, {"<user>", user}})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
          text.replace(at, mark.size(), value);
      return text;
    };
    parts.git->bool_results["is_repo_empty"] = row.empty;
    parts.git->git_folder_changes = row.git_folder_changes;
    parts.git->aborted_operations = row.aborted;
    parts.git->uncommitted_paths = row.looks;
    parts.git->stash_entry = row.entry;
    parts.git->stash_said = row.stash_said;
    parts.git->moved_submodules = row.moved_submodules;
    parts.git->submodule_refusal = row.submodule_refusal;
    parts.git->checkout_conflict = row.checkout_conflict;
    if (row.reports_of_another_user) {
      std::filesystem::create_directories(std::filesystem::path(dir) / "reports");
      // On Linux, giving a folder to another user takes root's rights. ASSERT leaves the whole
      // test, not just this row, so without them the later rows do not run either.
      ASSERT_EQ(::chown((dir + "/reports").c_str(), 65534, 65534), 0);
    }
    LogCapture log(kCustomerProjectLogger);

    const std::string error = clone_set_up_error(*project);

    std::vector<std::string> expected;
    // The reset is the first call and belongs to the worker's folders only, so even is_repo_empty
    // is asked of a .git already put right. It is given the remote's URL without credentials,
    // unlike clone_repository, which is given the clone URL as it stands.
    if (row.owner == FolderOwner::Worker)
      expected.push_back("reset_git_folder(" + dir + ", " + services::git::url_without_credentials(parts.api->clone_url) +
                         ", main)");
    expected.push_back("is_repo_empty(" + dir + ")");
    for (const std::string& call : row.calls) expected.push_back(filled(call));
    EXPECT_EQ(parts.git->calls, expected);
    const std::vector<std::string> warned = log.messages(logging::WARN_UI);
    // Catches a warning too many or too few. The check does not stop the test, so the loop below
    // is bounded by both lists.
    EXPECT_EQ(warned.size(), row.warnings.size()) << ::testing::PrintToString(warned);
    for (std::size_t i = 0; i < warned.size() && i < row.warnings.size(); ++i)
      EXPECT_THAT(warned[i], ::testing::HasSubstr(filled(row.warnings[i])));
    if (!row.refusal.empty()) {
      // Compared as a beginning, since some rows stop their text early, for instance at "Nothing
      // was checked out".
      EXPECT_THAT(error, ::testing::StartsWith(dir + filled(row.refusal)));
      EXPECT_THAT(parts.factory->calls, IsEmpty());
    } else {
      EXPECT_EQ(error, "");
    }
  }
}

// The record of a taken clone lasts as long as the process: a later task's
// project on the same folder keeps its tree (the follow-ups of a task, the
// same task run again after a later refusal); a refused set-aside is met
// again by the next task.
TEST(CustomerProject, AReusedCloneIsTakenOncePerProcessAndARefusalComesAgain) {
  ProjectParts parts;
  auto first = parts.project("team/app", true, true, FolderOwner::Worker);
  const std::string dir = first->local_dir();
  // Both looks find the same folder, so the set-aside has not cleared it and the set-up is
  // refused.
  parts.git->uncommitted_paths = {{"vendored/"}, {"vendored/"}};
  EXPECT_THROW(first->setup_clone(), std::exception);

  parts.git->calls.clear();
  parts.git->uncommitted_paths = {{"vendored/"}, {"vendored/"}};
  // A new project on the same parts works on the same folder. That the set-aside is tried again
  // shows that a refused set-up does not count the clone as taken.
  EXPECT_THROW(parts.project("team/app", true, true, FolderOwner::Worker)->setup_clone(), std::exception);
  EXPECT_THAT(parts.git->calls, ::testing::Contains("set_aside_changes(" + dir + ", Uncommitted work an interrupted "
                                                    "run left, set aside before a new task, [.pelverin, pelverin])"));

  parts.git->calls.clear();
  // With nothing left to find, this set-up reaches the base; from here on the process counts the
  // folder as its own.
  parts.git->uncommitted_paths.clear();
  parts.project("team/app", true, true, FolderOwner::Worker)->setup_clone();
  EXPECT_THAT(parts.git->calls, ::testing::Contains("detach_at_base(" + dir + ", main)"));

  parts.git->calls.clear();
  // Work that the first set-up would have set aside. Now a single is_repo_empty call is expected,
  // so the file stays for the follow-up task.
  parts.git->uncommitted_paths = {{"app.py"}};
  parts.project("team/app", true, true, FolderOwner::Worker)->setup_clone();
  EXPECT_THAT(parts.git->calls, ElementsAre("is_repo_empty(" + dir + ")"));
}

// A clone this process made itself is its own from the start: the next
// task's project on it (a follow-up of the same process) keeps its tree.
TEST(CustomerProject, AFolderThisProcessClonedIsNotTakenAgain) {
  ProjectParts parts;
  auto first = parts.project("team/app", true, true, FolderOwner::Worker);
  const std::string dir = first->local_dir();
  // Without a .git the folder holds no clone, so the set-up has to make one.
  std::filesystem::remove_all(std::filesystem::path(dir) / ".git");
  first->setup_clone();
  // An ASSERT, because the rest proves nothing unless this process really asked for the clone.
  ASSERT_THAT(parts.git->calls, ::testing::Contains(::testing::StartsWith("clone_repository(")));

  parts.git->calls.clear();
  // Stands for files that a task of this process left behind. The set-up does not even look for
  // them: no list_uncommitted_paths is expected.
  parts.git->uncommitted_paths = {{"notes_run.txt"}};
  parts.project("team/app", true, true, FolderOwner::Worker)->setup_clone();
  EXPECT_THAT(parts.git->calls, ElementsAre("is_repo_empty(" + dir + ")"));
}

// The operator's folders are never changed: before the task's checkout,
// what a rollback would reset is recorded in a stash entry, and what they
// hold uncommitted, which the task's commit will carry, is named with the
// entry and the command that brings it back. The worker's own say nothing.
TEST(CustomerProject, TheOperatorsUncommittedWorkIsRecordedNamedAndLeft) {
  const std::string kBranch = "fix-issue-7-ab12cd34";
  // The message names the task's branch, so the stash entry can be matched to the task that found
  // the work.
  const std::string kMessage = "The operator's uncommitted work, recorded before the worker's task checked out " + kBranch;
  struct Row {
    const char* name;
    FolderOwner owner = FolderOwner::Operator;
    // Empty where git had nothing to record, as with untracked files alone; the warning must then
    // not mention a stash.
    std::optional<std::string> entry;
    std::vector<std::string> look;
    // Splits the look in two. With loose/, tools/keep.txt and tools/nested/ found and
    // tools/nested/ and vendored/ nested, the first two are named as carried and tools/nested/ as
    // left out. The look did not find vendored/, so it is not named at all.
    std::vector<std::string> nested;   // the git service's repositories of their own
    const char* record_failure = nullptr;
    std::string detached_at;           // HEAD's commit when it is detached
    // False in two rows: where the record fails, which stops everything after it, and for the
    // worker's folder, where nothing is asked.
    bool listed = true;                // whether the look runs
    std::string warning;               // after the folder; empty: none
    std::string refusal;               // after "...uncommitted work of <dir>"; empty: none
  };
  const Row rows[] = {
      {.name = "tracked changes are recorded and named with the command that brings them back",
       .entry = "5e7a51de",
       .look = {"app.py", "NOTES.md"},
       .warning = " holds uncommitted changes or untracked files, which this task's commit will carry: ['app.py', "
                  "'NOTES.md']; a rollback after failed test runs resets the tracked ones to the base, so they are "
                  "recorded in stash entry 5e7a51de (\"" + kMessage + "\"): `git -C <dir> stash apply --index "
                  "5e7a51de` brings them back, the staged ones staged"},
      {.name = "untracked files alone make no entry and are named",
       .look = {"NOTES.md"},
       .warning = " holds uncommitted changes or untracked files, which this task's commit will carry: ['NOTES.md']"},
      {.name = "a repository of its own is named as left out, not as carried",
       .look = {"loose/", "tools/keep.txt", "tools/nested/"},
       .nested = {"tools/nested/", "vendored/"},
       .warning = " holds uncommitted changes or untracked files, which this task's commit will carry: ['loose/', "
                  "'tools/keep.txt']; it also holds git repositories of their own, which the commit leaves out: "
                  "['tools/nested/']"},
      {.name = "repositories of their own alone are named as left out",
       .look = {"tools/nested/"},
       .nested = {"tools/nested/"},
       .warning = " holds git repositories of their own, which the commit leaves out: ['tools/nested/']"},
      {.name = "tracked changes only where the commit looks away are still recorded",
       .entry = "5e7a51de",
       .warning = " holds uncommitted changes; a rollback after failed test runs resets the tracked ones to the "
                  "base, so they are recorded in stash entry 5e7a51de"},
      {.name = "a clean folder records nothing and says nothing"},
      {.name = "a detached HEAD is named with the command that goes back to it",
       .detached_at = "0123456789abcdef0123456789abcdef01234567",
       .warning = " had HEAD detached at 0123456789abcdef0123456789abcdef01234567, and the task leaves it on its "
                  "branch " + kBranch + ": `git -C <dir> checkout --detach 0123456789abcdef0123456789abcdef01234567` "
                  "goes back there"},
      {.name = "a record git cannot make stops the task before its checkout",
       .record_failure = "fatal: cannot lock ref 'refs/stash'",
       .listed = false,
       .refusal = " before the task changes it, so nothing was changed: fatal: cannot lock ref 'refs/stash'"},
      {.name = "the worker's own folder is neither recorded nor named",
       .owner = FolderOwner::Worker,
       .entry = "5e7a51de",
       .look = {"app.py"},
       .listed = false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ProjectParts parts;
    auto project = parts.project("team/app", true, true, row.owner);
    const std::string dir = project->local_dir();
    parts.git->recorded_entry = row.entry;
    parts.git->uncommitted_paths = {row.look};
    parts.git->nested_folders = row.nested;
    // An empty head_ref stands for a detached HEAD, and head then holds the commit that the
    // warning must name. The other rows are on refs/heads/main and get no such warning.
    parts.git->folder_look = {.head_ref = row.detached_at.empty() ? "refs/heads/main" : "",
                              .head = row.detached_at.empty() ? "feedface" : row.detached_at};
    if (row.record_failure) parts.git->failures["record_uncommitted_work"] = row.record_failure;
    LogCapture log(kCustomerProjectLogger);

    std::string error;
    try {
      project->record_uncommitted_work(kBranch);
    } catch (const std::exception& failure) {
      error = failure.what();
    }

    std::vector<std::string> calls;
    // The record comes first, so a failure there ends the task with this one call made and nothing
    // changed. After it come the look at HEAD, the list of paths and, in the rows that have nested
    // repositories, the question about those.
    if (row.owner == FolderOwner::Operator) calls.push_back("record_uncommitted_work(" + dir + ", " + kMessage + ")");
    if (row.owner == FolderOwner::Operator && !row.record_failure) calls.push_back("look_at_folder(" + dir + ")");
    if (row.listed) calls.push_back("list_uncommitted_paths(" + dir + ", [.pelverin, pelverin])");
    if (!row.nested.empty()) calls.push_back("nested_repositories(" + dir + ")");
    EXPECT_EQ(parts.git->calls, calls);
    std::string warning = row.warning;
    // Replaces a single mark, which is enough as no warning of the table holds more than one.
    if (const auto at = warning.find("<dir>"); at != std::string::npos) warning.replace(at, 5, dir);
    const std::vector<std::string> warned = log.messages(logging::WARN_UI);
    if (warning.empty()) {
      EXPECT_THAT(warned, IsEmpty());
    } else {
      // An ASSERT, since the next check reads the first element.
      ASSERT_EQ(warned.size(), 1u) << ::testing::PrintToString(warned);
      // Only the beginning is compared: one row stops right after the name of the stash entry.
      EXPECT_THAT(warned[0], ::testing::StartsWith(dir + warning));
      // A row without an entry must not promise a way back through a stash that was not made.
      if (!row.entry) {
        EXPECT_THAT(warned[0], ::testing::Not(::testing::HasSubstr("stash")));
      }
    }
    if (row.refusal.empty()) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(error, "Cannot record the uncommitted work of " + dir + row.refusal);
    }
  }
}

// ---- start, restart, stop ---------------------------------------------------------------------

TEST(CustomerProject, TheFirstStartRunsThenEveryLaterOneRestarts) {
  ProjectParts parts;
  auto project = parts.project();
  LogCapture log(kCustomerProjectLogger, logging::TRACE);
  project->start_app();
  // The first start passes true to the runner and a restart passes false. The build is part of the
  // first start, because nothing had asked for the runner before.
  EXPECT_THAT(parts.factory->calls, ElementsAre("build", "run(true)"));
  EXPECT_THAT(log.messages(), ElementsAre("Starting app...", "Setting up app runner...", "App started for team/app"));
  EXPECT_THAT(parts.sleeper->pauses(), IsEmpty());

  log.clear();
  parts.factory->calls.clear();
  project->start_app();
  // The restart reuses the runner: it is stopped and run again, with no second build.
  EXPECT_THAT(parts.factory->calls, ElementsAre("stop", "run(false)"));
  // The only pause so far. It lies between the stop and the run, as the test of the stop signal
  // below shows by ending there.
  EXPECT_THAT(parts.sleeper->pauses(), ElementsAre(10.0));
  EXPECT_THAT(log.messages(logging::INFO_UI), ElementsAre("Starting app...", "Restarting app..."));
}

TEST(CustomerProject, AFailedFirstStartLeavesTheNextOneAFirstStart) {
  ProjectParts parts;
  auto project = parts.project();
  parts.factory->fail_run = "Failed to start application: app";
  LogCapture log(kCustomerProjectLogger, logging::TRACE);
  EXPECT_THROW(project->start_app(), std::runtime_error);
  // A failed first start is not retried within the same call: one attempt is reported and the
  // exception reaches the caller.
  EXPECT_THAT(log.messages(logging::ERROR_UI),
              ElementsAre("Failed to start app after 1 attempts: Failed to start application: app"));

  parts.factory->fail_run.reset();
  parts.factory->calls.clear();
  project->start_app();
  // The run is a first one again, with no stop and no pause before it. The build is missing
  // because the runner of the failed start is kept.
  EXPECT_THAT(parts.factory->calls, ElementsAre("run(true)"));
  EXPECT_THAT(parts.sleeper->pauses(), IsEmpty());
}

// A stop signal during the restart's pause ends it: the start leaves through
// the exit request and the application is not run again.
TEST(CustomerProject, AStopDuringTheRestartsPauseLeavesWithoutRunning) {
  ProjectParts parts;
  auto project = parts.project();
  project->start_app();
  parts.factory->calls.clear();
  // Hands the signal to the registry from within the pause. No real signal is raised, so the test
  // process itself is not at risk.
  parts.sleeper->on_sleep([&](core::Seconds) { parts.registry.handle_signal(SIGTERM); });
  try {
    project->start_app();
    // Reached only if start_app returns normally, which would mean that the stop was ignored.
    FAIL() << "the start went on after the stop";
  } catch (const ExitRequest& request) {
    EXPECT_EQ(request.signal, SIGTERM);
  }
  // The old run was stopped before the pause and no new one follows, so the application stays
  // down.
  EXPECT_THAT(parts.factory->calls, ElementsAre("stop"));
  EXPECT_THAT(parts.sleeper->pauses(), ElementsAre(10.0));
}

TEST(CustomerProject, StoppingTheAppReturnsTheRepositorysGitToTheHost) {
  ProjectParts parts;
  auto project = parts.project();
  // Routes the repository's git through the container; the ASSERT below makes sure of it, or the
  // later check for the host would hold without any effect of the stop.
  parts.commit_phase->before_commit_phase();
  ASSERT_TRUE(parts.switchable->is_container_git());
  project->stop_app();  // builds the runner first
  EXPECT_THAT(parts.factory->calls, ElementsAre("build", "stop"));
  EXPECT_FALSE(parts.switchable->is_container_git());

  // The stop above gave git back to the host, so it has to be routed again before the failing stop
  // can show that the route stays.
  parts.commit_phase->before_commit_phase();
  parts.factory->fail_stop = "compose down failed";
  EXPECT_THROW(project->stop_app(), std::runtime_error);
  EXPECT_TRUE(parts.switchable->is_container_git());  // a failed stop ends nothing
}

TEST(CustomerProject, NameMatchingIsExactOnTheFullOrShortName) {
  ProjectParts parts;
  auto project = parts.project();
  // The full name and the part after the slash match, in exactly this case; the owner's part alone
  // and the empty name do not.
  EXPECT_TRUE(project->matches("team/app"));
  EXPECT_TRUE(project->matches("app"));
  EXPECT_FALSE(project->matches("App"));
  EXPECT_FALSE(project->matches("team"));
  EXPECT_FALSE(project->matches(""));
}

TEST(CustomerProject, PlanLintPlacesFilesInItsCheckoutAndUnderItsNames) {
  ProjectParts parts;
  auto project = parts.project();
  const services::plan_lint::PlanLintService lint({project});
  services::claudecode::DebugAnalysis analysis;
  // One consumer that needs a change, given by its absolute path inside the checkout. The lint has
  // to bring it to the same form as the plan's paths, which begin with a project name.
  analysis.cross_repo_consumers = {
      {.change_subject = "S",
       .change_intent = services::claudecode::ChangeIntent::OPTIONAL_PROPAGATION,
       .missing_in = {{.repo = "team/app",
                       .consumer_symbols = {{.file = project->local_dir() + "/src/a.ts",
                                             .side_effect = services::claudecode::SideEffect::PERSISTENCE,
                                             .needs_change = true}}}}}};
  services::claudecode::ImplementationPlan plan;

  // The file stands under the full name team/app and counts as the consumer's file below
  // local_dir().
  plan.planned_changes = {{.files = {"team/app/src/a.ts"}}};
  EXPECT_TRUE(lint.lint(analysis, plan).is_clean());
  // Without a project name the path is not matched to the checkout. The consumer is reported
  // missing as app/src/a.ts: the short name followed by the path below local_dir().
  plan.planned_changes = {{.files = {"src/a.ts"}}};
  EXPECT_THAT(lint.lint(analysis, plan).flat_violations, ElementsAre("app: missing files ['app/src/a.ts']"));
}

// ---- diff ------------------------------------------------------------------------------------

TEST(CustomerProject, TheDiffResetsTheIndexAfterSuccessAndFailure) {
  ProjectParts parts;
  auto project = parts.project();
  const std::string dir = project->local_dir();
  parts.git->text_result = "=== UNSTAGED CHANGES ===\n+x";
  EXPECT_EQ(project->get_diff(), "=== UNSTAGED CHANGES ===\n+x");
  // The index is filled before the diff is read and reset after it, so asking for a diff leaves no
  // staged changes behind.
  EXPECT_THAT(parts.git->calls, ElementsAre("pre_stage_all(" + dir + ", None)", "get_current_diff(" + dir + ")",
                                            "reset_index(" + dir + ")"));

  parts.git->calls.clear();
  // Only the middle step fails, after the index has been filled and before it is reset.
  parts.git->failures = {{"get_current_diff", "bad object"}};
  LogCapture log(kCustomerProjectLogger, logging::TRACE);
  // A failed diff reads like one without changes: the caller gets an empty string and the reason
  // is only in the log.
  EXPECT_EQ(project->get_diff(), "");
  EXPECT_THAT(log.messages(logging::ERROR_UI), ElementsAre("Error getting diff: bad object"));
  // The reset is still the last call, so the failure does not leave the index staged.
  EXPECT_EQ(parts.git->calls.back(), "reset_index(" + dir + ")");
}

}  // namespace
}  // namespace rirorer::workflow::customer_project_manager
