#pragma once
// The nodes that start, expose, visit and stop the customer's application.
// Every call builds a new node; the graph builder names it.
#include "workflow/fix_task_graph.hpp"

namespace rirorer::workflow::node_action {

class AppNodeFactory {
 public:
  virtual ~AppNodeFactory() = default;

  // `app_already_started`: the operator runs the application; the node only checks it.
  virtual FixTaskNodeObject start_app(bool app_already_started) = 0;
  virtual FixTaskNodeObject stop_app(bool app_already_started) = 0;
  // Cleans caches and containers before the last series of start retries.
  virtual FixTaskNodeObject cleanup_start_app() = 0;
  virtual FixTaskNodeObject enable_https() = 0;
  virtual FixTaskNodeObject access_new_feature() = 0;
};

}  // namespace rirorer::workflow::node_action
