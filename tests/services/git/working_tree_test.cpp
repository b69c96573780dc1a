// The combined diff, the modified files, and the ahead and behind checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "services/git/detail/local_steps.hpp"
#include "services/git/git_command_error.hpp"
#include "services/git/git_service_local.hpp"
#include "services/git/git_test_support.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::git {
namespace {

using data::GitRemoteStrategy;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testing::git;
using rirorer::testing::LoggedLine;


// Adds no members. It gives the suite its name and is the type that the case lambdas below take,
// so the parameterised fixtures derive from it.
class WorkingTree : public testing::ServiceSandbox {};

// A side with an empty patch gets no heading at all. With both present, the line feed that ends
// the staged part and the one that joins the parts make the empty line: "S\n", "\n", then the
// second heading.
TEST(CombinePatches, HeadingsForTheSidesThatChanged) {
  EXPECT_EQ(_combine_patches("", ""), "");
  EXPECT_EQ(_combine_patches("S", ""), "=== STAGED CHANGES ===\nS\n");
  EXPECT_EQ(_combine_patches("", "U"), "=== UNSTAGED CHANGES ===\nU\n");
  EXPECT_EQ(_combine_patches("S", "U"), "=== STAGED CHANGES ===\nS\n\n=== UNSTAGED CHANGES ===\nU\n");
}

// One state of the work tree and what the diff must show for it. Rows without headings expect an
// empty diff, and they are the ones where the fall-back runs.
struct DiffCase {
  std::string name;
  std::function<void(WorkingTree&, const std::string&)> change;  // on a clone holding base.txt
  std::vector<std::string> headings;                             // in the order they appear
  bool fallback;                                                 // the git fall-back ran
};

class CurrentDiff : public WorkingTree, public ::testing::WithParamInterface<DiffCase> {};

// Collects in the order of its own list, not by position in the text; the `starts_with` check in
// the test is what pins the heading that opens the diff.
std::vector<std::string> headings_of(const std::string& diff) {
  std::vector<std::string> found;
  for (const char* heading : {"=== STAGED CHANGES ===", "=== UNSTAGED CHANGES ==="})
    if (diff.find(heading) != std::string::npos) found.emplace_back(heading);
  return found;
}

TEST_P(CurrentDiff, ShowsEachChangedSideUnderItsHeading) {
  const std::string clone = clone_of(bare_remote());
  GetParam().change(*this, clone);
  // Opened after the change, so the fall-back line looked for below can only come from the call
  // under test.
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  const std::string diff = host_.get_current_diff(clone);

  EXPECT_EQ(headings_of(diff), GetParam().headings);
  // `front()` needs at least one heading, and the rows that expect an empty diff have none.
  if (!diff.empty()) {
    EXPECT_TRUE(diff.starts_with(GetParam().headings.front() + "\ndiff --git")) << diff;
  }
  EXPECT_EQ(log.contains("Found no changes, falling back to git command"), GetParam().fallback);
}

INSTANTIATE_TEST_SUITE_P(
    Sides, CurrentDiff,
    ::testing::Values(
        DiffCase{"Clean", [](WorkingTree&, const std::string&) {}, {}, true},
        DiffCase{"StagedOnly",
                 [](WorkingTree& t, const std::string& c) {
                   // Staged and not touched again, so the index differs from HEAD while the work
                   // tree equals the index: the unstaged side stays empty.
                   t.write(c, "base.txt", "staged\n");
                   git(c, {"add", "base.txt"});
                 },
                 {"=== STAGED CHANGES ==="}, false},
        DiffCase{"UnstagedOnly", [](WorkingTree& t, const std::string& c) { t.write(c, "base.txt", "edit\n"); },
                 {"=== UNSTAGED CHANGES ==="}, false},
        DiffCase{"Both",
                 [](WorkingTree& t, const std::string& c) {
                   // Two separate files, one per side. The new file must be added, since git's
                   // diff leaves out untracked files; base.txt is tracked and shows up without it.
                   t.write(c, "staged.txt", "s\n");
                   git(c, {"add", "staged.txt"});
                   t.write(c, "base.txt", "edit\n");
                 },
                 {"=== STAGED CHANGES ===", "=== UNSTAGED CHANGES ==="}, false},
        DiffCase{"UntrackedOnly", [](WorkingTree& t, const std::string& c) { t.write(c, "new.txt", "n\n"); }, {},
                 true}),
    [](const auto& info) { return info.param.name; });

// Checks the seam on real patches, where the table above looks at headings only: an empty line,
// the second heading, then directly the patch of base.txt.
TEST_F(WorkingTree, BothSidesLeaveOneEmptyLineBetweenThem) {
  const std::string clone = clone_of(bare_remote());
  write(clone, "staged.txt", "s\n");
  git(clone, {"add", "staged.txt"});
  write(clone, "base.txt", "edit\n");
  const std::string diff = host_.get_current_diff(clone);
  EXPECT_THAT(diff, HasSubstr("\n\n=== UNSTAGED CHANGES ===\ndiff --git a/base.txt b/base.txt\n"));
}

// An untracked file makes the status non-empty, yet no diff command prints it, not even the one
// against HEAD. The answer is therefore empty although the tree is not clean.
TEST_F(WorkingTree, UntrackedOnlyRunsTheUnstagedCommandsAndGivesNothing) {
  const std::string clone = clone_of(bare_remote());
  write(clone, "new.txt", "n\n");
  // Made after the clone and the write, so the list holds just the calls of `get_current_diff`.
  testing::RecordingGit recorder(path("bin"));
  EXPECT_EQ(host_.get_current_diff(clone), "");
  std::vector<std::vector<std::string>> args;
  for (const auto& call : recorder.calls()) args.push_back(call.args);
  // Compared as a whole and in order: a command added, dropped or moved fails here. No `--cached`
  // diff appears, as nothing is staged, and the diff against HEAD comes last, once the unstaged
  // commands have given nothing.
  EXPECT_EQ(args, (std::vector<std::vector<std::string>>{
                      {"status", "--porcelain", "-z"},
                      {"diff", "--no-ext-diff", "--no-textconv"},
                      {"diff", "--summary"},
                      {"diff", "--no-ext-diff", "--no-textconv", "HEAD"}}));
}

// Here the failure reaches the caller as well as the log, unlike `get_modified_files`, which
// answers a folder without a repository with an empty list.
TEST_F(WorkingTree, DiffOfANonRepositoryIsLoggedAndRaised) {
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  EXPECT_ANY_THROW(host_.get_current_diff(tmp_.str()));
  EXPECT_THAT(log.messages(logging::DEBUG_UI), Contains(HasSubstr("Error getting current diff: ")));
}

// Each file covers one rule. base.txt is changed in both index and work tree but counts once;
// dir/new.txt is named itself, where git's default status would show only "dir/"; x.log is ignored
// by a .gitignore that is itself untracked and so listed.
TEST_F(WorkingTree, ModifiedFilesListEachPathOnce) {
  const std::string clone = clone_of(bare_remote());
  write(clone, "base.txt", "staged\n");
  git(clone, {"add", "base.txt"});
  write(clone, "base.txt", "and again\n");
  write(clone, "dir/new.txt", "n\n");
  write(clone, ".gitignore", "*.log\n");
  write(clone, "x.log", "ignored\n");
  EXPECT_THAT(host_.get_modified_files(clone), UnorderedElementsAre("base.txt", "dir/new.txt", ".gitignore"));
}

// Names as they are on disk: git quotes a byte outside ASCII and a line
// feed in a listing without -z.
struct FileNameCase {
  std::string name;
  std::function<void(WorkingTree&, const std::string&)> change;  // on a clone holding base.txt
  // The raw names, without git's quotes or escapes; order does not matter.
  std::vector<std::string> listed;
};
// Found by gtest through the argument's namespace. Without it a failing case would be printed as a
// dump of the struct's bytes.
void PrintTo(const FileNameCase& c, std::ostream* os) { *os << c.name; }

class ModifiedFileNames : public WorkingTree, public ::testing::WithParamInterface<FileNameCase> {};

TEST_P(ModifiedFileNames, AreListedByteForByte) {
  const std::string clone = clone_of(bare_remote());
  // Comes before `change`, because the first row commits.
  identify(clone);
  GetParam().change(*this, clone);
  // Both listings must agree on the names; they differ only in how they report a failure, which
  // the test on `.gitmodules` shows.
  EXPECT_THAT(host_.get_modified_files(clone), ::testing::UnorderedElementsAreArray(GetParam().listed));
  EXPECT_THAT(host_.list_modified_files(clone), ::testing::UnorderedElementsAreArray(GetParam().listed));
}

INSTANTIATE_TEST_SUITE_P(
    Names, ModifiedFileNames,
    ::testing::Values(
        FileNameCase{"NonAsciiCommittedThenChanged",
                     [](WorkingTree& t, const std::string& c) {
                       // Committed first so that the name comes back as a change to a tracked
                       // file, not as a new one. Quoted by git it would read "donn\303\251es.py",
                       // which names no file on disk.
                       t.write(c, "données.py", "x = 1\n");
                       t.commit_all(c, "add");
                       t.write(c, "données.py", "x = 2\n");
                     },
                     {"données.py"}},
        FileNameCase{"NonAsciiStaged",
                     [](WorkingTree& t, const std::string& c) {
                       // The folder's name has a byte outside ASCII too, so the whole path has to
                       // come through, not just its last part.
                       t.write(c, "café/menü.txt", "m\n");
                       git(c, {"add", "."});
                     },
                     {"café/menü.txt"}},
        FileNameCase{"LineFeedUntracked",
                     [](WorkingTree& t, const std::string& c) { t.write(c, "new\nline.txt", "n\n"); },
                     {"new\nline.txt"}},
        FileNameCase{"LineFeedAndTabStaged",
                     [](WorkingTree& t, const std::string& c) {
                       // A parser that splits at line feeds would make two paths of this one,
                       // "a\tb" and "c.txt". With -z the entries end in a NUL byte, which no path
                       // can contain.
                       t.write(c, "a\tb\nc.txt", "n\n");
                       git(c, {"add", "."});
                     },
                     {"a\tb\nc.txt"}},
        FileNameCase{"SpacesAtBothEnds",
                     [](WorkingTree& t, const std::string& c) {
                       // Guards against trimming. In git's porcelain status the entry for base.txt
                       // starts with a space (" M base.txt") and the one for this name ends with a
                       // space, so stripping the output would damage them.
                       t.write(c, " lead and trail ", "s\n");
                       t.write(c, "base.txt", "edit\n");
                     },
                     {" lead and trail ", "base.txt"}}),
    [](const auto& info) { return info.param.name; });

// A `.gitmodules` that git rejects stops every listing: the soft answer is
// no path, the raising one names git's reason.
TEST_F(WorkingTree, ARejectedGitmodulesFailsTheListingThatMustTellNoChangeFromFailure) {
  const std::string clone = clone_of(bare_remote());
  identify(clone);
  // Puts a submodule link (mode 160000) straight into the index, pointing at the clone's own HEAD
  // commit. Git then treats "lib" as a submodule without one being cloned.
  git(clone, {"update-index", "--add", "--cacheinfo", "160000," + rev_parse(clone, "HEAD") + ",lib"});
  write(clone, ".gitmodules", "[submodule \"lib\"]\n\tpath = lib\n\turl = ./lib\n");
  // Committed as staged: `add -A` would take the checkout's missing folder
  // for the submodule's removal.
  git(clone, {"add", ".gitmodules"});
  // The valid `.gitmodules` is committed before the bad one is written, so that the set-up's own
  // git commands do not meet the rejected value.
  git(clone, {"commit", "-qm", "submodule"});
  // Git does not accept a command, a value beginning with "!", as `update` in this file and stops
  // with the message expected below.
  write(clone, ".gitmodules", "[submodule \"lib\"]\n\tpath = lib\n\turl = ./lib\n\tupdate = !false\n");
  // A real change, so the empty list below means that the listing failed and not that the tree is
  // clean. A caller who must tell the two apart needs `list_modified_files`.
  write(clone, "base.txt", "fixed\n");

  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  EXPECT_THAT(host_.get_modified_files(clone), IsEmpty());
  EXPECT_THAT(log.messages(logging::ERROR), Contains(HasSubstr("invalid value for 'submodule.lib.update'")));
  // ThrowsMessage takes a callable, hence the lambda; it checks both the exception's type and its
  // text.
  EXPECT_THAT([&] { host_.list_modified_files(clone); },
              ::testing::ThrowsMessage<GitCommandError>(HasSubstr("invalid value for 'submodule.lib.update'")));
}

// Same soft answer as for the rejected file: no paths, with the reason left in the log at ERROR.
TEST_F(WorkingTree, ModifiedFilesOfANonRepositoryAreNone) {
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  EXPECT_THAT(host_.get_modified_files(tmp_.str()), IsEmpty());
  EXPECT_THAT(log.messages(logging::ERROR), Contains(HasSubstr("Error getting modified files: Git failed: ")));
}

// ---- ahead and behind ----

struct AheadCase {
  std::string name;
  std::function<void(WorkingTree&, const std::string&)> shape;  // on a clone with local "main"
  std::string branch;
  std::string base;
  bool ahead;
  // A part of the debug line that gives the reason. Several rows answer false, for the same
  // commit, a base that moved on or a missing branch, and only this text tells them apart.
  std::string telling_line;
};

class AheadOfBase : public WorkingTree, public ::testing::WithParamInterface<AheadCase> {};

// Adds the one file by name, so nothing else in the work tree slips into the commit. The content
// is derived from the name, which gives each differently named file a commit of its own.
void commit_file(WorkingTree& t, const std::string& clone, const std::string& file) {
  t.write(clone, file, file + "\n");
  git(clone, {"add", file});
  git(clone, {"commit", "-q", "-m", file});
}

TEST_P(AheadOfBase, ComparesLocalBranchesOnly) {
  const std::string clone = clone_of(bare_remote());
  // Created without checking it out: both branches start at the same commit and HEAD stays on
  // main, so a shape that wants commits on "work" has to switch first.
  git(clone, {"branch", "work"});
  GetParam().shape(*this, clone);
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  EXPECT_EQ(host_.has_commits_ahead_of_base(clone, GetParam().branch, GetParam().base), GetParam().ahead);
  EXPECT_THAT(log.messages(logging::DEBUG_UI), Contains(HasSubstr(GetParam().telling_line)));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, AheadOfBase,
    ::testing::Values(
        AheadCase{"SameBranch", [](WorkingTree&, const std::string&) {}, "main", "main", false,
                  "Branch is at the same commit as base, no commits ahead."},
        AheadCase{"FreshBranch", [](WorkingTree&, const std::string&) {}, "work", "main", false,
                  "Branch is at the same commit as base"},
        AheadCase{"OneCommitOn",
                  [](WorkingTree& t, const std::string& c) {
                    // After this commit "work" holds one commit that main lacks, and main holds
                    // none that "work" lacks.
                    git(c, {"checkout", "-q", "work"});
                    commit_file(t, c, "w.txt");
                  },
                  "work", "main", true, "Branch is ahead of base: True"},
        AheadCase{"BaseMovedOn", [](WorkingTree& t, const std::string& c) { commit_file(t, c, "m.txt"); }, "work",
                  "main", false, "Branch is ahead of base: False"},
        AheadCase{"Diverged",
                  [](WorkingTree& t, const std::string& c) {
                    // One commit goes on main, then one on "work", which still starts from the old
                    // tip. "work" is now both ahead and behind, and one commit of its own is
                    // enough for true.
                    commit_file(t, c, "m.txt");
                    git(c, {"checkout", "-q", "work"});
                    commit_file(t, c, "w.txt");
                  },
                  "work", "main", true, "Branch is ahead of base: True"},
        AheadCase{"MissingBranch", [](WorkingTree&, const std::string&) {}, "ghost", "main", false,
                  "One of the branches not found: branch_ref=None, base_ref=refs/heads/main"},
        AheadCase{"BaseOnlyOnTheRemote", [](WorkingTree&, const std::string& c) { git(c, {"branch", "-D", "work"}); },
                  "main", "work", false, "One of the branches not found: branch_ref=refs/heads/main, base_ref=None"}),
    [](const auto& info) { return info.param.name; });

// The counts drive the set-up and are also the numbers expected in the log lines; the two flags
// are the answers of the two checks.
struct RemoteCheckCase {
  std::string name;
  int local_commits;   // made on HEAD after the clone
  int remote_commits;  // pushed to the remote's main by someone else
  // "ghost" exists nowhere, which makes both checks fail; they answer false and warn instead of
  // throwing.
  std::string branch;
  bool local_ahead;
  bool remote_ahead;
};

class RemoteChecks : public WorkingTree, public ::testing::WithParamInterface<RemoteCheckCase> {};

// Under both strategies: HOST reaches the bare remote by path, PAT the same
// repository over loopback HTTP with the token.
TEST_P(RemoteChecks, CountAfterTheFetch) {
  const std::string bare = bare_remote("team.git");
  testing::SmartHttpServer server(tmp_.str(), testing::TEST_TOKEN);
  // Both clones are taken before the remote gets its new commits, so their origin/main is out of
  // date. The counts below come out right only if the service fetches first.
  const std::string host_clone = clone_of(bare, "host-clone");
  const std::string pat_clone = clone_of(bare, "pat-clone");
  // The clone itself was made by path and needed no token; from here on, its origin is the HTTP
  // server.
  git(pat_clone, {"remote", "set-url", "origin", server.url("team.git")});
  // The index goes into the file name (r0, r1), so that every round has something new to commit.
  for (int i = 0; i < GetParam().remote_commits; ++i) commit_on_remote(bare, "main", "r" + std::to_string(i), "r\n");
  for (const auto& clone : {host_clone, pat_clone})
    for (int i = 0; i < GetParam().local_commits; ++i) commit_file(*this, clone, "l" + std::to_string(i));

  for (auto [service, clone] : {std::pair{&host_, host_clone}, std::pair{&pat_, pat_clone}}) {
    // One capture per service: with a shared one, the lines of the first round could satisfy the
    // checks of the second.
    rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
    EXPECT_EQ(service->has_local_commits_ahead_of_remote_branch(clone, GetParam().branch, "origin"),
              GetParam().local_ahead)
        << clone;
    // Asked of the same clone straight after the other check, so the two answers describe one
    // state; for "Diverged" both are true.
    EXPECT_EQ(service->has_new_commits_on_target(clone, GetParam().branch, "origin"), GetParam().remote_ahead)
        << clone;
    if (GetParam().branch == "main") {
      // The count is logged even when it is zero. For "RemoteAhead" this line says 0 commit(s),
      // and the one checked next says 2 new commit(s).
      EXPECT_THAT(log.messages(logging::DEBUG_UI),
                  Contains("Local HEAD has " + std::to_string(GetParam().local_commits) +
                           " commit(s) ahead of origin/main"));
      EXPECT_THAT(log.messages(logging::DEBUG_UI),
                  Contains("Remote origin/main has " + std::to_string(GetParam().remote_commits) +
                           " new commit(s) ahead of HEAD"));
    } else {
      // Both answers are false here, just as for "Equal"; the warnings are what show that the
      // checks failed rather than counted zero.
      EXPECT_THAT(log.messages(logging::WARN_UI),
                  Contains(HasSubstr("Failed to check local commits ahead of origin/" + GetParam().branch + ": ")));
      EXPECT_THAT(log.messages(logging::WARN_UI), Contains(HasSubstr("Failed to check for new commits on target: ")));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, RemoteChecks,
                         ::testing::Values(RemoteCheckCase{"Equal", 0, 0, "main", false, false},
                                           RemoteCheckCase{"LocalAhead", 1, 0, "main", true, false},
                                           RemoteCheckCase{"RemoteAhead", 0, 2, "main", false, true},
                                           RemoteCheckCase{"Diverged", 1, 1, "main", true, true},
                                           RemoteCheckCase{"MissingBranch", 0, 0, "ghost", false, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::services::git
