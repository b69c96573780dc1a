// The record of an operator's uncommitted work on real clones: made without
// touching the folder, and enough to bring the work back after what a task
// does to the folder before a rollback (the diff's preview, then the
// rollback's own hard reset to the base).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "services/git/git_service_local.hpp"
#include "services/git/git_test_support.hpp"
#include "support/core/errors.hpp"

namespace rirorer::services::git {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::git;

const std::string kMessage = "The operator's uncommitted work, recorded before the worker's task checked out fix-1";

class OperatorsWork : public testing::ServiceSandbox {
 public:
  OperatorsWork() {
    identify(clone_);
    write(clone_, "a.txt", "a\n");
    write(clone_, "b.txt", "b\n");
    commit_all(clone_, "Two files");
    git(clone_, {"push", "-q", "origin", "HEAD:main"});
  }

  // An unstaged edit, a staged edit, a staged new file and an untracked file.
  void leave_the_operators_work() {
    write(clone_, "a.txt", "a\nthe operator's unstaged line\n");
    write(clone_, "b.txt", "b\nthe operator's staged line\n");
    git(clone_, {"add", "b.txt"});
    write(clone_, "c.txt", "the operator's staged new file\n");
    git(clone_, {"add", "c.txt"});
    write(clone_, "d.txt", "the operator's untracked notes\n");
  }

  // What `git status` shows of the work above, and the files' contents.
  static constexpr const char* kTheOperatorsStatus = " M a.txt\nM  b.txt\nA  c.txt\n?? d.txt\n";
  std::string contents() const {
    std::string all;
    for (const char* file : {"a.txt", "b.txt", "c.txt", "d.txt"})
      all += std::string(file) + ": " + (fs::exists(fs::path(clone_) / file) ? read(clone_, file) : "(none)\n");
    return all;
  }

  std::string bare_ = bare_remote();
  std::string clone_ = clone_of(bare_);
};

struct RecordCase {
  std::string name;
  std::function<void(OperatorsWork&)> prepare;
  bool entry;  // whether an entry is made
};

class Record : public OperatorsWork, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(Record, LeavesTheFolderAsItWasAndKeepsTheTrackedChanges) {
  GetParam().prepare(*this);
  const std::string status_before = status(clone_);
  const std::string contents_before = contents();
  const std::string head_before = head_of(clone_);

  const std::optional<std::string> entry = host_.record_uncommitted_work(clone_, kMessage);

  EXPECT_EQ(status(clone_), status_before);
  EXPECT_EQ(contents(), contents_before);
  EXPECT_EQ(head_of(clone_), head_before);
  EXPECT_EQ(git(clone_, {"branch", "--show-current"}), "main\n");
  if (!GetParam().entry) {
    EXPECT_EQ(entry, std::nullopt);
    EXPECT_EQ(git(clone_, {"stash", "list"}), "");
    return;
  }
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(git(clone_, {"rev-parse", "refs/stash"}), *entry + "\n");
  EXPECT_EQ(git(clone_, {"stash", "list", "--format=%gs"}), kMessage + "\n");
  // The service's identity, never the clone's own ("Worker").
  EXPECT_EQ(git(clone_, {"log", "-1", "--format=%an <%ae> / %cn <%ce>", *entry}),
            "Bot <bot@example.com> / Bot <bot@example.com>\n");
  // Untracked files are not in it; the index's and the work tree's changes are.
  EXPECT_EQ(git(clone_, {"diff", "--name-status", "HEAD", *entry + "^2"}), "M\tb.txt\nA\tc.txt\n");
  EXPECT_EQ(git(clone_, {"diff", "--name-status", "HEAD", *entry}), "M\ta.txt\nM\tb.txt\nA\tc.txt\n");
}

INSTANTIATE_TEST_SUITE_P(
    Folders, Record,
    ::testing::Values(RecordCase{"ACleanFolderMakesNoEntry", [](OperatorsWork&) {}, false},
                      RecordCase{"UntrackedFilesAloneMakeNoEntry",
                                 [](OperatorsWork& s) { s.write(s.clone_, "d.txt", "notes\n"); }, false},
                      RecordCase{"UnstagedAndStagedEditsAndAStagedNewFile",
                                 [](OperatorsWork& s) { s.leave_the_operators_work(); }, true}),
    [](const auto& info) { return info.param.name; });

// What the task does to the folder before a rollback: the diff's preview
// (intent-to-add entries for untracked files, taken out again), then the
// rollback's hard reset to the base. The entry's command, run as written,
// brings everything back, the staged changes staged.
TEST_F(OperatorsWork, TheEntryBringsTheWorkBackAfterThePreviewAndTheRollback) {
  leave_the_operators_work();
  const std::string contents_before = contents();
  const std::optional<std::string> entry = host_.record_uncommitted_work(clone_, kMessage);
  ASSERT_TRUE(entry.has_value());

  host_.pre_stage_all(clone_, std::vector<std::string>{".pelverin", "pelverin"});
  host_.reset_index(clone_);
  EXPECT_EQ(status(clone_), kTheOperatorsStatus) << "the preview leaves the index as the operator left it";
  host_.reset_to_origin_main(clone_, "origin", "main");
  EXPECT_EQ(status(clone_), "?? d.txt\n") << "the rollback reset the tracked changes";

  git(clone_, {"stash", "apply", "--index", *entry});
  EXPECT_EQ(status(clone_), kTheOperatorsStatus);
  EXPECT_EQ(contents(), contents_before);
}

// A look at the folder, then a step of someone else's there, then putting
// back what the step changed: the operator's own work (above) is as it was,
// staged and unstaged apart, their untracked file still there, the branch
// where it was; only what the step changed is named. The look leaves out the
// worker's own folder's files (.pelverin), not its index entries: a step
// that stages them has them taken out of the index again.
struct PutBackCase {
  std::string name;
  std::function<void(OperatorsWork&)> step;
  std::vector<std::string> put_back;
  bool detached = false;  // the operator's HEAD is detached at the look
};

class PutBack : public OperatorsWork, public ::testing::WithParamInterface<PutBackCase> {};

TEST_P(PutBack, LeavesTheOperatorsWorkAsItWas) {
  const PutBackCase& c = GetParam();
  if (c.detached) git(clone_, {"checkout", "-q", "--detach"});
  leave_the_operators_work();
  write(clone_, ".pelverin/progress.json", "{}\n");
  const std::string branch_before = git(clone_, {"rev-parse", "--symbolic-full-name", "HEAD"});
  const std::string head_before = head_of(clone_);
  const std::string status_before = status(clone_);
  const std::string contents_before = contents();
  const std::vector<std::string> excluded{".pelverin", "pelverin"};
  const FolderLook look = host_.look_at_folder(clone_, excluded);
  EXPECT_EQ(status(clone_), status_before) << "the look changes nothing";

  c.step(*this);
  const std::vector<std::string> put_back = host_.put_back_folder(clone_, look, excluded);

  EXPECT_EQ(put_back, c.put_back);
  EXPECT_EQ(git(clone_, {"rev-parse", "--symbolic-full-name", "HEAD"}), branch_before);
  EXPECT_EQ(head_of(clone_), head_before);
  EXPECT_EQ(head_of(clone_, "main"), head_of(clone_, "origin/main"));
  EXPECT_EQ(status(clone_), status_before);
  EXPECT_EQ(contents(), contents_before);
  EXPECT_EQ(host_.look_at_folder(clone_, excluded), look);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PutBack,
    ::testing::Values(
        PutBackCase{"NothingChangedPutsNothingBack", [](OperatorsWork&) {}, {}},
        PutBackCase{"TheWorkersOwnExcludedFolderIsNotLookedAt",
                    [](OperatorsWork& s) { s.write(s.clone_, ".pelverin/notes.md", "the agent's own notes\n"); }, {}},
        PutBackCase{"EditsOfTheOperatorsFilesArePutBack",
                    [](OperatorsWork& s) {
                      s.write(s.clone_, "a.txt", "the agent's line\n");
                      s.write(s.clone_, "d.txt", "the agent's line\n");
                      fs::remove(fs::path(s.clone_) / "c.txt");
                    },
                    {"a.txt", "c.txt", "d.txt"}},
        PutBackCase{"StagedAndAddedFilesArePutBackTheAddedOnesRemoved",
                    [](OperatorsWork& s) {
                      s.write(s.clone_, "e/new.txt", "the agent's new file\n");
                      s.write(s.clone_, "b.txt", "the agent's staged line\n");
                      git(s.clone_, {"add", "-A"});
                    },
                    {".pelverin/progress.json", "a.txt", "b.txt", "d.txt", "e/new.txt"}},
        PutBackCase{"ACommitOnTheOperatorsBranchIsTakenOffIt",
                    [](OperatorsWork& s) {
                      git(s.clone_, {"add", "-A"});
                      git(s.clone_, {"commit", "-q", "-m", "the agent's commit"});
                    },
                    {"HEAD", ".pelverin/progress.json", "a.txt", "d.txt"}},
        PutBackCase{"AnotherBranchCheckedOutGoesBackToTheOperatorsBranch",
                    [](OperatorsWork& s) {
                      git(s.clone_, {"checkout", "-q", "-b", "agents"});
                      s.write(s.clone_, "a.txt", "the agent's line\n");
                    },
                    {"HEAD", "a.txt"}},
        PutBackCase{"ADetachedHeadGoesBackToItsCommit",
                    [](OperatorsWork& s) {
                      s.write(s.clone_, "b.txt", "b\n");
                      git(s.clone_, {"add", "b.txt"});
                      git(s.clone_, {"commit", "-q", "-m", "the agent's commit"});
                    },
                    {"HEAD", "b.txt"}, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(OperatorsWork, ALookGitCannotTakeRaises) {
  const std::string plain = path("plain");
  fs::create_directories(plain);
  try {
    host_.look_at_folder(plain, {});
    FAIL() << "no error";
  } catch (const core::RuntimeError& error) {
    EXPECT_THAT(std::string(error.what()), HasSubstr("git symbolic-ref failed in " + plain + " (rc=128): fatal: not a git repository"));
  }
}

TEST_F(OperatorsWork, ARecordGitCannotMakeRaises) {
  const std::string plain = path("plain");
  fs::create_directories(plain);
  try {
    host_.record_uncommitted_work(plain, kMessage);
    FAIL() << "no error";
  } catch (const core::RuntimeError& error) {
    EXPECT_THAT(std::string(error.what()), HasSubstr("Cannot record the uncommitted work of " + plain +
                                                     ": git stash create failed (rc=128)"));
  }
}

}  // namespace
}  // namespace rirorer::services::git
