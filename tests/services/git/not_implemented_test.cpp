// Operations of the history that the host service does not carry out yet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "services/git/git_service_local.hpp"
#include "support/core/errors.hpp"

namespace rirorer::services::git {
namespace {

// An operation to try, wrapped so that methods with different parameters and results fit in one
// table.
struct Pending {
  std::string name;
  // Takes the GitService interface, so each call is made the way callers holding the base type
  // make it. Any result is dropped, as only the exception matters.
  std::function<void(GitService&)> call;
};

class NotYetBuilt : public ::testing::TestWithParam<Pending> {};

// Passes only if the call throws NotImplementedError with exactly this message. Once an operation
// is really carried out, its row fails here and has to leave the table.
TEST_P(NotYetBuilt, FailsWithTheNotImplementedMessage) {
  // Built afresh for each row, so no operation can influence the next.
  GitServiceLocal service("A", "a@example.com", std::nullopt);
  try {
    GetParam().call(service);
    // Reached when the call returns normally. FAIL records a fatal failure and leaves the test
    // body, so a method that silently does nothing does not pass.
    FAIL() << "no failure";
  } catch (const core::NotImplementedError& error) {
    // Compares the full text and not a part of it, so rewording the message in the service means
    // changing it here as well.
    EXPECT_STREQ(error.what(), "This method should be implemented by subclasses.");
  }
}

// The paths, dates and names are mere fillers to satisfy the signatures: every row expects the
// same error whatever it passes. Operations that would answer a question, such as RebaseInProgress
// or HasStash, are held to this too, so they must throw and not return a default such as false
// that a caller could take for a real answer.
INSTANTIATE_TEST_SUITE_P(
    History, NotYetBuilt,
    ::testing::Values(
        Pending{"CommitBeforeDate", [](GitService& s) { s.get_commit_before_date("/x", "2024-01-01"); }},
        Pending{"StartBisect", [](GitService& s) { s.start_bisect_process("/x", "a", "b"); }},
        Pending{"EvaluateBisect", [](GitService& s) { s.evaluate_bisect("/x", "good"); }},
        Pending{"CurrentCommit", [](GitService& s) { s.get_current_commit("/x"); }},
        Pending{"ResetBisect", [](GitService& s) { s.reset_bisect_process("/x"); }},
        Pending{"RelatedCommits", [](GitService& s) { s.find_related_commits_by_text("/x", "t", 100, 5); }},
        Pending{"Rebase", [](GitService& s) { s.rebase_onto_branch("/x", "main", "origin"); }},
        Pending{"RebaseConflicts", [](GitService& s) { s.get_rebase_conflict_files("/x"); }},
        Pending{"ContinueRebase", [](GitService& s) { s.continue_rebase("/x"); }},
        Pending{"AbortRebase", [](GitService& s) { s.abort_rebase("/x"); }},
        Pending{"RebaseInProgress", [](GitService& s) { s.is_rebase_in_progress("/x"); }},
        Pending{"Stash", [](GitService& s) { s.stash_changes("/x"); }},
        Pending{"StashPop", [](GitService& s) { s.stash_pop("/x"); }},
        Pending{"HasStash", [](GitService& s) { s.has_stashed_changes("/x"); }},
        Pending{"StashDrop", [](GitService& s) { s.stash_drop("/x"); }},
        Pending{"StageResolved", [](GitService& s) { s.stage_all_resolved("/x"); }},
        Pending{"CheckoutAllFiles", [](GitService& s) { s.checkout_all_files("/x"); }},
        Pending{"CleanUntracked", [](GitService& s) { s.clean_untracked("/x"); }},
        Pending{"ConflictFiles", [](GitService& s) { s.get_conflict_files("/x"); }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::services::git
