// Staging with exclusions, intent-to-add and its reset, commits and amends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "services/git/git_service_local.hpp"
#include "services/git/git_test_support.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::git {
namespace {

namespace fs = std::filesystem;
using data::GitRemoteStrategy;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::git;
using rirorer::testing::LoggedLine;


// Makes no repository by itself: some tests clone a remote, while others need one without commits
// or a folder that is no repository at all. The service under test is host_, and git run beside it
// is the independent witness of the index and the commits.
class Staging : public testing::ServiceSandbox {};

// A case acts on a clone and is then judged by its status and its log. In the status the first
// column is the index and the second the tree, so " A" is an intent-to-add entry and "A " a staged
// new file.
struct StagingCase {
  std::string name;
  std::function<void(Staging&, GitServiceLocal&, const std::string&)> act;  // on a clone holding base.txt
  std::string status;                                                      // git status --porcelain afterwards
  std::vector<LoggedLine> expected_lines;                                  // among the log lines
  std::vector<std::string> absent_fragments;                               // in no log line
};

class StagingTable : public Staging, public ::testing::WithParamInterface<StagingCase> {};

TEST_P(StagingTable, LeavesTheIndexAsExpected) {
  // The clone is made before the log capture starts, so the capture holds what the case itself
  // logs.
  const std::string clone = clone_of(bare_remote());
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  GetParam().act(*this, host_, clone);
  // Compared whole, so a file that was staged or left out by mistake shows, even where the case
  // says nothing about it.
  EXPECT_EQ(status(clone), GetParam().status);
  for (const auto& line : GetParam().expected_lines) EXPECT_THAT(log.logged_lines(), Contains(line));
  for (const auto& fragment : GetParam().absent_fragments) EXPECT_FALSE(log.contains(fragment)) << fragment;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StagingTable,
    ::testing::Values(
        StagingCase{"IntentToAddShowsNewFilesInDiffs",
                    [](Staging& t, GitServiceLocal& s, const std::string& c) {
                      t.write(c, "new.txt", "n\n");
                      s.pre_stage_all(c, std::nullopt);
                      // Checked inside the action because it is about the moment after the
                      // preview. An untracked file would be missing from git diff; the
                      // intent-to-add entry is what makes it appear as added.
                      EXPECT_EQ(git(c, {"diff", "--name-status"}), "A\tnew.txt\n");
                    },
                    " A new.txt\n",
                    {{logging::DEBUG, "Preview changes staged successfully."}},
                    {"Preview staging with exclusions: "}},
        StagingCase{"ResetIndexClearsIntentToAdd",
                    [](Staging& t, GitServiceLocal& s, const std::string& c) {
                      t.write(c, "new.txt", "n\n");
                      // The pattern matches no file, so new.txt does get its entry and there is
                      // something to reset. Passing a list at all is what brings the exclusions
                      // line into the log; the case above passes none and must not have it.
                      s.pre_stage_all(c, std::vector<std::string>{"nothing-matches/*"});
                      s.reset_index(c);
                    },
                    "?? new.txt\n",
                    {{logging::DEBUG_UI, "Preview staging with exclusions: ['nothing-matches/*']"},
                     {logging::DEBUG_UI, "Resetting index (clears intent-to-add entries)..."}},
                    {}},
        StagingCase{"ResetIndexKeepsWhatWasStagedBeforeThePreview",
                    [](Staging& t, GitServiceLocal& s, const std::string& c) {
                      t.write(c, "base.txt", "staged edit\n");
                      t.write(c, "staged new.txt", "s\n");
                      git(c, {"add", "base.txt", "staged new.txt"});
                      // The name holds a glob character and has to be treated as a literal path on
                      // the way into the index and out of it. Afterwards it is untracked again,
                      // while both files staged before the preview are still staged.
                      t.write(c, "new*.txt", "n\n");
                      s.pre_stage_all(c, std::nullopt);
                      s.reset_index(c);
                    },
                    "M  base.txt\nA  \"staged new.txt\"\n?? new*.txt\n",
                    {},
                    {"Error resetting index"}},
        StagingCase{"ExcludedPathsBackAtHeadAndUnmatchedPatternsWarn",
                    [](Staging& t, GitServiceLocal& s, const std::string& c) {
                      // One file for each outcome: the tracked base.txt keeps its edit but is
                      // unstaged (" M"), the new file under secret is untracked again, and
                      // keep.txt, which no pattern names, stays staged. The third pattern matches
                      // nothing and only causes a warning.
                      t.write(c, "base.txt", "changed\n");
                      t.write(c, "secret/key.txt", "k\n");
                      t.write(c, "keep.txt", "k\n");
                      s.stage_all(c, std::vector<std::string>{"base.txt", "secret/*", "nothing-matches/*"});
                      EXPECT_EQ(t.tmp_.read("clone/base.txt"), "changed\n");
                    },
                    " M base.txt\nA  keep.txt\n?? secret/\n",
                    {{logging::DEBUG_UI, "Unstaging excluded patterns: ['base.txt', 'secret/*', 'nothing-matches/*']"},
                     {logging::DEBUG, "Unstaged excluded pattern: secret/*"},
                     {logging::WARNING,
                      "Pattern 'nothing-matches/*' not in index (likely already in .gitignore), skipping"}},
                    {}},
        StagingCase{"DeletionsAreStagedIgnoredFilesStayOut",
                    [](Staging& t, GitServiceLocal& s, const std::string& c) {
                      // A staging that looked just at the files present would miss this deletion.
                      // debug.log is in neither the status nor the expected log text, because the
                      // .gitignore written beside it applies before it is committed.
                      fs::remove(fs::path(c) / "base.txt");
                      t.write(c, ".gitignore", "*.log\n");
                      t.write(c, "debug.log", "x\n");
                      s.stage_all(c, std::nullopt);
                    },
                    "A  .gitignore\nD  base.txt\n",
                    {{logging::DEBUG_UI, "Git status before staging:\nD base.txt\n?? .gitignore"}},
                    {"Unstaging excluded patterns: "}}),
    [](const auto& info) { return info.param.name; });

// A folder that is a git repository of its own, with a commit or none yet,
// made by the operator or by the agent: neither the preview nor the commit's
// staging takes it in (git would stage a pointer no clone can follow, or
// fail, and libgit2 refuses the path); the staging names it, and the rest
// is staged.
TEST_F(Staging, NestedRepositoriesAreLeftOutAndNamed) {
  const std::string clone = clone_of(bare_remote());
  // Lies beside the nested repository, so leaving out the whole tools folder would fail: the file
  // has to be staged and its neighbour not.
  write(clone, "tools/keep.txt", "k\n");
  write(clone, "tools/nested/inner.txt", "i\n");
  git(clone + "/tools/nested", {"init", "-q"});
  git(clone + "/tools/nested", {"add", "-A"});
  git(clone + "/tools/nested", {"-c", "user.name=Operator", "-c", "user.email=o@example.invalid", "commit", "-qm", "x"});
  // The second repository has no commit, and its name has spaces, which git's status puts in
  // quotes. The warnings expected below show the plain name.
  write(clone, "a fresh one/inner.txt", "i\n");
  git(clone + "/a fresh one", {"init", "-q"});
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  host_.pre_stage_all(clone, std::nullopt);
  EXPECT_EQ(git(clone, {"diff", "--name-status"}), "A\ttools/keep.txt\n");
  // Clears the preview's entry so that the real staging starts from an index without intent-to-add
  // entries.
  host_.reset_index(clone);
  EXPECT_THAT(log.messages(logging::WARN_UI), ::testing::IsEmpty()) << "the preview says nothing";

  host_.stage_all(clone, std::nullopt);

  EXPECT_EQ(status(clone), "A  tools/keep.txt\n?? \"a fresh one/\"\n?? tools/nested/\n");
  EXPECT_THAT(log.messages(logging::WARN_UI),
              ::testing::ElementsAre("Leaving a fresh one/ out of the commit of " + clone +
                                         ": it is a git repository of its own",
                                     "Leaving tools/nested/ out of the commit of " + clone +
                                         ": it is a git repository of its own"));
  host_.create_commit(clone, "with the nested ones left out");
  // Read from the commit itself: neither the nested files nor a pointer to their repositories got
  // into the tree.
  EXPECT_EQ(git(clone, {"ls-tree", "-r", "--name-only", "HEAD"}), "base.txt\ntools/keep.txt\n");

  // The staging of resolved files leaves them out the same way.
  write(clone, "tools/keep.txt", "resolved\n");
  host_.stage_all_resolved(clone);
  EXPECT_EQ(status(clone), "M  tools/keep.txt\n?? \"a fresh one/\"\n?? tools/nested/\n");
  // The capture has been running since before the preview, so it holds two warnings from stage_all
  // and two from this call.
  EXPECT_EQ(log.messages(logging::WARN_UI).size(), 4u) << "each is named again";
}

TEST_F(Staging, ResetIndexNeverRaises) {
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  // The sandbox's top folder is no repository, so git fails here. The call must return all the
  // same and leave the failure in the log as a warning.
  host_.reset_index(tmp_.str());
  EXPECT_THAT(log.messages(logging::WARN_UI), Contains(HasSubstr("Error resetting index: Git failed: fatal: not a git repository")));
}

TEST_F(Staging, RootCommitCreatesTheBranchHeadNames) {
  const std::string repo = path("fresh");
  // HEAD names trunk, a branch that does not exist until there is a commit. create_commit has to
  // make it with a commit that has no parent.
  git(tmp_.str(), {"init", "-q", "-b", "trunk", repo});
  write(repo, "a.txt", "a\n");
  host_.stage_all(repo, std::nullopt);
  host_.create_commit(repo, "first line\n\nbody without trailing newline");

  // %P is empty for a commit without parents, so the line starts with the separator.
  EXPECT_EQ(git(repo, {"log", "--format=%P|%an <%ae>|%cn <%ce>", "trunk"}), "|Bot <bot@example.com>|Bot <bot@example.com>\n");
  // In the raw commit the message follows the first blank line, and the + 2 steps over its two
  // newlines. The comparison is exact: no newline is added at the end, as git commit would do.
  EXPECT_EQ(git(repo, {"cat-file", "-p", "HEAD"}).substr(git(repo, {"cat-file", "-p", "HEAD"}).find("\n\n") + 2),
            "first line\n\nbody without trailing newline");
}

TEST_F(Staging, CommitWithNothingStagedKeepsTheParentsTree) {
  const std::string clone = clone_of(bare_remote());
  const std::string parent = rev_parse(clone, "HEAD");
  // git commit refuses when nothing is staged. create_commit makes the commit anyway, with the
  // same tree as its parent.
  host_.create_commit(clone, "empty change");
  EXPECT_EQ(rev_parse(clone, "HEAD^"), parent);
  EXPECT_EQ(rev_parse(clone, "HEAD^{tree}"), rev_parse(clone, parent + "^{tree}"));
}

TEST_F(Staging, AmendChangesOnlyTheTree) {
  const std::string clone = clone_of(bare_remote());
  // Takes in both names, addresses and dates and the full message. git's own amend would renew the
  // committer's date, so comparing this line afterwards holds amend_commit to keeping it.
  const std::string before = git(clone, {"log", "-1", "--format=%an|%ae|%ad|%cn|%ce|%cd|%B", "--date=raw"});
  const std::string old_head = rev_parse(clone, "HEAD");
  write(clone, "more.txt", "m\n");
  git(clone, {"add", "more.txt"});
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  host_.amend_commit(clone);

  EXPECT_NE(rev_parse(clone, "HEAD"), old_head);
  // The clone has a single commit, and the count is still 1 afterwards: the amended commit
  // replaces it and is not put on top.
  EXPECT_EQ(git(clone, {"rev-list", "--count", "HEAD"}), "1\n");
  EXPECT_EQ(git(clone, {"log", "-1", "--format=%an|%ae|%ad|%cn|%ce|%cd|%B", "--date=raw"}), before);
  // The commit has no parent, so git shows all its files as added, the old base.txt and the newly
  // staged more.txt.
  EXPECT_EQ(git(clone, {"show", "--format=", "--name-only", "HEAD"}), "base.txt\nmore.txt\n");
  EXPECT_THAT(log.messages(logging::DEBUG_UI), Contains(HasSubstr(". Message: change base.txt")));
}

TEST_F(Staging, AmendWithoutCommitsIsLoggedAndRaised) {
  const std::string repo = path("fresh");
  git(tmp_.str(), {"init", "-q", repo});
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  // Unlike reset_index, which logs and returns, amend_commit logs the error and throws as well, so
  // a caller cannot go on as if the commit had been changed.
  EXPECT_THROW(host_.amend_commit(repo), core::Error);
  EXPECT_THAT(log.logged_lines(),
              Contains(LoggedLine{logging::ERROR_UI, "Error amending commit: Cannot amend: no commits exist yet"}));
}

}  // namespace
}  // namespace rirorer::services::git
