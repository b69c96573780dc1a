// The steps that make a reused clone what a fresh clone would be, on real
// clones: the look at what is uncommitted, the abort of an operation left
// in progress, the set-aside and the detach at the base.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "services/git/git_service_local.hpp"
#include "services/git/git_test_support.hpp"
#include "support/core/errors.hpp"
#include "support/process/process.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::git {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::git;

const std::vector<std::string> kExclusions{".pelverin", "pelverin", "temp_*"};

class ReusedClone : public testing::ServiceSandbox {
 public:
  // The host's own identity differs from the service's ("Bot").
  ReusedClone() { identify(clone_); }
  std::string bare_ = bare_remote();
  std::string clone_ = clone_of(bare_);
};

// ---- the look ----

struct LookCase {
  std::string name;
  std::function<void(ReusedClone&)> prepare;
  std::vector<std::string> listed;
};

class Look : public ReusedClone, public ::testing::WithParamInterface<LookCase> {};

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
                   git(s.clone_, {"add", "dir/a.txt"});
                   s.write(s.clone_, "dir/b.txt", "b\n");
                   s.write(s.clone_, "loose/c.txt", "c\n");
                 },
                 {"base.txt", "dir/a.txt", "dir/b.txt", "loose/", "notes k1.txt"}},
        LookCase{"ANameWithMultiByteCharactersAndSpacesIsListedAsItIs",
                 [](ReusedClone& s) { s.write(s.clone_, " grüße ✓.txt", "x\n"); }, {" grüße ✓.txt"}},
        LookCase{"TheExclusionsAndIgnoredFilesAreLeftOut",
                 [](ReusedClone& s) {
                   s.write(s.clone_, "pelverin/docker-compose.yml", "services: {}\n");
                   s.write(s.clone_, ".pelverin/run.log", "log\n");
                   s.write(s.clone_, "temp_1/x", "x\n");
                   s.write(s.clone_, ".git/info/exclude", "*.cache\n");
                   s.write(s.clone_, "build.cache", "c\n");
                 },
                 {}}),
    [](const auto& info) { return info.param.name; });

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
  std::vector<std::string> aborted;
};

class Abort : public ReusedClone, public ::testing::WithParamInterface<AbortCase> {};

// A commit on `branch` (made from main) that conflicts with main's next one.
void diverge(ReusedClone& s, const std::string& branch) {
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
  EXPECT_FALSE(process::run({.argv = argv}).ok());
}

TEST_P(Abort, AbortsTheOperationLeftInProgress) {
  GetParam().stop_midway(*this);
  const std::string head = head_of(clone_);
  EXPECT_EQ(host_.abort_operations_in_progress(clone_), GetParam().aborted);
  EXPECT_EQ(status(clone_), "");
  EXPECT_FALSE(fs::exists(fs::path(clone_) / ".git" / "MERGE_HEAD"));
  EXPECT_FALSE(fs::exists(fs::path(clone_) / ".git" / "CHERRY_PICK_HEAD"));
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
                                  stops(s, {"rebase", "other"});
                                },
                                {"rebase"}},
                      AbortCase{"Am",
                                [](ReusedClone& s) {
                                  diverge(s, "other");
                                  git(s.clone_, {"format-patch", "-1", "other", "-o", s.path("patches")});
                                  std::vector<std::string> args{"am"};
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
  write(clone_, ".git/info/exclude", "*.cache\n");
  write(clone_, "build.cache", "c\n");

  const std::optional<std::string> entry = host_.set_aside_changes(clone_, "left by run k1", kExclusions);

  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(*entry, rev_parse(clone_, "refs/stash"));
  EXPECT_EQ(git(clone_, {"log", "-1", "--format=%an <%ae> %cn <%ce> %s", *entry}),
            "Bot <bot@example.com> Bot <bot@example.com> On main: left by run k1\n");
  EXPECT_THAT(host_.list_uncommitted_paths(clone_, kExclusions), IsEmpty());
  EXPECT_EQ(read(clone_, "base.txt"), "base\n");
  EXPECT_EQ(read(clone_, "pelverin/docker-compose.yml"), "services: {}\n");
  EXPECT_EQ(read(clone_, "build.cache"), "c\n");
  // Recoverable whole: the entry brings both back.
  git(clone_, {"stash", "apply", *entry});
  EXPECT_EQ(read(clone_, "base.txt"), "k1's line\n");
  EXPECT_EQ(read(clone_, "notes_k1.txt"), "k1\n");
}

TEST_F(ReusedClone, NothingToSetAsideMakesNoEntry) {
  write(clone_, "pelverin/docker-compose.yml", "services: {}\n");
  EXPECT_EQ(host_.set_aside_changes(clone_, "left", kExclusions), std::nullopt);
  EXPECT_FALSE(rev_parse_quiet_exists(clone_, "refs/stash"));
}

TEST_F(ReusedClone, AFolderHoldingARepositoryOfItsOwnIsLeftAndTheLookShowsIt) {
  write(clone_, "base.txt", "changed\n");
  write(clone_, "vendored/lib.txt", "lib\n");
  git(clone_ + "/vendored", {"init", "-q"});
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  const std::optional<std::string> entry = host_.set_aside_changes(clone_, "left", kExclusions);

  // git makes the entry, then gives up before it cleans the tree.
  EXPECT_THAT(log.messages(logging::WARN_UI), ElementsAre(HasSubstr("git stash in " + clone_ + " failed")));
  EXPECT_THAT(host_.list_uncommitted_paths(clone_, kExclusions), ::testing::Contains("vendored/"));
  if (entry) {
    EXPECT_EQ(*entry, rev_parse(clone_, "refs/stash"));
  }
}

// ---- the detach ----

TEST_F(ReusedClone, DetachesAtTheNewestBaseMovingNoBranch) {
  git(clone_, {"checkout", "-q", "-b", "fix-issue-k1"});
  write(clone_, "k1.txt", "unpushed\n");
  const std::string unpushed = commit_all(clone_, "k1's unpushed commit");
  const std::string local_main = rev_parse(clone_, "main");
  const std::string newest = commit_on_remote(bare_, "main", "later.txt", "later\n");

  for (const std::string base : {"main", ""}) {
    SCOPED_TRACE("base '" + base + "'");
    EXPECT_EQ(host_.detach_at_base(clone_, base), newest);
    EXPECT_EQ(head_of(clone_), newest);
    EXPECT_EQ(git(clone_, {"rev-parse", "--abbrev-ref", "HEAD"}), "HEAD\n");
    EXPECT_EQ(rev_parse(clone_, "fix-issue-k1"), unpushed);
    EXPECT_EQ(rev_parse(clone_, "main"), local_main);
    EXPECT_EQ(read(clone_, "later.txt"), "later\n");
    EXPECT_FALSE(fs::exists(fs::path(clone_) / "k1.txt"));
  }
}

TEST_F(ReusedClone, AFetchThatFailsChecksOutTheLocalCopyAfterAWarning) {
  const std::string local_main = rev_parse(clone_, "main");
  git(clone_, {"checkout", "-q", "-b", "fix-issue-k1"});
  git(clone_, {"remote", "set-url", "origin", path("gone.git")});
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  EXPECT_EQ(host_.detach_at_base(clone_, "main"), local_main);

  EXPECT_THAT(log.messages(logging::WARN_UI), ElementsAre(HasSubstr("Could not fetch latest 'main' from origin")));
  EXPECT_EQ(head_of(clone_), local_main);
}

TEST_F(ReusedClone, NoBaseAndNoOriginHeadIsRefusedNamingWhatToDo) {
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
