// Stash and pop around steps that need a clean work tree, on real clones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "services/git/git_command_error.hpp"
#include "services/git/git_service_local.hpp"
#include "services/git/git_test_support.hpp"
#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::git {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing::git;
using Lines = std::vector<rirorer::testing::LoggedLine>;

// Starting point of the tests here: one bare remote and one clone of it, fresh for each test
// because gtest builds a new fixture object every time.
class StashSandbox : public testing::ServiceSandbox {
 public:
  // Runs after the member initialisers below, so `clone_` is already on disk when it is handed to
  // `identify`.
  StashSandbox() { identify(clone_); }
  // Has to stay declared above `clone_`: members are initialised in declaration order, and the
  // clone is made from this path.
  std::string bare_ = bare_remote();
  std::string clone_ = clone_of(bare_);
};

// One row of the table. The three steps run in the order `prepare`, `act`, `check_after`, and the
// log is compared before `check_after` starts, so service calls made there do not count as logged
// lines.
struct StashCase {
  std::string name;
  // Prepares the clone; what the service does then is what is logged.
  std::function<void(StashSandbox&)> prepare;
  // Gives the service's own answer where the call has one; the row for `stash_drop` returns a
  // fixed true instead.
  std::function<bool(StashSandbox&)> act;
  bool result;
  // Matcher of the lines logged by `act`.
  ::testing::Matcher<Lines> logged;
  std::function<void(StashSandbox&)> check_after;
};

class Stash : public StashSandbox, public ::testing::WithParamInterface<StashCase> {};

TEST_P(Stash, AnswersAndLogs) {
  const auto& c = GetParam();
  c.prepare(*this);
  // Opened after `prepare` on purpose: the conflict row already stashes there, and those lines
  // would otherwise come before the ones expected from `act`.
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  EXPECT_EQ(c.act(*this), c.result);
  // The rows use ElementsAre or IsEmpty, which match the whole list in order, so one extra line at
  // any level fails the case.
  EXPECT_THAT(log.logged_lines(), c.logged);
  c.check_after(*this);
}

rirorer::testing::LoggedLine debug_ui(std::string message) { return {logging::DEBUG_UI, std::move(message)}; }

// For lines whose tail is git's own wording: the level must be equal, the message need only begin
// with `prefix`. Inside this namespace a bare `testing` means the service's test helpers, hence
// the leading `::` for gmock; `AllOf` is found through its arguments.
auto line(int level, const std::string& prefix) {
  return AllOf(::testing::Field(&rirorer::testing::LoggedLine::level, level),
               ::testing::Field(&rirorer::testing::LoggedLine::message, StartsWith(prefix)));
}

void nothing(StashSandbox&) {}

// The lambda at the end turns `name` into the test's suffix, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Trees, Stash,
    ::testing::Values(
        StashCase{"CleanTreeHasNothingToStash", nothing, [](StashSandbox& s) { return s.host_.stash_changes(s.clone_); },
                  false,
                  ElementsAre(debug_ui("Stashing uncommitted changes (including untracked files)..."),
                              debug_ui("No changes to stash.")),
                  [](StashSandbox& s) { EXPECT_FALSE(s.host_.has_stashed_changes(s.clone_)); }},
        StashCase{"UntrackedFileIsStashedUntilThePop",
                  [](StashSandbox& s) { s.write(s.clone_, "new.txt", "new\n"); },
                  [](StashSandbox& s) { return s.host_.stash_changes(s.clone_); }, true,
                  ElementsAre(debug_ui("Stashing uncommitted changes (including untracked files)..."),
                              line(logging::DEBUG_UI, "Changes stashed: Saved working directory")),
                  [](StashSandbox& s) {
                    // An empty status shows that the untracked file left the tree too; a plain
                    // `git stash` would have left it there.
                    EXPECT_EQ(s.status(s.clone_), "");
                    EXPECT_TRUE(s.host_.has_stashed_changes(s.clone_));
                    EXPECT_TRUE(s.host_.stash_pop(s.clone_));
                    EXPECT_EQ(s.read(s.clone_, "new.txt"), "new\n");
                    EXPECT_FALSE(s.host_.has_stashed_changes(s.clone_));
                  }},
        StashCase{"PopMeetingACommittedChangeKeepsTheEntry",
                  [](StashSandbox& s) {
                    // Sets up two different contents for the same line of base.txt: "stashed" in
                    // the entry and "committed" in HEAD. The pop merges them and cannot choose.
                    s.write(s.clone_, "base.txt", "stashed\n");
                    // A failing ASSERT leaves this lambda only, not the test body, which would
                    // still go on to `act`.
                    ASSERT_TRUE(s.host_.stash_changes(s.clone_));
                    s.write(s.clone_, "base.txt", "committed\n");
                    // The commit matters: with base.txt merely edited, git would refuse the pop
                    // before merging, and there would be no conflict to list.
                    s.commit_all(s.clone_, "committed");
                  },
                  [](StashSandbox& s) { return s.host_.stash_pop(s.clone_); }, false,
                  ElementsAre(debug_ui("Popping stashed changes..."),
                              line(logging::WARN_UI, "Stash pop encountered conflicts: ")),
                  [](StashSandbox& s) {
                    // Git drops an entry only after a pop that applied without conflict, so here
                    // the caller must resolve, stage and then drop it by hand, as the next steps
                    // do.
                    EXPECT_TRUE(s.host_.has_stashed_changes(s.clone_));
                    EXPECT_THAT(s.host_.get_conflict_files(s.clone_), ElementsAre("base.txt"));
                    s.write(s.clone_, "base.txt", "resolved\n");
                    s.host_.stage_all_resolved(s.clone_);
                    s.host_.stash_drop(s.clone_);
                    EXPECT_FALSE(s.host_.has_stashed_changes(s.clone_));
                  }},
        StashCase{"PopOnAnEmptyStash", nothing, [](StashSandbox& s) { return s.host_.stash_pop(s.clone_); }, false,
                  ElementsAre(debug_ui("Popping stashed changes..."), line(logging::ERROR_UI, "Stash pop failed: ")),
                  nothing},
        StashCase{"DropOnAnEmptyStashOnlyWarns", nothing,
                  [](StashSandbox& s) {
                    // Getting to the return is the proof that the failed drop did not throw; the
                    // warning is the one sign of it.
                    s.host_.stash_drop(s.clone_);
                    return true;
                  },
                  true,
                  ElementsAre(debug_ui("Dropping stash entry..."),
                              line(logging::WARN_UI, "Error dropping stash: Git failed: ")),
                  nothing},
        StashCase{"NoStashOutsideARepository", nothing,
                  [](StashSandbox& s) { return s.host_.has_stashed_changes(s.tmp_.str()); }, false, IsEmpty(),
                  nothing}),
    [](const auto& info) { return info.param.name; });

// The folder exists but holds no repository, so git starts and exits with 128. The service raises
// this and puts both outputs in the message, even the empty stdout.
TEST_F(StashSandbox, StashThatGitRefusesFailsWithBothOutputs) {
  const std::string plain = path("plain");
  std::filesystem::create_directories(plain);
  try {
    host_.stash_changes(plain);
    // Without this line a call that returned normally would pass the test, as the check sits in
    // the handler.
    FAIL() << "no failure";
  } catch (const core::RuntimeError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Git stash failed (rc=128): stdout=, stderr=fatal: not a git repository: '" + plain + "/.git'");
  }
}

// The folder is never created, unlike `plain` above. The pop still answers false instead of
// throwing, but with another wording than the "Stash pop failed: " of a git that ran and refused.
TEST_F(StashSandbox, PopThatCannotStartGitIsAnErrorLine) {
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  EXPECT_FALSE(host_.stash_pop(path("missing")));
  EXPECT_THAT(log.messages(logging::ERROR_UI), ElementsAre(StartsWith("Error popping stash: ")));
}

}  // namespace
}  // namespace rirorer::services::git
