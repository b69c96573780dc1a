// The container git service's rebase, conflict listings, stash and clean-up
// on real conflicts in a repository that the fake `docker` reaches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/git/detail/docker_steps.hpp"
#include "services/git/docker_test_support.hpp"
#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"
#include "testing/locations.hpp"

namespace rirorer::services::git {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using rirorer::testing::LogCapture;
using testing::git;
using testing::GITHUB_URL;

class DockerRebaseStash : public testing::DockerSandbox {
 protected:
  void commit_local(const std::string& file, const std::string& content) {
    write(work_, file, content);
    git(work_, {"add", file});
    git(work_, {"commit", "-q", "-m", "local " + file});
  }
  // The remote's main and the local main change base.txt differently.
  void diverge() {
    commit_on_remote(github_, "main", "base.txt", "remote\n");
    commit_local("base.txt", "local\n");
  }
  DockerGitService service_ = service();
};

// A branch that holds the remote's newest commit, here through a merge of
// it made by hand, is left as it is: a rebase would drop the merge.
TEST_F(DockerRebaseStash, ABranchHoldingTheRemotesNewestCommitIsLeftAsItIs) {
  commit_local("local.txt", "local\n");
  commit_on_remote(github_, "main", "other.txt", "remote\n");
  service_.has_new_commits_on_target("/ignored", "main", "origin");  // for its fetch
  git(work_, {"merge", "-q", "--no-ff", "origin/main", "-m", "Merge main"});
  const std::string merge = git(work_, {"rev-parse", "HEAD"});
  LogCapture log(DOCKER_GIT_LOGGER);
  EXPECT_TRUE(service_.rebase_onto_branch("/ignored", "main", "origin"));
  EXPECT_EQ(git(work_, {"rev-parse", "HEAD"}), merge);
  EXPECT_THAT(log.messages(), Contains("The current branch already holds origin/main; it is left as it is."));
  EXPECT_THAT(commands(), Contains("merge-base --is-ancestor origin/main HEAD"));
  EXPECT_THAT(commands(), ::testing::Not(Contains(HasSubstr("rebase origin/main"))));
  EXPECT_EQ(remote_url(), GITHUB_URL);
}

TEST_F(DockerRebaseStash, ABranchBehindTheRemoteIsRebased) {
  commit_local("local.txt", "local\n");
  commit_on_remote(github_, "main", "other.txt", "remote\n");
  LogCapture log(DOCKER_GIT_LOGGER);
  EXPECT_TRUE(service_.rebase_onto_branch("/ignored", "main", "origin"));
  EXPECT_THAT(log.messages(), Contains("Rebase completed successfully."));
  EXPECT_THAT(commands(), Contains("-c commit.gpgsign=false rebase origin/main"));
  EXPECT_EQ(git(work_, {"rev-list", "--count", "origin/main..HEAD"}), "1\n");
}

TEST_F(DockerRebaseStash, AConflictStopsTheRebaseWhichResolutionThenContinues) {
  diverge();
  LogCapture log(DOCKER_GIT_LOGGER);

  EXPECT_FALSE(service_.rebase_onto_branch("/ignored", "main", "origin"));
  EXPECT_THAT(log.messages(logging::WARNING), ElementsAre(StartsWith("Rebase encountered conflicts: ")));
  EXPECT_TRUE(service_.is_rebase_in_progress("/ignored"));
  EXPECT_THAT(service_.get_rebase_conflict_files("/ignored"), ElementsAre("base.txt"));
  EXPECT_THAT(service_.get_conflict_files("/ignored"), ElementsAre("base.txt"));

  write(work_, "base.txt", "resolved\n");
  service_.continue_rebase("/ignored");
  EXPECT_FALSE(service_.is_rebase_in_progress("/ignored"));
  EXPECT_EQ(git(work_, {"show", "HEAD:base.txt"}), "resolved\n");
  EXPECT_THAT(commands(), Contains("-c core.editor=true -c commit.gpgsign=false rebase --continue"));
}

TEST_F(DockerRebaseStash, ASecondRebaseWhileOneIsStoppedAnswersStopped) {
  diverge();
  EXPECT_FALSE(service_.rebase_onto_branch("/ignored", "main", "origin"));
  LogCapture log(DOCKER_GIT_LOGGER);
  EXPECT_FALSE(service_.rebase_onto_branch("/ignored", "main", "origin"));
  EXPECT_THAT(log.messages(logging::WARNING), ElementsAre(StartsWith("Rebase stopped due to conflicts: ")));
  service_.abort_rebase("/ignored");
  EXPECT_FALSE(service_.is_rebase_in_progress("/ignored"));
}

TEST_F(DockerRebaseStash, ARebaseRefusedForAnotherReasonRaises) {
  commit_on_remote(github_, "main", "other.txt", "o\n");
  write(work_, "base.txt", "dirty\n");
  LogCapture log(DOCKER_GIT_LOGGER);
  std::string message;
  try {
    service_.rebase_onto_branch("/ignored", "main", "origin");
  } catch (const core::Error& error) {
    message = error.what();
  }
  EXPECT_THAT(message, StartsWith("Rebase failed: "));
  EXPECT_THAT(log.messages(logging::ERROR), Contains("Error during rebase onto origin/main: " + message));
}

TEST_F(DockerRebaseStash, AFailedFetchEndsTheRebaseBeforeItStarts) {
  LogCapture log(DOCKER_GIT_LOGGER);
  EXPECT_THAT([&] { service_.rebase_onto_branch("/ignored", "gone", "origin"); },
              ::testing::ThrowsMessage<core::Error>(StartsWith("Failed to fetch origin/gone: ")));
  EXPECT_THAT(commands(), ::testing::Not(Contains(HasSubstr("rebase origin/gone"))));
  EXPECT_THAT(log.messages(logging::ERROR), Contains(StartsWith("Error during rebase onto origin/gone: Failed to fetch")));
  EXPECT_EQ(remote_url(), GITHUB_URL);
}

TEST_F(DockerRebaseStash, AbortAndDropWithNothingToDoOnlyWarn) {
  LogCapture log(DOCKER_GIT_LOGGER);
  service_.abort_rebase("/ignored");
  service_.stash_drop("/ignored");
  EXPECT_THAT(log.messages(logging::WARNING),
              ElementsAre(StartsWith("Error aborting rebase (may not be in rebase state): "),
                          StartsWith("Error dropping stash: ")));
}

TEST_F(DockerRebaseStash, StashKeepsUntrackedFilesAndPopsThemBack) {
  LogCapture log(DOCKER_GIT_LOGGER);
  EXPECT_FALSE(service_.stash_changes("/ignored"));
  EXPECT_THAT(log.messages(), Contains("No changes to stash."));
  EXPECT_FALSE(service_.has_stashed_changes("/ignored"));

  write(work_, "base.txt", "changed\n");
  write(work_, "new.txt", "n\n");
  EXPECT_TRUE(service_.stash_changes("/ignored"));
  EXPECT_EQ(status(work_), "");
  EXPECT_TRUE(service_.has_stashed_changes("/ignored"));

  EXPECT_TRUE(service_.stash_pop("/ignored"));
  EXPECT_EQ(status(work_), " M base.txt\n?? new.txt\n");
  EXPECT_FALSE(service_.has_stashed_changes("/ignored"));
}

TEST_F(DockerRebaseStash, AConflictedPopAnswersFalseAndKeepsTheEntry) {
  write(work_, "base.txt", "stashed\n");
  ASSERT_TRUE(service_.stash_changes("/ignored"));
  commit_local("base.txt", "committed\n");
  LogCapture log(DOCKER_GIT_LOGGER);

  EXPECT_FALSE(service_.stash_pop("/ignored"));
  EXPECT_THAT(log.messages(logging::WARNING), ElementsAre(StartsWith("Stash pop encountered conflicts: ")));
  EXPECT_THAT(service_.get_conflict_files("/ignored"), ElementsAre("base.txt"));
  EXPECT_TRUE(service_.has_stashed_changes("/ignored"));

  write(work_, "base.txt", "merged\n");
  service_.stage_all_resolved("/ignored");
  service_.stash_drop("/ignored");
  EXPECT_FALSE(service_.has_stashed_changes("/ignored"));
}

TEST_F(DockerRebaseStash, APopWithNothingStashedFailsWithoutConflictText) {
  LogCapture log(DOCKER_GIT_LOGGER);
  EXPECT_FALSE(service_.stash_pop("/ignored"));
  EXPECT_THAT(log.messages(logging::ERROR), Contains(StartsWith("Stash pop failed: ")));
}

TEST_F(DockerRebaseStash, AFailingStashRaisesWithBothOutputs) {
  write(work_, "base.txt", "changed\n");
  set_docker_env("FAKE_DOCKER_FAIL_ON", "stash --include-untracked");
  service_.setup_git_config();
  EXPECT_THAT([&] { service_.stash_changes("/ignored"); },
              ::testing::ThrowsMessage<core::RuntimeError>(
                  "Git stash failed (rc=1): stdout=, stderr=fake docker: refused git -C " + work_ +
                  " stash --include-untracked"));
}

TEST_F(DockerRebaseStash, CleanUpRestoresTrackedFilesAndRemovesUntrackedOnes) {
  write(work_, ".gitignore", "*.tmp\n");
  git(work_, {"add", ".gitignore"});
  git(work_, {"commit", "-q", "-m", "ignore"});
  write(work_, "base.txt", "changed\n");
  write(work_, "dir/new.txt", "n\n");
  write(work_, "keep.tmp", "k\n");

  service_.checkout_all_files("/ignored");
  service_.clean_untracked("/ignored");

  EXPECT_EQ(status(work_), "");
  EXPECT_TRUE(fs::exists(fs::path(work_) / "keep.tmp"));
  set_docker_env("FAKE_DOCKER_FAIL_ON", "clean -fd");
  EXPECT_THAT([&] { service_.clean_untracked("/ignored"); },
              ::testing::ThrowsMessage<core::RuntimeError>(StartsWith("git clean -fd failed: fake docker: refused")));
}

// Porcelain records as git prints them with -z, unmerged ones among others
// (a rename's source a record of its own).
TEST_F(DockerRebaseStash, ConflictFilesAreTheUnmergedCodesInListingOrder) {
  DockerGitService listing("Bot", "bot@example.com", testing::TEST_TOKEN, testing::CONTAINER, std::nullopt);
  // The command is run in the container's default folder; a script there prints the listing.
  const fs::path bin = fs::path(path("listing-bin"));
  fs::create_directories(bin);
  std::ofstream(bin / "git")
      << "#!/bin/sh\nprintf 'UU both.txt\\000M  staged.txt\\000R  moved.txt\\000UU was.txt\\000"
         "AA added\\ntwice.txt\\000UD\\000'\n";
  fs::permissions(bin / "git", fs::perms::owner_all);
  rirorer::testing::ScopedEnv scripted_git("PATH", (std::string(rirorer::testing::fake_program_dir("fake_docker")) + ":" + bin.string()).c_str());
  EXPECT_THAT(listing.get_conflict_files("/ignored"), ElementsAre("both.txt", "added\ntwice.txt"));
}

TEST_F(DockerRebaseStash, APathspecStashLeavesTheAgentFolderAndDiscardRemovesWhatARunWrote) {
  write(work_, "base.txt", "changed\n");
  write(work_, "pelverin/compose.yml", "services: {}\n");
  const std::vector<std::string> pathspec = {".", ":(exclude)pelverin"};
  EXPECT_TRUE(service_.stash_changes("/ignored", pathspec));
  EXPECT_THAT(commands(), Contains("stash push --include-untracked -- . :(exclude)pelverin"));
  EXPECT_EQ(status(work_), "?? pelverin/\n");

  write(work_, "base.txt", "rewritten by a run\n");
  write(work_, "out.txt", "o\n");
  service_.discard_changes("/ignored", pathspec);
  EXPECT_EQ(status(work_), "?? pelverin/\n");

  EXPECT_TRUE(service_.stash_pop("/ignored"));
  EXPECT_EQ(status(work_), " M base.txt\n?? pelverin/\n");
}

}  // namespace
}  // namespace rirorer::services::git
