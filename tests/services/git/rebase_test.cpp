// Rebase onto a fetched remote branch and the settling of its conflicts, on
// real clones of a bare origin.
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/git/detail/local_steps.hpp"
#include "services/git/git_command_error.hpp"
#include "services/git/git_service_local.hpp"
#include "services/git/git_test_support.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::git {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing::git;

// Each test gets a fresh bare origin and a clone of it, and works on the clone through the
// sandbox's service. Members are initialised in the order they are declared, so bare_ has to stay
// above clone_, which is cloned from it.
class Rebase : public testing::ServiceSandbox {
 protected:
  // The body runs after the member initialisers, so the clone is already there when it is given
  // its identity.
  Rebase() { identify(clone_); }
  // A local commit per content of base.txt, each conflicting with the remote's.
  void conflicting_history(const std::vector<std::string>& local_contents) {
    for (const auto& content : local_contents) {
      // Each round rewrites the same file, so every local commit builds on the one before it and
      // the rebase has to replay them one by one.
      write(clone_, "base.txt", content);
      commit_all(clone_, "local " + content);
    }
    // Made on the bare repository after the clone was taken: the clone learns of this commit only
    // through the fetch inside rebase_onto_branch. It rewrites the same file from the same
    // starting point as the local commits, which is what makes the replay stop.
    remote_head_ = commit_on_remote(bare_, "main", "base.txt", "remote\n");
  }
  std::string bare_ = bare_remote();
  std::string clone_ = clone_of(bare_);
  // Empty until conflicting_history has run. It is the commit the local ones must end up on.
  std::string remote_head_;
};

TEST_F(Rebase, RealConflictIsReportedThenFixedAndContinuedToTheEnd) {
  conflicting_history({"local\n"});
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  // A stop on conflicts is an ordinary answer, false with a warning, and the rebase stays open for
  // the caller to settle. Other failures are raised, as FailedHostFetchIsRaisedAsUnexpected shows.
  EXPECT_FALSE(host_.rebase_onto_branch(clone_, "main", "origin"));
  EXPECT_THAT(log.messages(logging::WARN_UI),
              ElementsAre(AllOf(StartsWith("Rebase encountered conflicts: Git failed: "), HasSubstr("could not apply"))));
  EXPECT_TRUE(host_.is_rebase_in_progress(clone_));
  EXPECT_THAT(host_.get_rebase_conflict_files(clone_), ElementsAre("base.txt"));
  EXPECT_THAT(host_.get_conflict_files(clone_), ElementsAre("base.txt"));

  // The test only writes the file and never stages it: continue_rebase itself has to take the
  // resolution into the index before git will go on.
  write(clone_, "base.txt", "resolved\n");
  host_.continue_rebase(clone_);

  EXPECT_FALSE(host_.is_rebase_in_progress(clone_));
  // One local commit was replayed, so the parent of HEAD must be the remote's commit itself. With
  // two local commits it would be HEAD~2.
  EXPECT_EQ(rev_parse(clone_, "HEAD~1"), remote_head_);
  EXPECT_EQ(git(clone_, {"show", "HEAD:base.txt"}), "resolved\n");
  EXPECT_THAT(log.messages(logging::DEBUG_UI), ::testing::Contains("Rebase continued successfully."));
}

// The conflicted files go to the agent as paths it opens: each as it is on
// disk, never in git's quoted form.
TEST_F(Rebase, ConflictedFilesAreNamedByteForByte) {
  // One name outside ASCII, one with a line break and one with blanks at both ends. Reading git's
  // output line by line, trimming it or taking its quoted form would each spoil at least one of
  // them.
  const std::vector<std::string> names{"données.py", "new\nline.txt", " spaced "};
  for (const std::string& name : names) write(clone_, name, "local\n");
  // All three files go into a single local commit, so the replay stops once with all of them in
  // conflict. The remote adds the same paths with other contents, which makes each a file added on
  // both sides.
  commit_all(clone_, "local");
  for (const std::string& name : names) commit_on_remote(bare_, "main", name, "remote\n");

  EXPECT_FALSE(host_.rebase_onto_branch(clone_, "main", "origin"));

  // The order of the names is left open; only the set of them and their exact bytes are pinned.
  EXPECT_THAT(host_.get_rebase_conflict_files(clone_), ::testing::UnorderedElementsAreArray(names));
  EXPECT_THAT(host_.get_conflict_files(clone_), ::testing::UnorderedElementsAreArray(names));
}

TEST_F(Rebase, ContinueThatStopsAgainRaisesAndStaysInProgress) {
  // Two local commits make two stops. The first is "local one" against "remote"; once that is
  // settled as "resolved", the change from "local one" to "local two" no longer fits the file, and
  // the replay stops again.
  conflicting_history({"local one\n", "local two\n"});
  ASSERT_FALSE(host_.rebase_onto_branch(clone_, "main", "origin"));
  write(clone_, "base.txt", "resolved\n");
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  // The same kind of stop that rebase_onto_branch answers with false is raised here, so a caller
  // settling conflicts in turn has to catch it.
  EXPECT_THROW(host_.continue_rebase(clone_), GitCommandError);

  EXPECT_THAT(log.messages(logging::ERROR_UI), ElementsAre(StartsWith("Error continuing rebase: Git failed: ")));
  // The exception does not abort anything: the second conflict is still open in the clone and can
  // be settled and continued.
  EXPECT_TRUE(host_.is_rebase_in_progress(clone_));
}

// The clone's own settings name another user (as the host's do): the
// commits the rebase writes are still the service's, so that the amend rule
// goes on knowing the worker's rebased commit as its own.
TEST_F(Rebase, TheRebasedCommitsAreCommittedUnderTheServicesIdentity) {
  // The two ways a rebase can write commits: in one go, or through continue_rebase after a stop. A
  // failed ASSERT inside a lambda returns from that lambda only, and it needs a void return type,
  // which std::function<void()> gives.
  const std::vector<std::function<void()>> rebases{
      [&] { ASSERT_TRUE(host_.rebase_onto_branch(clone_, "main", "origin")); },
      [&] {
        ASSERT_FALSE(host_.rebase_onto_branch(clone_, "main", "origin"));
        write(clone_, "base.txt", "resolved\n");
        host_.continue_rebase(clone_);
      }};
  // Both rounds run on the same clone and origin, the second on top of what the first left. Round
  // 0 touches local.txt and other.txt, which cannot collide; round 1 touches base.txt on both
  // sides and must stop. In round 1 the earlier local commit is replayed as well, and HEAD is the
  // newer one.
  for (std::size_t road = 0; road < rebases.size(); ++road) {
    SCOPED_TRACE(road == 0 ? "a clean rebase" : "a rebase continued after its conflict");
    const std::string local_content = "local " + std::to_string(road) + "\n";
    write(clone_, road == 0 ? "local.txt" : "base.txt", local_content);
    git(clone_, {"add", "-A"});
    // The -c options override the clone's settings for this one commit, so that it carries the
    // service's identity from the start, as author and as committer.
    git(clone_, {"-c", "user.name=Bot", "-c", "user.email=bot@example.com", "commit", "-qm", "the worker's"});
    commit_on_remote(bare_, "main", road == 0 ? "other.txt" : "base.txt", "remote " + std::to_string(road) + "\n");

    rebases[road]();

    // Author before the bar, committer after it. A rebase keeps the author but writes the
    // committer anew, so the second half is the one that would show the clone's own user if the
    // service did not pass its identity.
    EXPECT_EQ(git(clone_, {"log", "-1", "--format=%an <%ae>|%cn <%ce>", "HEAD"}),
              "Bot <bot@example.com>|Bot <bot@example.com>\n");
    // No value means that the last commit counts as the service's own.
    EXPECT_EQ(host_.foreign_last_commit(clone_), std::nullopt);
  }
}

TEST_F(Rebase, RebaseStartedWhileOneIsOpenStopsOnIt) {
  conflicting_history({"local\n"});
  ASSERT_FALSE(host_.rebase_onto_branch(clone_, "main", "origin"));
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  // A rebase that is already open gives false as a fresh conflict does, not an exception, but the
  // warning is worded differently: "Rebase stopped due to conflicts" here, "Rebase encountered
  // conflicts" for the first stop.
  EXPECT_FALSE(host_.rebase_onto_branch(clone_, "main", "origin"));
  EXPECT_THAT(log.messages(logging::WARN_UI), ElementsAre(StartsWith("Rebase stopped due to conflicts: Git failed: ")));
}

TEST_F(Rebase, FailedHostFetchIsRaisedAsUnexpected) {
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  // The branch is missing on the remote, so the fetch fails before any rebase begins. This is
  // raised and logged as an error, and the last check shows that no rebase state is left behind.
  EXPECT_THROW(host_.rebase_onto_branch(clone_, "no-such-branch", "origin"), GitCommandError);
  EXPECT_THAT(log.messages(logging::ERROR_UI),
              ElementsAre(StartsWith("Rebase failed with unexpected error: Git failed: ")));
  EXPECT_FALSE(host_.is_rebase_in_progress(clone_));
}

// A branch that already holds the remote's newest commit is left as it is:
// a rebase would replay it and drop its merges, a merge of the remote's
// branch made by hand among them.
struct HeldUpstreamCase {
  // Also the suffix of the test's name, so it must be unique among the rows and made of letters
  // and digits.
  std::string name;
  // Leaves the clone's branch holding origin/main.
  std::function<void(testing::ServiceSandbox&, const std::string& bare, const std::string& clone)> arrange;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const HeldUpstreamCase& c, std::ostream* os) { *os << c.name; }

class HeldUpstream : public Rebase, public ::testing::WithParamInterface<HeldUpstreamCase> {};

TEST_P(HeldUpstream, LeavesTheBranchAsItIs) {
  // The rows are lambdas outside the fixture, so they reach only the public helpers of the sandbox
  // passed to them; the two paths, protected members here, are handed over as arguments.
  GetParam().arrange(*this, bare_, clone_);
  const std::string before = head_of(clone_);
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  EXPECT_TRUE(host_.rebase_onto_branch(clone_, "main", "origin"));

  EXPECT_EQ(head_of(clone_), before);
  EXPECT_EQ(rev_parse(clone_, "refs/remotes/origin/main"), rev_parse(bare_, "main")) << "fetched first";
  const auto lines = log.messages(logging::DEBUG_UI);
  // Only the first and the last line are pinned, whatever is logged between them. The size check
  // stops the test before front() and back() could be called on an empty list, or both name the
  // same line.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "Fetching latest 'main' from 'origin'...");
  EXPECT_EQ(lines.back(), "The current branch already holds origin/main; it is left as it is.");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HeldUpstream,
    ::testing::Values(
        HeldUpstreamCase{"ALocalCommitOnTheRemoteHead",
                         [](testing::ServiceSandbox& t, const std::string&, const std::string& clone) {
                           // The plain case: the branch is the remote's head with one commit on
                           // top, and there is nothing to replay it onto.
                           t.write(clone, "local.txt", "local\n");
                           t.commit_all(clone, "local");
                         }},
        HeldUpstreamCase{"AMergeOfTheRemotesNewestCommitMadeByHand",
                         [](testing::ServiceSandbox& t, const std::string& bare, const std::string& clone) {
                           // The local commit comes before the remote's, so the two histories part
                           // and the merge below gets two real parents.
                           t.write(clone, "local.txt", "local\n");
                           t.commit_all(clone, "local");
                           t.commit_on_remote(bare, "main", "other.txt", "remote\n");
                           // The fetch by hand brings in the remote's commit, so that origin/main
                           // names it when it is merged.
                           git(clone, {"fetch", "-q", "origin"});
                           git(clone, {"-c", "user.name=Reviewer", "-c", "user.email=r@example.invalid", "merge", "-q",
                                       "--no-ff", "origin/main", "-m", "Merge main"});
                         }}),
    [](const auto& info) { return info.param.name; });

// The other side: a branch the remote's newest commit is not on is rebased.
TEST_F(Rebase, BranchBehindTheRemoteHeadIsRebased) {
  // The two sides touch different files, so the replay needs no settling and the call answers
  // true.
  write(clone_, "local.txt", "local\n");
  commit_all(clone_, "local");
  const std::string remote = commit_on_remote(bare_, "main", "other.txt", "remote\n");
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  EXPECT_TRUE(host_.rebase_onto_branch(clone_, "main", "origin"));

  EXPECT_EQ(head_of(clone_, "HEAD~1"), remote);
  const auto lines = log.messages(logging::DEBUG_UI);
  ASSERT_GE(lines.size(), 2u);
  // Only the end of the log is compared, since the lines of the fetch come first. The size check
  // above keeps end() - 2 within the list.
  EXPECT_THAT(std::vector<std::string>(lines.end() - 2, lines.end()),
              ElementsAre("Rebasing current branch onto origin/main...", "Rebase completed successfully."));
}

// What the rebase makes of a reviewer's commit on the branch: the service's
// commit now, with their authorship, which the amend rule still leaves alone
// and names as rewritten.
TEST_F(Rebase, AReviewersRebasedCommitStaysTheirs) {
  write(clone_, "notes.md", "note\n");
  git(clone_, {"add", "-A"});
  git(clone_, {"-c", "user.name=Reviewer", "-c", "user.email=r@example.invalid", "commit", "-qm", "Reviewer: note"});
  // Without a new commit on the remote the branch would already hold its head and be left as it
  // is, and the reviewer's commit would never be rewritten.
  commit_on_remote(bare_, "main", "other.txt", "remote\n");

  ASSERT_TRUE(host_.rebase_onto_branch(clone_, "main", "origin"));

  const std::optional<ForeignCommit> last = host_.foreign_last_commit(clone_);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->author, "Reviewer <r@example.invalid>");
  // The author is still the reviewer while the committer is now the service. Compare the worker's
  // rebased commit, where both are the service and no foreign commit is reported.
  EXPECT_TRUE(last->rebased_by_the_service);
}

TEST_F(Rebase, AbortWithoutRebaseOnlyWarns) {
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  // Nothing is raised: git's refusal to abort without a rebase ends as a warning, so a caller may
  // abort without asking first.
  host_.abort_rebase(clone_);
  EXPECT_THAT(log.messages(logging::WARN_UI),
              ElementsAre(StartsWith("Error aborting rebase (may not be in rebase state): Git failed: ")));
}

TEST_F(Rebase, AbortThenRestoreAndCleanClearTheLeftovers) {
  conflicting_history({"local\n"});
  // Taken before the rebase detaches and moves HEAD; the abort has to bring the branch back to
  // exactly this commit.
  const std::string before = head_of(clone_);
  ASSERT_FALSE(host_.rebase_onto_branch(clone_, "main", "origin"));
  host_.abort_rebase(clone_);
  EXPECT_EQ(head_of(clone_), before);
  EXPECT_FALSE(host_.is_rebase_in_progress(clone_));

  write(clone_, "base.txt", "scribbled\n");
  write(clone_, "stray/new.txt", "new\n");
  // The ignore rule is kept inside .git, where it is not an untracked file itself. A new
  // .gitignore would be removed by the cleaning along with the rest.
  write(clone_, ".git/info/exclude", "*.log\n");
  write(clone_, "kept.log", "ignored\n");
  host_.checkout_all_files(clone_);
  // The content is that of the local commit, not the remote's and not the first one, because the
  // abort has put HEAD back there. The untracked file is still present: this step restores tracked
  // files only.
  EXPECT_EQ(read(clone_, "base.txt"), "local\n");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(clone_) / "stray/new.txt"));

  host_.clean_untracked(clone_);
  // The folder goes together with the file in it, while the ignored kept.log stays.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(clone_) / "stray"));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(clone_) / "kept.log"));
}

TEST_F(Rebase, QueriesOutsideARebase) {
  const std::string plain = path("plain");
  std::filesystem::create_directories(plain);
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  EXPECT_FALSE(host_.is_rebase_in_progress(plain));
  // Neither a folder without a repository nor a path that does not exist raises; both simply have
  // no rebase in progress.
  EXPECT_FALSE(host_.is_rebase_in_progress(path("missing")));
  EXPECT_THAT(host_.get_rebase_conflict_files(clone_), IsEmpty());
  EXPECT_THAT(host_.get_rebase_conflict_files(plain), IsEmpty());
  // Exactly two lines, one for each listing. A repository without conflicts reports zero files at
  // DEBUG_UI; the folder where git fails gives the same empty answer but says so at DEBUG. The two
  // is_rebase_in_progress calls log nothing.
  EXPECT_THAT(log.logged_lines(),
              ElementsAre(rirorer::testing::LoggedLine{logging::DEBUG_UI, "Found 0 files with rebase conflicts: []"},
                          rirorer::testing::LoggedLine{logging::DEBUG,
                                                       "No conflict files found or not in a rebase state"}));
}

TEST_F(Rebase, StagingResolvedFilesFailsLoudlyOutsideARepository) {
  const std::string plain = path("plain");
  std::filesystem::create_directories(plain);
  write(clone_, "resolved.txt", "done\n");
  host_.stage_all_resolved(clone_);
  // No conflict is needed: a new, untracked file is staged too, shown by the A in the index column
  // and the blank in the work tree column.
  EXPECT_EQ(status(clone_), "A  resolved.txt\n");

  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  // The listing of repositories of their own, which the staging leaves
  // out, is what fails first there.
  EXPECT_THROW(host_.stage_all_resolved(plain), core::RuntimeError);
  EXPECT_THAT(log.messages(logging::ERROR_UI),
              ElementsAre(StartsWith("Error staging resolved files: Cannot list the uncommitted changes of " + plain +
                                     ": git status failed (rc=128): fatal: not a git repository")));
}

// A rename's source follows its path as a record of its own, whatever it
// looks like.
TEST(ConflictFiles, TakesTheUnmergedPathsOfTheStatusVerbatim) {
  rirorer::testing::TempDir tmp;
  using namespace std::string_literals;
  // The s suffix makes a std::string of the whole literal with its NUL bytes; as a plain C string
  // it would end after the first record. The text has the form of NUL-separated short status
  // records.
  testing::CannedGit canned(tmp.path() / "bin",
                            "UU src/a.c\0M  b.txt\0?? c.txt\0DU e f.txt\0R  n.txt\0UU o.txt\0AA g.txt\0UA q\tq.txt\0"s);
  GitServiceLocal service("Bot", "bot@example.com", std::nullopt);
  EXPECT_THAT(service.get_conflict_files(tmp.str()), ElementsAre("src/a.c", "e f.txt", "g.txt", "q\tq.txt"));
}

struct ConflictTextCase {
  std::string name;
  std::string failure;
  bool conflict;
};

class ConflictText : public ::testing::TestWithParam<ConflictTextCase> {};

TEST_P(ConflictText, IsToldByItsWords) { EXPECT_EQ(_is_rebase_conflict(GetParam().failure), GetParam().conflict); }

// "CONFLICT" alone counts only in capitals, "merge conflict" counts in any case, and "could not
// apply" needs no other word. A lone lower-case "conflict", or "conflicting options", is some
// other failure, which must not be taken for a stopped rebase.
INSTANTIATE_TEST_SUITE_P(
    Failures, ConflictText,
    ::testing::Values(ConflictTextCase{"ConflictInCapitals", "Git failed: CONFLICT (content): in a.c", true},
                      ConflictTextCase{"ConflictInLowerCaseAlone", "Git failed: conflict", false},
                      ConflictTextCase{"CouldNotApply", "Git failed: error: could not apply 1a2b3c4... x", true},
                      ConflictTextCase{"MergeConflictInMixedCase", "Git failed: Merge Conflict in a.c", true},
                      ConflictTextCase{"MergeConflictInCapitals", "Git failed: MERGE CONFLICT", true},
                      ConflictTextCase{"ConflictingOnly", "Git failed: conflicting options", false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::services::git
