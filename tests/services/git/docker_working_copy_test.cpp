// The container git service on the repository's working copy: branches,
// staging, commits, diffs and history, against a real repository that the
// fake `docker` reaches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "services/git/detail/docker_steps.hpp"
#include "services/git/docker_test_support.hpp"
#include "services/git/git_service_local.hpp"
#include "support/core/errors.hpp"
#include "support/process/process.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::git {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using rirorer::testing::LogCapture;
using testing::git;

class DockerWorkingCopy : public testing::DockerSandbox {
 protected:
  DockerWorkingCopy() {
    // Plain fetches use the container's own access: origin is the bare repository's folder.
    git(work_, {"remote", "set-url", "origin", github_});
    // The identity is written up front, so the command lists below hold only the operation's own.
    service_.setup_git_config();
    // setup_git_config() was itself recorded by the fake docker, so the log is emptied after it.
    forget_calls();
  }
  std::string current_branch() { return core_trim(git(work_, {"branch", "--show-current"})); }
  static std::string core_trim(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // The initialiser runs after the base class constructor and before this class's constructor
  // body, so work_ is already set when service() reads it, and service_ exists when the body calls
  // it.
  DockerGitService service_ = service();
};

// ---- branches ----

TEST_F(DockerWorkingCopy, ANewBranchStartsFromTheLocalCopyWithoutFetching) {
  // Taken before the remote moves on, so that a branch started from a freshly fetched main would
  // show as a different commit.
  const std::string local_main = rev_parse(work_, "main");
  commit_on_remote(github_, "main", "newer.txt", "n\n");

  service_.create_and_checkout_branch("/ignored", "feature", "main");

  EXPECT_EQ(current_branch(), "feature");
  EXPECT_EQ(rev_parse(work_, "feature"), local_main);
  EXPECT_THAT(commands(), ElementsAre("checkout -b feature main"));
}

TEST_F(DockerWorkingCopy, ABaseOnlyOnTheRemoteIsFetchedWithoutTheToken) {
  const std::string release = commit_on_remote(github_, "release", "r.txt", "r\n");
  LogCapture log(DOCKER_GIT_LOGGER);

  service_.create_and_checkout_branch("/ignored", "hotfix", "release");

  EXPECT_EQ(rev_parse(work_, "hotfix"), release);
  // The local name is tried first, then the branch is fetched, then origin/release is used. The
  // fetch names origin and no address, so no token can appear in it.
  EXPECT_THAT(commands(), ElementsAre("checkout -b hotfix release", "fetch origin release",
                                      "checkout -b hotfix origin/release"));
  // The failed first try is logged by the runner although the operation succeeds.
  EXPECT_THAT(log.messages(logging::ERROR), Contains(StartsWith("Command failed with return code ")));
  EXPECT_THAT(log.messages(), Contains("Branch 'hotfix' created and checked out successfully."));
}

struct BranchFailure {
  std::string name;
  std::string branch;
  std::string from;
  std::string message_start;
};

class BranchFailures : public DockerWorkingCopy, public ::testing::WithParamInterface<BranchFailure> {};

TEST_P(BranchFailures, AreLoggedAndRaised) {
  LogCapture log(DOCKER_GIT_LOGGER);
  // Kept outside the try block so that the text thrown can be compared with the text logged: the
  // log line has to end in the same words.
  std::string message;
  try {
    service_.create_and_checkout_branch("/ignored", GetParam().branch, GetParam().from);
    FAIL() << "created";
  } catch (const core::Error& error) {
    message = error.what();
  }
  EXPECT_THAT(message, StartsWith(GetParam().message_start));
  EXPECT_THAT(log.messages(logging::ERROR),
              Contains("Error creating branch '" + GetParam().branch + "': " + message));
}

// The rows stop at different steps: an existing branch at checkout -b, an unknown base at the
// fetch that follows the failed checkout, and a name that git could read as an option gets a
// message of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, BranchFailures,
    ::testing::Values(BranchFailure{"ExistingBranch", "main", "main", "Failed to create and checkout branch: fatal: "},
                      BranchFailure{"BaseNowhere", "feature", "nowhere", "Failed to fetch branch 'nowhere': "},
                      BranchFailure{"NameThatIsAnOption", "--orphan", "main", "Invalid branch name: '--orphan'"}),
    [](const auto& info) { return info.param.name; });

TEST_F(DockerWorkingCopy, CheckoutUsesTheLocalBranchOrMakesItFromTheRemote) {
  git(work_, {"branch", "local-only"});
  commit_on_remote(github_, "remote-only", "x.txt", "x\n");
  LogCapture log(DOCKER_GIT_LOGGER);

  service_.checkout_branch("/ignored", "local-only");
  service_.checkout_branch("/ignored", "remote-only");

  EXPECT_EQ(current_branch(), "remote-only");
  // A local branch costs one command. The remote one takes a failed checkout, a fetch, and a new
  // branch from origin/remote-only.
  EXPECT_THAT(commands(), ElementsAre("checkout local-only", "checkout remote-only", "fetch origin remote-only",
                                      "checkout -b remote-only origin/remote-only"));
  EXPECT_THAT(log.messages(logging::DEBUG), Contains("Checked out to existing local branch 'local-only'."));
  EXPECT_THAT(log.messages(logging::DEBUG), Contains("Checked out to branch 'remote-only' from remote."));
  EXPECT_THAT([&] { service_.checkout_branch("/ignored", "nowhere"); },
              ::testing::ThrowsMessage<core::Error>(StartsWith("Failed to fetch from remote: ")));
}

// ---- staging and commits ----

TEST_F(DockerWorkingCopy, StagingLeavesExcludedPatternsOutAndWarnsForUnmatchedOnes) {
  write(work_, "app.txt", "a\n");
  write(work_, "secret.env", "s\n");
  LogCapture log(DOCKER_GIT_LOGGER);

  // The folder passed here shows up in the log text; the files staged are those of work_, the
  // service's working folder.
  service_.stage_all("/local/dir", std::vector<std::string>{"secret.env", "missing/*.log"});

  // An excluded file ends up untracked and stays on disk. A pattern that matches nothing costs a
  // warning and does not fail the staging.
  EXPECT_EQ(status(work_), "A  app.txt\n?? secret.env\n");
  EXPECT_THAT(log.messages(logging::DEBUG_UI), Contains("Staging all changes in the repository at /local/dir..."));
  EXPECT_THAT(log.messages(logging::DEBUG_UI), Contains("Unstaging excluded patterns: ['secret.env', 'missing/*.log']"));
  EXPECT_THAT(log.messages(logging::WARNING),
              ElementsAre("Pattern 'missing/*.log' not in index (likely already in .gitignore), skipping"));
}

TEST_F(DockerWorkingCopy, StagingWithoutPatternsRunsStatusListingAddStatus) {
  service_.stage_all("/ignored", std::vector<std::string>{});
  // An empty pattern list adds no unstaging commands. The listing uses -z, so names come apart at
  // NUL bytes, and it precedes the add, so a failure there leaves the index alone, as the next
  // test checks.
  EXPECT_THAT(commands(), ElementsAre("status --porcelain", "ls-files -z --others --exclude-standard", "add -- .",
                                      "status --porcelain"));
}

TEST_F(DockerWorkingCopy, AListingGitCannotMakeFailsTheStagingBeforeAnythingIsStaged) {
  write(work_, "app.txt", "a\n");
  write(work_, ".git/index", "not an index");
  LogCapture log(DOCKER_GIT_LOGGER);

  EXPECT_THAT([&] { service_.stage_all("/local/dir", std::nullopt); },
              ::testing::ThrowsMessage<core::Error>(StartsWith("Failed to list the untracked files: ")));
  EXPECT_THAT(commands(), Not(Contains(StartsWith("add "))));
  EXPECT_THAT(log.messages(logging::ERROR), Contains(StartsWith("Error staging changes: Failed to list")));
}

// A folder that is a git repository of its own, with a commit or none yet:
// git in the container would stage a pointer no clone can follow, or fail.
// Neither the preview nor the commit's staging takes it in; the staging
// names it, and its siblings are staged.
struct NestedRepositoryCase {
  std::string name;
  std::string folder;  // as git lists it, with the closing slash
  bool committed;      // whether the nested repository has a commit
};
void PrintTo(const NestedRepositoryCase& c, std::ostream* os) { *os << c.name; }

class NestedRepositories : public DockerWorkingCopy, public ::testing::WithParamInterface<NestedRepositoryCase> {};

TEST_P(NestedRepositories, AreLeftOutOfThePreviewAndTheCommitAndNamed) {
  const std::string nested = work_ + "/" + GetParam().folder;
  write(nested, "inner.txt", "i\n");
  git(nested, {"init", "-q"});
  if (GetParam().committed) {
    git(nested, {"add", "-A"});
    git(nested, {"-c", "user.name=Operator", "-c", "user.email=o@example.invalid", "commit", "-qm", "x"});
  }
  write(work_, "tools/keep.txt", "k\n");
  LogCapture log(DOCKER_GIT_LOGGER);

  service_.pre_stage_all("/local/dir", std::nullopt);
  // Preview staging records new files by name only, so they show as added in the plain, unstaged
  // diff.
  EXPECT_EQ(git(work_, {"diff", "--name-status"}), "A\ttools/keep.txt\n");
  // Takes the preview marks out again so that stage_all starts from an unmarked index.
  service_.reset_index("/local/dir");
  EXPECT_THAT(log.messages(logging::WARN_UI), IsEmpty()) << "the preview says nothing";

  service_.stage_all("/local/dir", std::nullopt);

  EXPECT_EQ(git(work_, {"diff", "--cached", "--name-only"}), "tools/keep.txt\n");
  EXPECT_THAT(log.messages(logging::WARN_UI),
              ElementsAre("Leaving " + GetParam().folder +
                          " out of the commit of /local/dir: it is a git repository of its own"));
  service_.create_commit("/local/dir", "with the nested one left out");
  EXPECT_EQ(git(work_, {"diff", "--name-only", "HEAD~1", "HEAD"}), "tools/keep.txt\n");
  EXPECT_TRUE(fs::exists(nested + "inner.txt")) << "the nested repository stays as it was";

  // The staging of resolved files leaves it out the same way.
  write(work_, "tools/keep.txt", "resolved\n");
  service_.stage_all_resolved("/local/dir");
  EXPECT_EQ(git(work_, {"diff", "--cached", "--name-only"}), "tools/keep.txt\n");
  // The log was not cleared, so the two are one warning from stage_all and one from
  // stage_all_resolved.
  EXPECT_EQ(log.messages(logging::WARN_UI).size(), 2u) << "it is named again";
}

// The non-ASCII name is one git normally prints quoted, with its last letter as \303\251, so that
// row passes only if the listing is read in its raw form.
INSTANTIATE_TEST_SUITE_P(
    Rows, NestedRepositories,
    ::testing::Values(NestedRepositoryCase{"WithACommit", "tools/nested/", true},
                      NestedRepositoryCase{"WithoutACommit", "tools/nested/", false},
                      NestedRepositoryCase{"NamedWithASpace", "a fresh one/", false},
                      NestedRepositoryCase{"NamedWithANonAsciiByte", "vendor\xc3\xa9/", true}),
    [](const auto& info) { return info.param.name; });

TEST_F(DockerWorkingCopy, PreviewStagingMarksNewFilesAndResetIndexClearsThem) {
  write(work_, "staged.txt", "s\n");
  // Staged before the preview, so the reset has to tell the preview's marks from this entry; a
  // plain git reset would clear both.
  git(work_, {"add", "staged.txt"});
  write(work_, "new.txt", "n\n");
  service_.pre_stage_all("/ignored", std::vector<std::string>{"nothing-matches"});
  // The A in the second column is a name-only entry, the A in the first a fully staged file.
  EXPECT_EQ(status(work_), " A new.txt\nA  staged.txt\n");
  service_.reset_index("/ignored");
  EXPECT_EQ(status(work_), "A  staged.txt\n?? new.txt\n") << "what was staged before the preview stays staged";
}

TEST_F(DockerWorkingCopy, NothingToCommitReturnsNormally) {
  LogCapture log(DOCKER_GIT_LOGGER);
  // git commit exits with 1 when there is nothing to commit, the same code as for the refusing
  // hook in the next test, so the service cannot go by the exit code alone.
  service_.create_commit("/ignored", "empty");
  service_.amend_commit("/ignored");
  EXPECT_THAT(log.messages(logging::DEBUG), Contains("No changes to commit."));
  EXPECT_THAT(log.messages(logging::ERROR_UI), IsEmpty());
}

TEST_F(DockerWorkingCopy, ARefusedCommitRaisesItsFullTextOnce) {
  const fs::path hook = fs::path(work_) / ".git" / "hooks" / "pre-commit";
  std::ofstream(hook) << "#!/bin/sh\necho 'hook says no' >&2\nexit 1\n";
  // git skips a hook that is not executable, and the commit would then succeed.
  fs::permissions(hook, fs::perms::owner_all);
  write(work_, "a.txt", "a\n");
  git(work_, {"add", "a.txt"});
  LogCapture log(DOCKER_GIT_LOGGER);

  // The streams are quoted untrimmed, so the hook's line feed stays inside the quotes, and the
  // commit message closes the text.
  const std::string expected =
      "Failed to create commit: returncode=1, stdout='', stderr='hook says no\n', commit_message='Add a'";
  EXPECT_THAT([&] { service_.create_commit("/ignored", "Add a"); }, ::testing::ThrowsMessage<core::Error>(expected));
  EXPECT_THAT(log.messages(logging::ERROR_UI), ElementsAre(expected));
}

TEST_F(DockerWorkingCopy, AmendTakesTheServicesAuthorAndKeepsTheMessageWithNoEdit) {
  write(work_, "a.txt", "a\n");
  git(work_, {"add", "a.txt"});
  service_.amend_commit("/ignored");
  // The commit amended is the sandbox's own; its message stays while its author becomes Bot.
  EXPECT_EQ(git(work_, {"log", "-1", "--format=%an <%ae>|%s"}), "Bot <bot@example.com>|change base.txt\n");
  EXPECT_THAT(commands(), ElementsAre("commit --amend --author=Bot <bot@example.com> --no-edit"));
  forget_calls();
  // Without --no-edit git would open an editor for the message, so the call is made to fail.
  set_docker_env("FAKE_DOCKER_FAIL_ON", "--amend");  // only the argument list matters here
  EXPECT_THROW(service_.amend_commit("/ignored", false), core::Error);
  EXPECT_THAT(commands(), ElementsAre("commit --amend --author=Bot <bot@example.com>"));
}

// Whose the last commit is, as the amend rule asks it: the service's own
// only with its identity as author and committer and no merge. The host
// service and the container service judge the same repository alike.
struct LastCommitCase {
  std::string name;
  // Makes the last commit of the work repository (identity "Bot").
  std::function<void(const std::string& work)> make;
  // Also absent when there is no commit at all.
  std::optional<std::string> author;  // the foreign commit's; absent: the service's own
  bool rebased = false;                // another's commit as the service's rebase writes it
};
void PrintTo(const LastCommitCase& c, std::ostream* os) { *os << c.name; }

class LastCommitOwner : public DockerWorkingCopy, public ::testing::WithParamInterface<LastCommitCase> {};

// Puts the identity in front of the arguments as -c options, which git accepts only before the
// subcommand. For Bot and its address the string has 21 characters and at is 3, so the address is
// the 15 characters from position 5, without the brackets. The arithmetic needs a blank and an
// opening bracket in the string.
std::vector<std::string> as(const std::string& identity, std::vector<std::string> args) {
  const std::size_t at = identity.find(" <");
  std::vector<std::string> full = {"-c", "user.name=" + identity.substr(0, at), "-c",
                                   "user.email=" + identity.substr(at + 2, identity.size() - at - 3)};
  full.insert(full.end(), args.begin(), args.end());
  return full;
}

TEST_P(LastCommitOwner, IsJudgedAlikeByBothServices) {
  const LastCommitCase& c = GetParam();
  c.make(work_);
  std::optional<ForeignCommit> expected;
  // With no author nothing is expected, and rev-parse is not run, which would fail on a branch
  // without commits.
  if (c.author)
    expected = ForeignCommit{.short_id = core_trim(git(work_, {"rev-parse", "--short", "HEAD"})),
                             .author = *c.author,
                             .rebased_by_the_service = c.rebased};
  // Same identity as the fixture's service. This one works on the folder it is passed, while the
  // container service uses its own working folder whatever the argument says.
  GitServiceLocal host("Bot", "bot@example.com", std::nullopt, data::GitRemoteStrategy::HOST);
  EXPECT_EQ(host.foreign_last_commit(work_), expected);
  EXPECT_EQ(service_.foreign_last_commit("/ignored"), expected);
}

// The rows vary author and committer separately: the -c options set both, and --author then
// replaces the author alone. --allow-empty lets the commits be made without a change to stage.
INSTANTIATE_TEST_SUITE_P(
    Rows, LastCommitOwner,
    ::testing::Values(
        LastCommitCase{"TheServicesOwn",
                       [](const std::string& work) {
                         git(work, as("Bot <bot@example.com>", {"commit", "-q", "--allow-empty", "-m", "own"}));
                       },
                       std::nullopt},
        LastCommitCase{"AnotherPersons",
                       [](const std::string& work) {
                         git(work, as("Reviewer <r@example.invalid>", {"commit", "-q", "--allow-empty", "-m", "note"}));
                       },
                       "Reviewer <r@example.invalid>"},
        LastCommitCase{"TheServicesCommittedByAnother",
                       [](const std::string& work) {
                         // Author Bot, committer Reviewer: foreign because of the committer, yet
                         // the author reported is Bot and the rebase flag stays false.
                         git(work, as("Reviewer <r@example.invalid>",
                                      {"commit", "-q", "--allow-empty", "--author=Bot <bot@example.com>", "-m", "x"}));
                       },
                       "Bot <bot@example.com>"},
        // What the service's rebase makes of a reviewer's commit: still theirs.
        LastCommitCase{"AnotherPersonsCommittedByTheService",
                       [](const std::string& work) {
                         // The reverse of the row above. A foreign author with the service as
                         // committer is what sets rebased_by_the_service.
                         git(work, as("Bot <bot@example.com>", {"commit", "-q", "--allow-empty",
                                                                "--author=Reviewer <r@example.invalid>", "-m", "x"}));
                       },
                       "Reviewer <r@example.invalid>", true},
        LastCommitCase{"AMergeUnderTheServicesName",
                       [](const std::string& work) {
                         // Both branches get a commit of their own, so the merge has two parents
                         // to join; its author and committer are both Bot, and being a merge is
                         // what makes it foreign.
                         git(work, {"checkout", "-q", "-b", "side"});
                         git(work, as("Bot <bot@example.com>", {"commit", "-q", "--allow-empty", "-m", "side"}));
                         git(work, {"checkout", "-q", "main"});
                         git(work, as("Bot <bot@example.com>", {"commit", "-q", "--allow-empty", "-m", "main"}));
                         git(work, as("Bot <bot@example.com>", {"merge", "-q", "--no-ff", "side", "-m", "merge"}));
                       },
                       "Bot <bot@example.com>"},
        LastCommitCase{"NoneOnAnUnbornBranch",
                       [](const std::string& work) { git(work, {"checkout", "-q", "--orphan", "empty"}); },
                       std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_F(DockerWorkingCopy, ResetToTheRemoteBranchDiscardsLocalWork) {
  // Returns the new remote commit, which the local clone has not seen yet; the reset must fetch
  // before it can move there.
  const std::string remote_head = commit_on_remote(github_, "main", "r.txt", "r\n");
  write(work_, "base.txt", "changed\n");
  service_.reset_to_origin_main("/ignored", "origin", "main");
  EXPECT_EQ(rev_parse(work_, "HEAD"), remote_head);
  EXPECT_EQ(status(work_), "");
  EXPECT_THAT([&] { service_.reset_to_origin_main("/ignored", "origin", "gone"); },
              ::testing::ThrowsMessage<core::Error>(StartsWith("Failed to fetch from remote: ")));
}

TEST_F(DockerWorkingCopy, ReadersTrimWhatGitPrints) {
  EXPECT_EQ(service_.get_current_branch(), "main");
  EXPECT_EQ(service_.check_git_status(), "");
  write(work_, "base.txt", "changed\n");
  // git prints a blank, M, a blank and the name. Trimming takes off the leading blank too, so the
  // first line no longer has its status letter in the second column.
  EXPECT_EQ(service_.check_git_status(), "M base.txt");
  git(work_, {"checkout", "-q", "--detach"});
  EXPECT_EQ(service_.get_current_branch(), "");
}

// ---- diffs and history ----

TEST_F(DockerWorkingCopy, TheCombinedDiffPutsTwoLineFeedsBeforeTheUnstagedHeader) {
  write(work_, "staged.txt", "s\n");
  git(work_, {"add", "staged.txt"});
  write(work_, "base.txt", "changed\n");
  // The expected text is built from git's own patches. Each ends in a line feed, so the two added
  // ones leave two empty lines before the second header.
  const std::string staged = git(work_, {"diff", "--cached"});
  const std::string unstaged = git(work_, {"diff"});

  EXPECT_EQ(service_.get_current_diff("/ignored"),
            "=== STAGED CHANGES ===\n" + staged + "\n\n=== UNSTAGED CHANGES ===\n" + unstaged + "\n");
}

TEST_F(DockerWorkingCopy, DiffsOfACleanTreeAndOfUntrackedFilesAreEmpty) {
  LogCapture log(DOCKER_GIT_LOGGER);
  EXPECT_EQ(service_.get_current_diff("/ignored"), "");
  EXPECT_THAT(commands(), ElementsAre("status --porcelain"));
  EXPECT_THAT(log.messages(logging::DEBUG_UI), Contains("No changes found"));
  // An untracked file makes the status non-empty, so the early exit is not taken, and the diffs
  // come back empty. The result is the same empty text, but the message of the early exit is not
  // logged.
  write(work_, "untracked.txt", "u\n");
  log.clear();
  EXPECT_EQ(service_.get_current_diff("/ignored"), "");
  EXPECT_THAT(log.messages(logging::DEBUG_UI), Not(Contains("No changes found")));
}

TEST_F(DockerWorkingCopy, AFailingStagedDiffLeavesTheUnstagedSection) {
  write(work_, "base.txt", "changed\n");
  // The failed section is dropped with its header and logged at debug level; the caller gets the
  // other one and no error.
  set_docker_env("FAKE_DOCKER_FAIL_ON", "diff --cached");
  LogCapture log(DOCKER_GIT_LOGGER);
  EXPECT_THAT(service_.get_current_diff("/ignored"), StartsWith("=== UNSTAGED CHANGES ===\ndiff --git"));
  EXPECT_THAT(log.messages(logging::DEBUG),
              Contains(StartsWith("Error getting staged diff: Failed to get staged diff: fake docker: refused")));
}

// A file of text lines somewhat past the bound of a command's output.
void write_past_the_output_bound(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const std::string line = std::string(999, 'x') + "\n";
  // Lines are 1000 bytes long. With the bound at 134217728, the loop runs while size is at most
  // 135266304, which gives 135267 lines or 135267000 bytes, over 1 MiB past the bound before the
  // patch adds its own marks.
  for (std::size_t size = 0; size <= process::MAX_CAPTURED_BYTES + (1 << 20); size += line.size()) out << line;
}

// A patch past the output bound is a change all the same: a note stands in
// its place, and a warning names the command.
TEST_F(DockerWorkingCopy, DiffsPastTheOutputBoundAreNotedNotLeftOut) {
  // One file is staged and the other only changed, so that each of the two diffs passes the bound
  // on its own.
  write_past_the_output_bound(work_ + "/big.txt");
  git(work_, {"add", "big.txt"});
  write_past_the_output_bound(work_ + "/base.txt");
  LogCapture log(DOCKER_GIT_LOGGER);

  EXPECT_EQ(service_.get_current_diff("/ignored"),
            "=== STAGED CHANGES ===\n[the staged diff is larger than 134217728 bytes and is not shown]\n\n\n"
            "=== UNSTAGED CHANGES ===\n[the unstaged diff is larger than 134217728 bytes and is not shown]\n\n");
  EXPECT_THAT(log.messages(logging::WARNING),
              ElementsAre("The staged diff (git diff --cached) is larger than 134217728 bytes, the bound of a "
                          "command's output; it is not shown",
                          "The unstaged diff (git diff) is larger than 134217728 bytes, the bound of a command's "
                          "output; it is not shown"));
  EXPECT_THAT(log.messages(logging::DEBUG),
              Contains(StartsWith("Error getting staged diff: The standard output of docker came to at least ")));
  EXPECT_THAT(log.messages(logging::DEBUG),
              Contains(StartsWith("Error getting unstaged diff: The standard output of docker came to at least ")));
}

TEST_F(DockerWorkingCopy, ModifiedFilesAreListedOnceAndIgnoredOnesLeftOut) {
  write(work_, ".gitignore", "*.tmp\n");
  write(work_, "base.txt", "staged\n");
  // Staged here and changed again below, base.txt differs both in the index and in the tree but
  // may appear once only.
  git(work_, {"add", "base.txt"});
  write(work_, "base.txt", "changed again\n");
  write(work_, "new.txt", "n\n");
  write(work_, "junk.tmp", "j\n");
  EXPECT_THAT(service_.get_modified_files("/ignored"), UnorderedElementsAre("base.txt", "new.txt", ".gitignore"));
  // Matches the git commands as a whole, so the listing has nothing to work from. This reader
  // answers with an empty list instead of raising.
  set_docker_env("FAKE_DOCKER_FAIL_ON", "git");
  LogCapture log(DOCKER_GIT_LOGGER);
  EXPECT_THAT(service_.get_modified_files("/ignored"), IsEmpty());
  EXPECT_THAT(log.messages(logging::DEBUG_UI), Contains("Found 0 modified files"));
}

// Names as they are in the container's tree, never in git's quoted form;
// a `.gitmodules` that git rejects fails the listing that must tell a
// failure from no change, naming git's reason.
TEST_F(DockerWorkingCopy, ModifiedFileNamesAreKeptByteForByteAndARejectedGitmodulesRaises) {
  write(work_, "données.py", "x = 1\n");
  // A line feed inside a name breaks a reader that splits at line feeds, and the blanks around the
  // third name break one that trims.
  write(work_, "new\nline.txt", "n\n");
  git(work_, {"add", "données.py"});
  write(work_, " spaced ", "s\n");
  EXPECT_THAT(service_.get_modified_files("/ignored"),
              UnorderedElementsAre("données.py", "new\nline.txt", " spaced "));
  EXPECT_THAT(service_.list_modified_files("/ignored"),
              UnorderedElementsAre("données.py", "new\nline.txt", " spaced "));

  // Enters a submodule named lib straight into the index, mode 160000 being git's mark for one; no
  // such folder has to exist.
  git(work_, {"update-index", "--add", "--cacheinfo", "160000," + rev_parse(work_, "HEAD") + ",lib"});
  // git refuses an update value that starts with an exclamation mark in .gitmodules, as it stands
  // for a command to run.
  write(work_, ".gitmodules", "[submodule \"lib\"]\n\tpath = lib\n\turl = ./lib\n\tupdate = !false\n");
  EXPECT_THAT([&] { service_.list_modified_files("/ignored"); },
              ::testing::ThrowsMessage<core::Error>(HasSubstr("invalid value for 'submodule.lib.update'")));
}

struct DateCase {
  std::string name;
  std::string date;
  std::string before_argument;
};

class DockerCommitBeforeDate : public DockerWorkingCopy, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DockerCommitBeforeDate, KeepsTheClockFieldsToTheMinute) {
  // No match gives an empty string, not the missing value that a bad date gives.
  EXPECT_EQ(service_.get_commit_before_date("/ignored", GetParam().date), "");  // every commit is newer
  EXPECT_THAT(commands(), ElementsAre("log -1 " + GetParam().before_argument + " --pretty=format:%H"));
}

// Seconds are cut, not rounded, so 12:34:59.9 stays 12:34. The offset is dropped without
// conversion: 12:34:56+02:00 stays 12:34 and does not become 10:34, and 23:59-05:00 stays on its
// own day. A date alone means midnight.
INSTANTIATE_TEST_SUITE_P(
    Dates, DockerCommitBeforeDate,
    ::testing::Values(DateCase{"OffsetDropped", "2001-02-03T12:34:56+02:00", "--before=2001-02-03 12:34"},
                      DateCase{"UtcSuffix", "2001-02-03T12:34:59.9Z", "--before=2001-02-03 12:34"},
                      DateCase{"DateAlone", "2001-02-03", "--before=2001-02-03 00:00"},
                      DateCase{"NegativeOffset", "2001-02-03T23:59-05:00", "--before=2001-02-03 23:59"}),
    [](const auto& info) { return info.param.name; });

TEST_F(DockerWorkingCopy, CommitBeforeDateFindsTheCommitOrGivesNoValueForABadDate) {
  EXPECT_EQ(service_.get_commit_before_date("/ignored", "2090-01-01"), rev_parse(work_, "HEAD"));
  forget_calls();
  LogCapture log(DOCKER_GIT_LOGGER);
  EXPECT_EQ(service_.get_commit_before_date("/ignored", "yesterday"), std::nullopt);
  EXPECT_THAT(log.messages(logging::ERROR), ElementsAre("Error getting commit: Invalid isoformat string: 'yesterday'"));
  EXPECT_THAT(commands(), IsEmpty());
}

TEST_F(DockerWorkingCopy, BisectFindsTheFirstBadCommit) {
  const std::string good = rev_parse(work_, "HEAD");
  for (const char* file : {"one", "two", "three"}) {
    write(work_, file, "x\n");
    git(work_, {"add", file});
    git(work_, {"commit", "-q", "-m", file});
  }
  const std::string bad = rev_parse(work_, "HEAD");
  service_.start_bisect_process("/ignored", bad, good);
  std::string output;
  // Four steps are more than three candidates need, so the limit only keeps a search that does not
  // settle from looping on.
  for (int step = 0; step < 4 && output.find("is the first bad commit") == std::string::npos; ++step) {
    // Whatever git checks out is called good unless it is the newest commit, so the search has to
    // end at the newest.
    const std::string commit = service_.get_current_commit("/ignored");
    output = service_.evaluate_bisect("/ignored", commit == bad ? "bad" : "good");
  }
  EXPECT_THAT(output, HasSubstr(bad + " is the first bad commit"));
  service_.reset_bisect_process("/ignored");
  EXPECT_EQ(rev_parse(work_, "HEAD"), bad);
}

TEST_F(DockerWorkingCopy, BisectFailuresAreLoggedAndOnlyEvaluationRaises) {
  LogCapture log(DOCKER_GIT_LOGGER);
  set_docker_env("FAKE_DOCKER_FAIL_ON", "bisect start");
  // Returns normally although the start was refused; the error is in the log alone.
  service_.start_bisect_process("/ignored", "HEAD", "HEAD~1");
  EXPECT_THAT(log.messages(logging::ERROR), Contains(StartsWith("Error starting bisect process: Error: ")));
  set_docker_env("FAKE_DOCKER_FAIL_ON", nullptr);
  service_.reset_bisect_process("/ignored");
  // No bisect is running at this point, so git itself refuses; the caller of an evaluation needs
  // its output and gets the error raised.
  EXPECT_THAT([&] { service_.evaluate_bisect("/ignored", "bad"); },
              ::testing::ThrowsMessage<core::Error>(StartsWith("Error: ")));
  // The container service answers these two searches with an empty list, where
  // find_related_commits_by_text raises.
  EXPECT_THAT(service_.find_commits_by_diff("/x", "diff", "o/r", std::nullopt, 10), IsEmpty());
  EXPECT_THAT(service_.search_related_commits("/x", "text", std::nullopt, 5), IsEmpty());
}

}  // namespace
}  // namespace rirorer::services::git
