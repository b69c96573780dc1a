#pragma once
// The nodes around the customer's application and the test run: starting,
// exposing, visiting and stopping the application, running the suite's test
// cases, the retry counters the graph's loops count with, the rollback of a
// failed attempt and the collection of the run's result. Every call builds a
// new node; the graph builder names it.
#include <optional>
#include <string>

#include "workflow/fix_task_graph.hpp"

namespace rirorer::workflow::node_action {

class CoreNodeFactory {
 public:
  virtual ~CoreNodeFactory() = default;

  // `app_already_started`: the operator runs the application; the node only checks it.
  virtual FixTaskNodeObject start_app(bool app_already_started) = 0;
  virtual FixTaskNodeObject stop_app(bool app_already_started) = 0;
  // Cleans caches and containers before the last series of start retries.
  virtual FixTaskNodeObject cleanup_start_app() = 0;
  virtual FixTaskNodeObject enable_https() = 0;
  virtual FixTaskNodeObject access_new_feature() = 0;

  virtual FixTaskNodeObject run_test_cases_by_uuid(bool ignore_check_test_cases_run_errors) = 0;
  // Adds one to the state key `retry_key` and sets `reset_counter_key` to 0
  // (either may be absent).
  virtual FixTaskNodeObject retry_counter_manager(std::optional<std::string> retry_key,
                                                  std::optional<std::string> reset_counter_key) = 0;
  virtual FixTaskNodeObject rollback_changes() = 0;
  virtual FixTaskNodeObject collect_execution_result() = 0;
};

}  // namespace rirorer::workflow::node_action
