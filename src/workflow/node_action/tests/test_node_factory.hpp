#pragma once
// The nodes around the test run: running the suite's test cases, the retry
// counters the graph's loops count with, the rollback of a failed attempt
// and the collection of the run's result. Every call builds a new node; the
// graph builder names it.
#include <optional>
#include <string>

#include "workflow/fix_task_graph.hpp"

namespace rirorer::workflow::node_action {

class TestNodeFactory {
 public:
  virtual ~TestNodeFactory() = default;

  virtual FixTaskNodeObject run_test_cases_by_uuid(bool ignore_check_test_cases_run_errors) = 0;
  // Adds one to the state key `retry_key` and sets `reset_counter_key` to 0
  // (either may be absent).
  virtual FixTaskNodeObject retry_counter_manager(std::optional<std::string> retry_key,
                                                  std::optional<std::string> reset_counter_key) = 0;
  virtual FixTaskNodeObject rollback_changes() = 0;
  virtual FixTaskNodeObject collect_execution_result() = 0;
};

}  // namespace rirorer::workflow::node_action
