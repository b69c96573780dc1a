// The steps that make a reused clone what a fresh clone would be, on real
// clones: the .git reset, the look at what is uncommitted, the abort of an
// operation left in progress, the set-aside, the submodules' checkout and
// the detach at the base.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "services/git/git_service_local.hpp"
#include "services/git/git_test_support.hpp"
#include "support/core/errors.hpp"
#include "support/process/process.hpp"
#include "testing/support/process/unprivileged_child.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::git {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::git;

// Handed to the look and to the set-aside. The tests below pin what an entry covers: untracked
// files beneath a named folder or a match of the glob, such as temp_1/x for temp_*. A change to a
// tracked file is listed and set aside even there.
const std::vector<std::string> kExclusions{".pelverin", "pelverin", "temp_*"};

// Each test gets a bare remote and a clone of it, both on disk, and drives host_ against them. The
// constructor's body runs after the two members below are made, so the clone exists by the time
// its identity is written.
class ReusedClone : public testing::ServiceSandbox {
 public:
  // The host's own identity differs from the service's ("Bot").
  ReusedClone() { identify(clone_); }
  // Declared before clone_ because members are initialised in declaration order and clone_of reads
  // this path.
  std::string bare_ = bare_remote();
  std::string clone_ = clone_of(bare_);
};

// A submodule "vendor/inv-lib" of two commits, committed and checked out
// at its newest, as `git submodule update --init` leaves it.
void add_submodule(ReusedClone& s) {
  // The library starts with a commit of its own and gets a second one, so HEAD~1 inside the
  // submodule is a valid place for a test to move it to.
  const std::string library = s.bare_remote("inv-lib.git");
  s.commit_on_remote(library, "main", "lib.c", "int lib(void) { return 2; }\n");
  // git refuses the file protocol for submodule clones by default, and the library is a path on
  // disk, so the setting is passed for this one command and stays out of the clone's
  // configuration.
  git(s.clone_, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", library, "vendor/inv-lib"});
  s.commit_all(s.clone_, "the library");
}

// ---- the .git made a fresh clone's ----

struct ResetCase {
  // The name becomes the suffix of the test's name, so it may hold letters, digits and underscores
  // but no spaces.
  std::string name;
  // Runs after the fresh configuration has been listed, on a clone that ResetGitFolder's
  // constructor has already brought to the fresh state.
  std::function<void(ReusedClone&)> plant;
  // Compared whole and in order with what reset_git_folder returns; an empty list means that the
  // reset found nothing to do.
  std::vector<std::string> changes;
};

class ResetGitFolder : public ReusedClone, public ::testing::WithParamInterface<ResetCase> {
 public:
  // What the worker's own clone holds: what `git clone` wrote and the
  // worker's keys.
  ResetGitFolder() {
    // The base constructor has just run identify on this clone. These keys are no part of a fresh
    // clone, so they go before the test takes its listing; otherwise the case that plants nothing
    // would not start from a fresh state.
    git(clone_, {"config", "--unset", "user.name"});
    git(clone_, {"config", "--unset", "user.email"});
    git(clone_, {"config", "--unset", "commit.gpgsign"});
    // These two keys stand for the worker's own settings. The reset must keep them: they are in
    // the listing taken before the plant and have to be in the one taken after it.
    git(clone_, {"config", "core.filemode", "false"});
    git(clone_, {"config", "core.trustctime", "false"});
  }
  // With --file git reads this one file, follows no include and mixes in no user or system
  // settings. The listing keeps the file's order and its duplicates, so comparing two of them also
  // catches a key written twice.
  std::string config_listing() { return git(clone_, {"config", "--file", clone_ + "/.git/config", "--list"}); }
};

TEST_P(ResetGitFolder, LeavesWhatAFreshCloneHoldsAndNamesEachChange) {
  // Has to come before the plant, since this listing is the measure of what the reset must
  // restore.
  const std::string fresh = config_listing();
  GetParam().plant(*this);
  // The same path that planted_program's script touches, so the file exists afterwards if a
  // planted script ran at any point of the test.
  const std::string marker = path("planted-program-ran");

  // The comparison is exact, so a change that is made but not reported fails here just as a report
  // without a change does.
  EXPECT_EQ(host_.reset_git_folder(clone_, bare_, "main"), GetParam().changes);

  EXPECT_EQ(config_listing(), fresh);
  // symlink_status looks at the entry itself. A plain status would follow a link and call it a
  // regular file, and the case of the linked configuration would pass without having been
  // replaced.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(fs::path(clone_) / ".git" / "config")));
  std::vector<std::string> hooks;
  for (const auto& entry : fs::directory_iterator(fs::path(clone_) / ".git" / "hooks"))
    hooks.push_back(entry.path().filename().string());
  // Holds for an empty list too, which is why the next line asks for one sample by name: a reset
  // that emptied the whole folder would pass here and fail there.
  EXPECT_THAT(hooks, ::testing::Each(::testing::EndsWith(".sample")));
  EXPECT_THAT(hooks, ::testing::Contains("pre-push.sample"));
  EXPECT_FALSE(fs::exists(fs::path(clone_) / ".git" / "info" / "attributes"));
  // Nothing planted runs at git's next look and commit, on the git the
  // worker and the customer's code both start.
  write(clone_, "base.txt", "changed\n");
  // With -a git compares the tree with the index, passes the changed file through any clean filter
  // and then runs the commit hooks, so a surviving fsmonitor, filter or hook would be started
  // here. The identity comes with -c because the constructor removed it from the clone.
  git(clone_, {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qam", "after the reset"});
  EXPECT_EQ(git(clone_, {"show", "HEAD:base.txt"}), "changed\n");
  // This is the check that tells. A planted clean filter copies its input unchanged, so the
  // committed contents above would be right even if it had run.
  EXPECT_FALSE(fs::exists(marker));
  // A second reset finds nothing left to change, so the first one and the commit after it left a
  // state that the reset itself accepts as fresh.
  EXPECT_EQ(host_.reset_git_folder(clone_, bare_, "main"), std::vector<std::string>{});
}

// A program that leaves a marker where it runs.
std::string planted_program(ReusedClone& s) {
  // One script serves as hook, fsmonitor and filter. The touch is the evidence that it ran, and
  // the cat passes standard input on, so that as a clean filter it gives back the contents it was
  // handed.
  const std::string program = s.path("planted.sh");
  s.write(s.path(""), "planted.sh", "#!/bin/sh\ntouch " + s.path("planted-program-ran") + "\ncat\n");
  // git skips a hook that is not executable, so without this bit the marker would stay absent
  // whatever the reset did.
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

// copy_file carries the script's permissions over, so the hook is executable as well. It throws if
// the target exists; the names used here do not collide with git's samples, which end in .sample.
void plant_hook(ReusedClone& s, const std::string& name) {
  const std::string hook = s.clone_ + "/.git/hooks/" + name;
  fs::copy_file(planted_program(s), hook);
}

// Every case goes through the same test, so each one is also checked for the configuration, the
// hooks, the info folder and the marker, whichever of them it planted.
INSTANTIATE_TEST_SUITE_P(
    Plants, ResetGitFolder,
    ::testing::Values(
        ResetCase{"AFreshClonesGitFolderIsLeftAsItIs", [](ReusedClone&) {}, {}},
        ResetCase{"HooksButGitsSamplesAreRemoved",
                  [](ReusedClone& s) {
                    // Planted in another order than the one expected: the report names
                    // post-index-change before pre-commit, so it must not depend on the order of
                    // planting.
                    plant_hook(s, "pre-commit");
                    plant_hook(s, "post-index-change");
                    // A folder, not a file, so the removal has to cope with directories among the
                    // hooks as well.
                    fs::create_directories(s.clone_ + "/.git/hooks/reference-transaction.d");
                  },
                  {"hook post-index-change removed", "hook pre-commit removed",
                   "hook reference-transaction.d removed"}},
        ResetCase{"APlantedFsmonitorAndHooksPathAreRemoved",
                  [](ReusedClone& s) {
                    // git starts the program named by this key when it refreshes the index, so a
                    // mere status would be enough to run it.
                    git(s.clone_, {"config", "core.fsmonitor", planted_program(s)});
                    fs::create_directories(s.path("planted-hooks"));
                    fs::copy_file(planted_program(s), s.path("planted-hooks/pre-commit"));
                    // git prints section and key names in lower case, which is why the report says
                    // core.hookspath for the key set here as core.hooksPath.
                    git(s.clone_, {"config", "core.hooksPath", s.path("planted-hooks")});
                  },
                  {"configuration key core.fsmonitor removed", "configuration key core.hookspath removed"}},
        ResetCase{"AnIncludedFileIsNotFollowedAndItsKeyIsRemoved",
                  [](ReusedClone& s) {
                    // The key sits in a file outside the clone. A reset that followed the include
                    // would see core.fsmonitor as well; the one expected change, include.path,
                    // shows that it reads just the clone's own file.
                    s.write(s.path(""), "included", "[core]\n\tfsmonitor = " + planted_program(s) + "\n");
                    git(s.clone_, {"config", "include.path", s.path("included")});
                  },
                  {"configuration key include.path removed"}},
        ResetCase{"ACleanFilterOfInfoAttributesIsRemoved",
                  [](ReusedClone& s) {
                    // The attributes line assigns the filter to every path and the two keys below
                    // define what it does. Both halves are expected to go, which gives three
                    // entries in the report.
                    s.write(s.clone_, ".git/info/attributes", "* filter=planted\n");
                    git(s.clone_, {"config", "filter.planted.clean", planted_program(s)});
                    git(s.clone_, {"config", "filter.planted.required", "true"});
                  },
                  {"configuration key filter.planted.clean removed", "configuration key filter.planted.required removed",
                   ".git/info/attributes removed"}},
        ResetCase{"OriginsUrlAndAWorkTreeElsewhereAreReset",
                  [](ReusedClone& s) {
                    // The report tells two outcomes apart. A fresh clone has an origin url, so a
                    // wrong value is reset; it has no pushurl, so that key is removed.
                    git(s.clone_, {"remote", "set-url", "origin", "https://elsewhere.example/team/app.git"});
                    git(s.clone_, {"config", "remote.origin.pushurl", "https://elsewhere.example/push.git"});
                    fs::create_directories(s.path(".ssh"));
                    // git takes the folder named here for the work tree. With the key left in
                    // place, looks and commits in the clone would be about the files of that
                    // folder.
                    git(s.clone_, {"config", "core.worktree", s.path(".ssh")});
                  },
                  {"configuration key core.worktree removed", "configuration key remote.origin.url reset",
                   "configuration key remote.origin.pushurl removed"}},
        ResetCase{"AConfigurationGitCannotReadIsReplaced",
                  [](ReusedClone& s) {
                    // Appended after valid sections, and still the unclosed header makes git fail
                    // on the whole file. No single key can then be compared, so one entry reports
                    // the replacement of the file.
                    std::ofstream(s.clone_ + "/.git/config", std::ios::app) << "[core\n\tfsmonitor = x\n";
                  },
                  {".git/config, which git cannot read, replaced"}},
        ResetCase{"ACommondirNamingAnotherRepositoryIsRemoved",
                  [](ReusedClone& s) {
                    // git would read that repository's configuration, hooks
                    // and refs in place of the clone's own.
                    const std::string other = s.path("other");
                    git(s.path(""), {"init", "-q", other});
                    // The program is set as fsmonitor and as hook of the other repository, so the
                    // marker would appear at the commit after the reset if the clone still pointed
                    // there.
                    git(other, {"config", "core.fsmonitor", planted_program(s)});
                    fs::copy_file(planted_program(s), other + "/.git/hooks/pre-commit");
                    s.write(s.clone_, ".git/commondir", other + "/.git\n");
                  },
                  {".git/commondir removed"}},
        ResetCase{"AConfigurationThatIsALinkIsReplacedByAFile",
                  [](ReusedClone& s) {
                    const std::string elsewhere = s.path("elsewhere-config");
                    // The order matters: the copy needs the original in place, and create_symlink
                    // fails while something still has that name.
                    fs::copy_file(s.clone_ + "/.git/config", elsewhere);
                    fs::remove(s.clone_ + "/.git/config");
                    fs::create_symlink(elsewhere, s.clone_ + "/.git/config");
                    // git writes through the link, so the key lands in the file elsewhere and the
                    // link stays. The report has just the link's entry, with no line for
                    // core.fsmonitor, and the listing compared afterwards shows that the key was
                    // not carried into the new file.
                    git(s.clone_, {"config", "core.fsmonitor", planted_program(s)});
                  },
                  {".git/config, a link, replaced by a file"}}),
    [](const auto& info) { return info.param.name; });

// The reset writes the upstream as configuration only: the last check shows that no local release
// branch comes into being, although the first call named it as base.
TEST_F(ReusedClone, TheUpstreamOfAFreshCloneNamesTheBaseOrTheRemotesDefaultBranch) {
  commit_on_remote(bare_, "release", "r.txt", "r\n");
  // Brings origin/release into the clone, which was made before that branch was on the remote.
  git(clone_, {"fetch", "-q", "origin"});
  host_.reset_git_folder(clone_, bare_, "release");
  EXPECT_EQ(git(clone_, {"config", "branch.release.merge"}), "refs/heads/release\n");
  EXPECT_EQ(git(clone_, {"config", "branch.release.remote"}), "origin\n");
  EXPECT_EQ(git(clone_, {"config", "remote.origin.url"}), bare_ + "\n");
  // An empty base stands for the remote's default branch, here main, so the same clone now gets
  // the keys that a clone without a named branch would have.
  host_.reset_git_folder(clone_, bare_, "");
  EXPECT_EQ(git(clone_, {"config", "branch.main.merge"}), "refs/heads/main\n");
  EXPECT_FALSE(rev_parse_quiet_exists(clone_, "refs/heads/release"));
}

// ---- the look ----

struct LookCase {
  std::string name;
  std::function<void(ReusedClone&)> prepare;
  // Compared whole and in order. The paths are relative to the clone, and a folder listed as one
  // entry ends in a slash.
  std::vector<std::string> listed;
};

class Look : public ReusedClone, public ::testing::WithParamInterface<LookCase> {};

// One call on the real tree answers each case, so what git would print in another form, such as a
// quoted name, has to arrive here as the plain path.
TEST_P(Look, ListsWhatIsUncommittedOutsideTheExclusions) {
  GetParam().prepare(*this);
  EXPECT_EQ(host_.list_uncommitted_paths(clone_, kExclusions), GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, Look,
    ::testing::Values(
        LookCase{"ACleanTreeListsNothing", [](ReusedClone&) {}, {}},
        LookCase{"ChangesUntrackedFilesAndFolders",
                 [](ReusedClone& s) {
                   s.write(s.clone_, "base.txt", "changed\n");
                   s.write(s.clone_, "notes k1.txt", "new\n");
                   s.write(s.clone_, "dir/a.txt", "a\n");
                   // With one file of dir in the index git no longer sums the folder up, so
                   // dir/b.txt is listed by itself, while loose, with nothing tracked in it, is
                   // listed as loose/.
                   git(s.clone_, {"add", "dir/a.txt"});
                   s.write(s.clone_, "dir/b.txt", "b\n");
                   s.write(s.clone_, "loose/c.txt", "c\n");
                 },
                 {"base.txt", "dir/a.txt", "dir/b.txt", "loose/", "notes k1.txt"}},
        // A commit carries the files beside a repository of its own, never
        // that repository: its folder is listed file by file; other
        // untracked folders stay whole.
        LookCase{"AFolderHoldingARepositoryOfItsOwnIsListedFileByFile",
                 [](ReusedClone& s) {
                   s.write(s.clone_, "tools/keep.txt", "k\n");
                   s.write(s.clone_, "tools/more/x.txt", "x\n");
                   s.write(s.clone_, "tools/nested/inner.txt", "i\n");
                   // The repository has no commit yet, and it is still listed as the single entry
                   // tools/nested/, without its inner.txt.
                   git(s.clone_ + "/tools/nested", {"init", "-q"});
                   s.write(s.clone_, "loose/c.txt", "c\n");
                 },
                 {"loose/", "tools/keep.txt", "tools/more/x.txt", "tools/nested/"}},
        LookCase{"ANameWithMultiByteCharactersAndSpacesIsListedAsItIs",
                 [](ReusedClone& s) { s.write(s.clone_, " grüße ✓.txt", "x\n"); }, {" grüße ✓.txt"}},
        LookCase{"TheExclusionsAndIgnoredFilesAreLeftOut",
                 [](ReusedClone& s) {
                   s.write(s.clone_, "pelverin/docker-compose.yml", "services: {}\n");
                   s.write(s.clone_, ".pelverin/run.log", "log\n");
                   s.write(s.clone_, "temp_1/x", "x\n");
                   // This file lies inside .git, so the ignore rule takes effect without adding an
                   // entry of its own, as an untracked .gitignore would.
                   s.write(s.clone_, ".git/info/exclude", "*.cache\n");
                   s.write(s.clone_, "build.cache", "c\n");
                 },
                 {}},
        LookCase{"ATrackedFilesChangeUnderTheExclusionsIsListed",
                 [](ReusedClone& s) {
                   s.write(s.clone_, "pelverin/settings.yml", "a: 1\n");
                   // The commit is what makes the difference: settings.yml is tracked from here on
                   // and its next edit is listed, while docker-compose.yml beside it stays
                   // untracked and is left out.
                   s.commit_all(s.clone_, "tracked under pelverin");
                   s.write(s.clone_, "pelverin/settings.yml", "a: 2\n");
                   s.write(s.clone_, "pelverin/docker-compose.yml", "services: {}\n");
                 },
                 {"pelverin/settings.yml"}},
        LookCase{"WhatASubmoduleHoldsOfItsOwnIsNotListed",
                 [](ReusedClone& s) {
                   add_submodule(s);
                   // git by itself would report the submodule as modified for this file. The look
                   // leaves it out, because no commit of the outer repository could carry it.
                   s.write(s.clone_, "vendor/inv-lib/lib.o", "built\n");
                 },
                 {}},
        LookCase{"ASubmoduleAtAnotherCommitIsListed",
                 [](ReusedClone& s) {
                   add_submodule(s);
                   // The outer repository records the library's second commit and the submodule
                   // now stands at the first. That is a change a commit would take in, and it is
                   // listed as a tracked path, without a slash.
                   git(s.clone_ + "/vendor/inv-lib", {"checkout", "-q", "HEAD~1"});
                 },
                 {"vendor/inv-lib"}}),
    [](const auto& info) { return info.param.name; });

// An empty list means a clean tree to a caller, so a failing git must not be turned into one; the
// look throws instead.
TEST_F(ReusedClone, ALookThatGitCannotAnswerRaises) {
  const std::string plain = path("plain");
  fs::create_directories(plain);
  EXPECT_THROW(host_.list_uncommitted_paths(plain, kExclusions), core::RuntimeError);
}

// ---- the abort ----

struct AbortCase {
  std::string name;
  // Leaves an operation stopped on a conflict in the clone.
  std::function<void(ReusedClone&)> stop_midway;
  // Names the operations as the service reports them; empty where there was nothing to abort.
  std::vector<std::string> aborted;
};

class Abort : public ReusedClone, public ::testing::WithParamInterface<AbortCase> {};

// A commit on `branch` (made from main) that conflicts with main's next one.
void diverge(ReusedClone& s, const std::string& branch) {
  // Needs a clone on main with a clean tree, and ends on main again. Both commits replace the one
  // line "base" of base.txt, one with "theirs" and the other with "ours", so any attempt to
  // combine them conflicts.
  git(s.clone_, {"checkout", "-q", "-b", branch});
  s.write(s.clone_, "base.txt", "theirs\n");
  s.commit_all(s.clone_, "theirs");
  git(s.clone_, {"checkout", "-q", "main"});
  s.write(s.clone_, "base.txt", "ours\n");
  s.commit_all(s.clone_, "ours");
}

// Runs git and expects it to stop (non-zero) on the conflict.
void stops(ReusedClone& s, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"git", "-C", s.clone_};
  argv.insert(argv.end(), args.begin(), args.end());
  // If git got through without a conflict, nothing would be in progress and the case would not
  // test an abort.
  EXPECT_FALSE(process::run({.argv = argv}).ok());
}

TEST_P(Abort, AbortsTheOperationLeftInProgress) {
  GetParam().stop_midway(*this);
  // Taken after the stop and compared below only where nothing was in progress. A stopped rebase
  // has HEAD detached on the other branch's commit, so its abort rightly moves HEAD back to main.
  const std::string head = head_of(clone_);
  EXPECT_EQ(host_.abort_operations_in_progress(clone_), GetParam().aborted);
  // An empty status shows that the conflicted base.txt is resolved back to a committed version, in
  // the index and in the tree.
  EXPECT_EQ(status(clone_), "");
  // The five paths are how git remembers an unfinished operation. All are checked in every case,
  // so an abort that ended one and left another behind would show.
  EXPECT_FALSE(fs::exists(fs::path(clone_) / ".git" / "MERGE_HEAD"));
  EXPECT_FALSE(fs::exists(fs::path(clone_) / ".git" / "CHERRY_PICK_HEAD"));
  EXPECT_FALSE(fs::exists(fs::path(clone_) / ".git" / "REVERT_HEAD"));
  EXPECT_FALSE(fs::exists(fs::path(clone_) / ".git" / "rebase-merge"));
  EXPECT_FALSE(fs::exists(fs::path(clone_) / ".git" / "rebase-apply"));
  if (GetParam().aborted.empty()) {
    EXPECT_EQ(head_of(clone_), head);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, Abort,
    ::testing::Values(AbortCase{"NoneInProgress", [](ReusedClone&) {}, {}},
                      AbortCase{"Merge",
                                [](ReusedClone& s) {
                                  diverge(s, "other");
                                  stops(s, {"merge", "other"});
                                },
                                {"merge"}},
                      AbortCase{"CherryPick",
                                [](ReusedClone& s) {
                                  diverge(s, "other");
                                  stops(s, {"cherry-pick", "other"});
                                },
                                {"cherry-pick"}},
                      AbortCase{"Rebase",
                                [](ReusedClone& s) {
                                  diverge(s, "other");
                                  // Replays main's "ours" commit on top of other, and stops there
                                  // because base.txt already reads "theirs".
                                  stops(s, {"rebase", "other"});
                                },
                                {"rebase"}},
                      AbortCase{"Revert",
                                [](ReusedClone& s) {
                                  diverge(s, "other");
                                  // The merge strategy "ours" records other's commit as second
                                  // parent but keeps main's contents, so the commit to be reverted
                                  // is in the history while base.txt still reads "ours".
                                  git(s.clone_, {"merge", "-q", "-s", "ours", "other", "-m", "took ours"});
                                  s.write(s.clone_, "base.txt", "later\n");
                                  s.commit_all(s.clone_, "later");
                                  // HEAD is "later", HEAD~1 the merge, and ^2 its second parent,
                                  // the commit "theirs". Undoing it would turn "theirs" into
                                  // "base", but the file reads "later", so the revert stops.
                                  stops(s, {"revert", "--no-edit", "HEAD~1^2"});
                                },
                                {"revert"}},
                      AbortCase{"Am",
                                [](ReusedClone& s) {
                                  diverge(s, "other");
                                  // The patch expects the line "base", and main has "ours", so am
                                  // cannot apply it. am keeps its state in rebase-apply, a folder
                                  // that a rebase can use too, and the expected answer is still
                                  // "am".
                                  git(s.clone_, {"format-patch", "-1", "other", "-o", s.path("patches")});
                                  std::vector<std::string> args{"am"};
                                  // The patch file's name is made by git from the commit's
                                  // subject, so it is picked up from the folder, which holds just
                                  // this one.
                                  for (const auto& entry : fs::directory_iterator(s.path("patches")))
                                    args.push_back(entry.path().string());
                                  stops(s, args);
                                },
                                {"am"}}),
    [](const auto& info) { return info.param.name; });

// ---- the set-aside ----

TEST_F(ReusedClone, SetsAsideChangesAndUntrackedFilesWithTheServicesIdentityLeavingTheExclusions) {
  write(clone_, "base.txt", "k1's line\n");
  write(clone_, "notes_k1.txt", "k1\n");
  write(clone_, "pelverin/docker-compose.yml", "services: {}\n");
  // Makes build.cache an ignored file. It matches no exclusion, so it shows that the set-aside
  // leaves ignored files in the tree for a reason of their own.
  write(clone_, ".git/info/exclude", "*.cache\n");
  write(clone_, "build.cache", "c\n");

  const std::optional<std::string> entry = host_.set_aside_changes(clone_, "left by run k1", kExclusions).entry;

  ASSERT_TRUE(entry.has_value());
  // The service returns the commit id of the entry, not a name such as stash@{0}, which would mean
  // another entry after the next stash.
  EXPECT_EQ(*entry, rev_parse(clone_, "refs/stash"));
  // Author and committer are the service's, although the clone's configuration holds the host's
  // identity. "On main: " is what git puts before the message it is given.
  EXPECT_EQ(git(clone_, {"log", "-1", "--format=%an <%ae> %cn <%ce> %s", *entry}),
            "Bot <bot@example.com> Bot <bot@example.com> On main: left by run k1\n");
  EXPECT_THAT(host_.list_uncommitted_paths(clone_, kExclusions), IsEmpty());
  EXPECT_EQ(read(clone_, "base.txt"), "base\n");
  EXPECT_EQ(read(clone_, "pelverin/docker-compose.yml"), "services: {}\n");
  EXPECT_EQ(read(clone_, "build.cache"), "c\n");
  // Recoverable whole: the entry brings both back.
  git(clone_, {"stash", "apply", *entry});
  // The apply can be checked this way because the two reads above found the tree back at the
  // committed state first.
  EXPECT_EQ(read(clone_, "base.txt"), "k1's line\n");
  EXPECT_EQ(read(clone_, "notes_k1.txt"), "k1\n");
}

// A `.gitmodules` that git rejects stops every stash: the entry holds it
// under another name, and the tree gets the committed one back.
TEST_F(ReusedClone, ARejectedGitmodulesIsSetAsideUnderAnotherNameAndTheCommittedOneComesBack) {
  add_submodule(*this);
  const std::string committed = read(clone_, ".gitmodules");
  // The line continues the file's last section, the one of vendor/inv-lib. git accepts no command
  // as update value in a .gitmodules and refuses the whole file for it.
  const std::string rejected = committed + "\tupdate = !touch " + path("planted-program-ran") + "\n";
  write(clone_, ".gitmodules", rejected);
  write(clone_, "base.txt", "k1's line\n");
  // The look still has to work with the rejected file in place, since it is what tells a caller
  // that there is something to set aside.
  EXPECT_THAT(host_.list_uncommitted_paths(clone_, kExclusions), ElementsAre(".gitmodules", "base.txt"));

  const SetAside made = host_.set_aside_changes(clone_, "left by run k1", kExclusions);

  ASSERT_TRUE(made.entry.has_value());
  EXPECT_EQ(made.gitmodules_held_as, ".gitmodules.rejected-by-git");
  EXPECT_THAT(made.git_said, HasSubstr("invalid value for 'submodule.vendor/inv-lib.update'"));
  EXPECT_THAT(host_.list_uncommitted_paths(clone_, kExclusions), IsEmpty());
  EXPECT_EQ(read(clone_, ".gitmodules"), committed);
  EXPECT_EQ(read(clone_, "base.txt"), "base\n");
  // A stash entry is a commit whose tree holds the tracked files' changes; ^1 is the HEAD it was
  // made on, ^2 the index and ^3 the untracked files. The rejected text is under ^3, so it was
  // saved as an untracked file under its new name.
  EXPECT_EQ(git(clone_, {"show", *made.entry + "^3:.gitmodules.rejected-by-git"}), rejected);
  EXPECT_EQ(git(clone_, {"show", *made.entry + ":base.txt"}), "k1's line\n");
  EXPECT_FALSE(fs::exists(path("planted-program-ran")));
}

// The tree holds an excluded file and nothing else, so the answer is an empty optional without any
// stash reference, not an entry with nothing in it.
TEST_F(ReusedClone, NothingToSetAsideMakesNoEntry) {
  write(clone_, "pelverin/docker-compose.yml", "services: {}\n");
  EXPECT_EQ(host_.set_aside_changes(clone_, "left", kExclusions).entry, std::nullopt);
  EXPECT_FALSE(rev_parse_quiet_exists(clone_, "refs/stash"));
}

TEST_F(ReusedClone, AFolderHoldingARepositoryOfItsOwnIsLeftAndTheLookShowsIt) {
  write(clone_, "base.txt", "changed\n");
  write(clone_, "vendored/lib.txt", "lib\n");
  // Turns the untracked folder into a repository, which git's cleaning of the tree does not
  // remove.
  git(clone_ + "/vendored", {"init", "-q"});
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  const std::optional<std::string> entry = host_.set_aside_changes(clone_, "left", kExclusions).entry;

  // git makes the entry, then gives up before it cleans the tree.
  EXPECT_THAT(log.messages(logging::WARN_UI), ElementsAre(HasSubstr("git stash in " + clone_ + " failed")));
  EXPECT_THAT(host_.list_uncommitted_paths(clone_, kExclusions), ::testing::Contains("vendored/"));
  // The test accepts both outcomes, with an entry and without. What it insists on is that a
  // returned entry is the one refs/stash names.
  if (entry) {
    EXPECT_EQ(*entry, rev_parse(clone_, "refs/stash"));
  }
}

TEST_F(ReusedClone, IntentToAddEntriesLeaveTheIndexAloneAndStagedContentStaysStaged) {
  write(clone_, "base.txt", "edited\n");
  write(clone_, "staged.txt", "staged\n");
  git(clone_, {"add", "staged.txt"});
  write(clone_, "notes_k1_r1.txt", "half a note\n");
  // Adds the name to the index without any contents. git cannot write such an index as a tree, so
  // a stash fails as long as the entry is there.
  git(clone_, {"add", "-N", "notes_k1_r1.txt"});

  const SetAside made = host_.set_aside_changes(clone_, "left", kExclusions);

  ASSERT_TRUE(made.entry.has_value()) << made.git_said;
  EXPECT_EQ(status(clone_), "");
  // Each file is found in the part that matches its state: staged.txt in the index commit, and the
  // note among the untracked files, which shows that its intent-to-add entry was dropped first.
  EXPECT_EQ(git(clone_, {"show", *made.entry + "^2:staged.txt"}), "staged\n");
  EXPECT_EQ(git(clone_, {"show", *made.entry + "^3:notes_k1_r1.txt"}), "half a note\n");
  // With --index the staged state comes back too. staged.txt is "A " again and base.txt an
  // unstaged edit, while the note returns as a plain untracked file.
  git(clone_, {"stash", "apply", "--index", *made.entry});
  EXPECT_EQ(status(clone_), " M base.txt\nA  staged.txt\n?? notes_k1_r1.txt\n");
}

TEST_F(ReusedClone, ATrackedChangeUnderTheExclusionsIsSetAsideAndTheUntrackedFilesThereStay) {
  write(clone_, "pelverin/settings.yml", "a: 1\n");
  // Needed so that the next write to settings.yml is a change to a tracked file and not one more
  // untracked file under the exclusions.
  commit_all(clone_, "tracked under pelverin");
  write(clone_, "pelverin/settings.yml", "a: 2\n");
  write(clone_, "pelverin/docker-compose.yml", "services: {}\n");
  write(clone_, "temp_1/run.log", "log\n");

  const SetAside made = host_.set_aside_changes(clone_, "left", kExclusions);

  ASSERT_TRUE(made.entry.has_value()) << made.git_said;
  EXPECT_THAT(host_.list_uncommitted_paths(clone_, kExclusions), IsEmpty());
  EXPECT_EQ(read(clone_, "pelverin/settings.yml"), "a: 1\n");
  EXPECT_EQ(read(clone_, "pelverin/docker-compose.yml"), "services: {}\n");
  EXPECT_EQ(read(clone_, "temp_1/run.log"), "log\n");
  // The difference between the entry and its first parent is the set of tracked changes it saved,
  // here the one file.
  EXPECT_EQ(git(clone_, {"diff", "--name-only", *made.entry + "^1", *made.entry}), "pelverin/settings.yml\n");
}

// A file in a folder the worker cannot write: git saves it, cannot remove
// it, warns, and ends 0; the look afterwards still shows it.
TEST_F(ReusedClone, ASetAsideThatLeavesAFileItCannotRemoveSaysWhyAndTheLookShowsIt) {
  write(clone_, "base.txt", "edited\n");
  write(clone_, "reports/run-k1.log", "root's log\n");
  // The worker's uid has to pass through the folders above the clone to reach it, which takes the
  // execute bit for others on each of them.
  for (fs::path folder = path(""); folder != folder.root_path(); folder = folder.parent_path())
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  // The clone is the worker's; the folder and its file are root's, as a
  // container's root leaves them.
  const uid_t worker = process::testing::UNPRIVILEGED_ID;
  // The iterator does not yield clone_ itself, which is why it is handed over separately below.
  // lchown changes a link and not its target. Giving files to another uid takes root, so the
  // assertion fails where the test runs without it.
  for (const auto& entry : fs::recursive_directory_iterator(clone_)) {
    if (!entry.path().string().starts_with(clone_ + "/reports")) {
      ASSERT_EQ(::lchown(entry.path().c_str(), worker, worker), 0);
    }
  }
  // git refuses to work in a repository owned by someone else, so the top folder has to belong to
  // the worker as well.
  ASSERT_EQ(::chown(clone_.c_str(), worker, worker), 0);

  process::testing::as_unprivileged_user([&] {
    const SetAside made = host_.set_aside_changes(clone_, "left", kExclusions);
    ASSERT_TRUE(made.entry.has_value()) << made.git_said;
    // Removing a file needs write permission on its folder, and reports is still root's. The
    // message is kept in git_said although an entry was made, so a caller can say why the file is
    // still there.
    EXPECT_THAT(made.git_said, HasSubstr("unable to unlink 'reports/run-k1.log': Permission denied"));
    EXPECT_THAT(host_.list_uncommitted_paths(clone_, kExclusions), ElementsAre("reports/"));
    EXPECT_EQ(read(clone_, "base.txt"), "base\n");
  });
}

// ---- the submodules ----

TEST_F(ReusedClone, ASubmoduleAtAnotherCommitIsCheckedOutWhereItHoldsNoWorkOfItsOwn) {
  add_submodule(*this);
  const std::string library = clone_ + "/vendor/inv-lib";
  // Read before the submodule is moved: this is the commit the outer repository records and the
  // one the checkout has to return to.
  const std::string recorded = rev_parse(library, "HEAD");
  git(library, {"checkout", "-q", "HEAD~1"});
  // An untracked file at a path the recorded commit does not hold. It does not count as work of
  // the submodule's own, and the checkout leaves it in place.
  write(library, "lib.o", "built\n");

  EXPECT_THAT(host_.check_out_moved_submodules(clone_), ElementsAre("vendor/inv-lib"));

  EXPECT_EQ(rev_parse(library, "HEAD"), recorded);
  EXPECT_EQ(read(library, "lib.o"), "built\n");
  EXPECT_THAT(host_.list_uncommitted_paths(clone_, kExclusions), IsEmpty());
  // With the submodule back at its recorded commit there is nothing to move, so a second call
  // returns an empty list.
  EXPECT_THAT(host_.check_out_moved_submodules(clone_), IsEmpty());
}

TEST_F(ReusedClone, ASubmoduleHoldingWorkOfItsOwnIsRefusedNamingTheCommandThatChecksItOut) {
  add_submodule(*this);
  const std::string library = clone_ + "/vendor/inv-lib";
  // Two kinds of work that a checkout could lose: an uncommitted lib.c, a path that the recorded
  // commit holds too, and a commit that no branch points to.
  const std::vector<std::function<void()>> own_work{
      [&] {
        git(library, {"checkout", "-q", "HEAD~1"});
        write(library, "lib.c", "edited\n");
      },
      [&] {
        // Detached first, so that the commit made here moves no branch and is reachable through
        // the submodule's HEAD alone.
        git(library, {"checkout", "-q", "--detach"});
        write(library, "lib.c", "committed inside\n");
        git(library, {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qam", "its own"});
      }};
  for (const auto& make : own_work) {
    make();
    const std::string moved_to = rev_parse(library, "HEAD");
    try {
      host_.check_out_moved_submodules(clone_);
      // Does not return from the test, unlike FAIL, so the reset at the end of the loop still runs
      // and the next case starts as intended.
      ADD_FAILURE() << "no refusal";
    } catch (const core::RuntimeError& error) {
      EXPECT_THAT(error.what(), HasSubstr("the submodule 'vendor/inv-lib'"));
      EXPECT_THAT(error.what(), HasSubstr("`git -C " + clone_ + " submodule update --checkout -- vendor/inv-lib`"));
    }
    // The refusal must come before anything is moved: HEAD is still where the case put it.
    EXPECT_EQ(rev_parse(library, "HEAD"), moved_to);
    // ":vendor/inv-lib" is the outer index's entry for the submodule, that is, the recorded
    // commit. The -f throws away the edit of the first case, so the second one starts from a clean
    // checkout.
    git(library, {"checkout", "-q", "-f", rev_parse(clone_, ":vendor/inv-lib")});
  }
}

// ---- the detach ----

TEST_F(ReusedClone, DetachesAtTheNewestBaseMovingNoBranch) {
  git(clone_, {"checkout", "-q", "-b", "fix-issue-k1"});
  write(clone_, "k1.txt", "unpushed\n");
  const std::string unpushed = commit_all(clone_, "k1's unpushed commit");
  const std::string local_main = rev_parse(clone_, "main");
  // Made on the remote and not fetched here, so the clone can reach this commit only if
  // detach_at_base fetches by itself.
  const std::string newest = commit_on_remote(bare_, "main", "later.txt", "later\n");

  // The empty base goes through origin/HEAD, which names main in this clone, so both passes must
  // give the same commit. The second one starts with HEAD already detached there.
  for (const std::string base : {"main", ""}) {
    SCOPED_TRACE("base '" + base + "'");
    EXPECT_EQ(host_.detach_at_base(clone_, base), newest);
    EXPECT_EQ(head_of(clone_), newest);
    // git prints the word HEAD in place of a branch name when HEAD is detached.
    EXPECT_EQ(git(clone_, {"rev-parse", "--abbrev-ref", "HEAD"}), "HEAD\n");
    EXPECT_EQ(rev_parse(clone_, "fix-issue-k1"), unpushed);
    // The local main stays behind its remote: the newest commit is checked out directly and no
    // branch is moved to it.
    EXPECT_EQ(rev_parse(clone_, "main"), local_main);
    EXPECT_EQ(read(clone_, "later.txt"), "later\n");
    // Tracked on fix-issue-k1 and absent from the base, so the checkout removes it from the tree;
    // the branch checked above still holds it.
    EXPECT_FALSE(fs::exists(fs::path(clone_) / "k1.txt"));
  }
}

TEST_F(ReusedClone, TheBaseIsTheNamedBranchOrTheOneOriginHeadNames) {
  const std::string release = commit_on_remote(bare_, "release", "release.txt", "r\n");
  commit_on_remote(bare_, "main", "later.txt", "later\n");
  git(clone_, {"fetch", "-q", "origin"});
  EXPECT_EQ(host_.detach_at_base(clone_, "release"), release);
  EXPECT_EQ(head_of(clone_), release);

  // This second commit on release is not fetched before the call below, so getting its id back
  // proves that an empty base is fetched as well.
  const std::string newer = commit_on_remote(bare_, "release", "release.txt", "r2\n");
  // Changes the clone's own origin/HEAD and nothing on the remote, so it is the clone's record
  // that decides what an empty base means.
  git(clone_, {"remote", "set-head", "origin", "release"});
  EXPECT_EQ(host_.detach_at_base(clone_, ""), newer);
  EXPECT_EQ(read(clone_, "release.txt"), "r2\n");
}

TEST_F(ReusedClone, FilesInTheCheckoutsWayAreNamedAndNothingIsCheckedOut) {
  const std::string head = head_of(clone_);
  // The remote's main now tracks a path where the clone has an untracked file. git refuses a
  // checkout that would overwrite it, and the differing contents let the last check tell which of
  // the two is there.
  commit_on_remote(bare_, "main", "pelverin/docker-compose.yml", "services: {main: {}}\n");
  write(clone_, "pelverin/docker-compose.yml", "services: {}\n");
  try {
    host_.detach_at_base(clone_, "main");
    FAIL() << "no failure";
  } catch (const CheckoutConflictError& error) {
    EXPECT_THAT(error.what(), HasSubstr("files in the way: ['pelverin/docker-compose.yml']"));
  }
  // The failed checkout leaves HEAD and the file as they were, so a caller can clear the named
  // files and call again.
  EXPECT_EQ(head_of(clone_), head);
  EXPECT_EQ(read(clone_, "pelverin/docker-compose.yml"), "services: {}\n");
}

TEST_F(ReusedClone, AFetchThatFailsChecksOutTheLocalCopyAfterAWarning) {
  const std::string local_main = rev_parse(clone_, "main");
  git(clone_, {"checkout", "-q", "-b", "fix-issue-k1"});
  // No repository exists at this path, so the fetch fails while the commits already in the clone
  // stay usable.
  git(clone_, {"remote", "set-url", "origin", path("gone.git")});
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  EXPECT_EQ(host_.detach_at_base(clone_, "main"), local_main);

  // ElementsAre with a single matcher also demands that this is the only warning of the whole
  // call.
  EXPECT_THAT(log.messages(logging::WARN_UI), ElementsAre(HasSubstr("Could not fetch latest 'main' from origin")));
  EXPECT_EQ(head_of(clone_), local_main);
}

TEST_F(ReusedClone, NoBaseAndNoOriginHeadIsRefusedNamingWhatToDo) {
  // Takes away the clone's record of the remote's default branch, so an empty base has nothing to
  // resolve to. The call refuses and does not guess a branch.
  git(clone_, {"remote", "set-head", "origin", "--delete"});
  try {
    host_.detach_at_base(clone_, "");
    FAIL() << "no failure";
  } catch (const core::RuntimeError& error) {
    EXPECT_THAT(error.what(), HasSubstr("origin/HEAD names no branch"));
    EXPECT_THAT(error.what(), HasSubstr("name the repository's main branch"));
  }
}

}  // namespace
}  // namespace rirorer::services::git
