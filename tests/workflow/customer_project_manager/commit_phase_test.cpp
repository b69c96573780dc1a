/*
 * Runs a CommitPhase against recorded git calls and a switchable git route, and checks where git
 * is routed, what is logged and which repository calls follow. A table row gives the strategy, the
 * target the resolver returns and the branch for the after step; the shared body compares the
 * outcome with the row. The single tests add what the table leaves out: the whole container name,
 * repeated calls and a phase without a resolver.
 */
#include "workflow/customer_project_manager/commit_phase.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fakes/services/git/provider/fixed_git_service_provider.hpp"
#include "testing/log_capture.hpp"
#include "testing/workflow/customer_project_manager/project_test_support.hpp"

namespace rirorer::workflow::customer_project_manager {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using rirorer::testing::LogCapture;

constexpr const char* kCommitPhaseLogger = "rirorer.workflow.customer_project_manager.commit_phase";
// Longer than the twelve characters the routing lines show, so a shortened name can be told from
// the whole one.
const std::string LONG_ID(64, 'a');

struct PhaseRow {
  std::string name;
  data::GitCommitStrategy strategy;
  std::optional<ContainerTarget> state;
  bool run_before;                          // before_commit_phase first
  std::optional<std::string> branch;        // of after_commit_phase
  bool routed_after_before;                 // is_container_git after before_commit_phase
  std::vector<std::string> lines;           // DEBUG_UI, both calls
  std::vector<std::string> git_calls;       // of the repository manager
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of its raw bytes.
void PrintTo(const PhaseRow& row, std::ostream* os) { *os << row.name; }

class CommitPhaseTable : public ::testing::TestWithParam<PhaseRow> {};

TEST_P(CommitPhaseTable, RoutesAndReturns) {
  const PhaseRow& row = GetParam();
  testing::ProjectParts parts;
  (void)parts.project();
  int asked = 0;
  CommitPhase phase("team/app", parts.switchable, row.strategy,
                    std::make_shared<RepoManager>(std::make_shared<rirorer::testing::FixedGitServiceProvider>(parts.git),
                                                  parts.api, "team/app", "main", "/w/app"),
                    [&] {
                      ++asked;
                      return row.state;
                    });
  LogCapture log(kCommitPhaseLogger, logging::TRACE);
  // The route is read between the two calls, because after after_commit_phase it is the host's in
  // every row.
  if (row.run_before) {
    phase.before_commit_phase();
    EXPECT_EQ(parts.switchable->is_container_git(), row.routed_after_before);
  }
  phase.after_commit_phase(row.branch);
  EXPECT_FALSE(parts.switchable->is_container_git());
  EXPECT_EQ(log.messages(logging::DEBUG_UI), row.lines);
  // Counts the messages of all captured levels, so one logged at another level than DEBUG_UI fails
  // the row.
  EXPECT_EQ(log.messages().size(), row.lines.size());
  EXPECT_EQ(parts.git->calls, row.git_calls);
  // The comparison binds tighter than &&, and both tighter than ?:, so one call is expected only
  // when the before step ran under the container strategy. NoContainerState still counts one;
  // HostStrategyDoesNothing counts none, though its row has a usable target.
  EXPECT_EQ(asked, row.run_before && row.strategy == data::GitCommitStrategy::PRIORITIZE_COMMIT_ON_CONTAINER ? 1 : 0);
}

using S = data::GitCommitStrategy;
// Copies LONG_ID during the initialization of the globals, so it has to stay below it: within one
// file they are built in order of definition.
const ContainerTarget UP{.container_name = LONG_ID, .workspace_folder = "/workspaces/app"};

// A missing branch and an empty one come out alike: git was routed, but no reset follows. The row
// names become part of the test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    CommitPhase, CommitPhaseTable,
    ::testing::Values(
        PhaseRow{"HostStrategyDoesNothing", S::ALWAYS_COMMIT_ON_HOST_MACHINE, UP, true, "fix-1", false, {}, {}},
        PhaseRow{"NoContainerState", S::PRIORITIZE_COMMIT_ON_CONTAINER, std::nullopt, true, "fix-1", false,
                 {"Commit-on-container skipped for team/app: container not available"}, {}},
        PhaseRow{"ContainerNotUpYet", S::PRIORITIZE_COMMIT_ON_CONTAINER,
                 ContainerTarget{.container_name = std::nullopt, .workspace_folder = "/w"}, true, "fix-1", false,
                 {"Commit-on-container skipped for team/app: container not available"}, {}},
        PhaseRow{"RoutedThenPushed", S::PRIORITIZE_COMMIT_ON_CONTAINER, UP, true, "fix-1", true,
                 {"Routing git for team/app through container aaaaaaaaaaaa (workspace=/workspaces/app)",
                  "Syncing team/app local branch fix-1 to origin after container push"},
                 {"reset_to_origin_main(/w/app, origin, fix-1)"}},
        PhaseRow{"RoutedThenStopped", S::PRIORITIZE_COMMIT_ON_CONTAINER, UP, true, std::nullopt, true,
                 {"Routing git for team/app through container aaaaaaaaaaaa (workspace=/workspaces/app)"}, {}},
        PhaseRow{"RoutedThenEmptyBranch", S::PRIORITIZE_COMMIT_ON_CONTAINER, UP, true, "", true,
                 {"Routing git for team/app through container aaaaaaaaaaaa (workspace=/workspaces/app)"}, {}},
        PhaseRow{"AfterWithoutBefore", S::PRIORITIZE_COMMIT_ON_CONTAINER, UP, false, "fix-1", false, {}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(CommitPhase, TheSwitchGetsTheWholeContainerName) {
  testing::ProjectParts parts;
  (void)parts.project();
  CommitPhase phase("team/app", parts.switchable, S::PRIORITIZE_COMMIT_ON_CONTAINER, nullptr, [] { return UP; });
  // Listens to the git services' logger, not the phase's own, whose routing line carries the
  // shortened name.
  LogCapture factory_log("rirorer.services.git", logging::TRACE);
  phase.before_commit_phase();
  EXPECT_TRUE(factory_log.contains("container: " + LONG_ID));
}

TEST(CommitPhase, ASecondAfterDoesNotResetAgain) {
  testing::ProjectParts parts;
  (void)parts.project();
  auto repo = std::make_shared<RepoManager>(std::make_shared<rirorer::testing::FixedGitServiceProvider>(parts.git), parts.api,
                                            "team/app", "main", "/w/app");
  CommitPhase phase("team/app", parts.switchable, S::PRIORITIZE_COMMIT_ON_CONTAINER, repo, [] { return UP; });
  phase.before_commit_phase();
  phase.before_commit_phase();  // routed again: still one reset owed
  phase.after_commit_phase("fix-1");
  // The first after call used up the reset, so this one adds nothing to the recorded calls.
  phase.after_commit_phase("fix-1");
  EXPECT_THAT(parts.git->calls, ElementsAre("reset_to_origin_main(/w/app, origin, fix-1)"));
}

TEST(CommitPhase, WithoutAResolverThereIsNeverAContainer) {
  testing::ProjectParts parts;
  (void)parts.project();
  // The resolver is left to its default argument, and the outcome is that of a resolver that
  // returns no target.
  CommitPhase phase("team/app", parts.switchable, S::PRIORITIZE_COMMIT_ON_CONTAINER, nullptr);
  LogCapture log(kCommitPhaseLogger, logging::TRACE);
  phase.before_commit_phase();
  EXPECT_FALSE(parts.switchable->is_container_git());
  EXPECT_THAT(log.messages(), ElementsAre("Commit-on-container skipped for team/app: container not available"));
}

}  // namespace
}  // namespace rirorer::workflow::customer_project_manager
