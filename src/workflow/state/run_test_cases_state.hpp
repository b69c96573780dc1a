#pragma once
// The fix-task state plus the rollback counter: the input shape of the
// rirorer subgraph and of the AI-iteration and rollback counter nodes, and
// the state of the test-run router. The fix-task graph runs on this record,
// so its two extra keys live across every loop of that graph.
#include <optional>
#include <tuple>
#include <utility>

#include "workflow/state/fix_issue_graph_state.hpp"

namespace rirorer::workflow::state {

struct RunTestCasesState : FixIssueGraphState {
  // Declared only: nothing writes or reads it.
  std::optional<int> test_cases_run_errors_retries;
  // Rollbacks so far; absent reads as 0. The rollback counter node adds one
  // and sets ai_iteration_retry_count back to 0.
  std::optional<int> rollback_retry_count;

  RunTestCasesState() = default;
  // The fix-task keys of `state`, the two extra keys absent.
  explicit RunTestCasesState(FixIssueGraphState state) : FixIssueGraphState(std::move(state)) {}

  bool operator==(const RunTestCasesState&) const = default;

  static constexpr auto state_schema() {
    return graph::key_table<RunTestCasesState>(std::tuple_cat(
        fix_issue_graph_state_keys<RunTestCasesState>(),
        std::make_tuple(
            graph::state_key<RunTestCasesState>("test_cases_run_errors_retries",
                                         &RunTestCasesState::test_cases_run_errors_retries),
            graph::state_key<RunTestCasesState>("rollback_retry_count", &RunTestCasesState::rollback_retry_count))));
  }
};

}  // namespace rirorer::workflow::state
