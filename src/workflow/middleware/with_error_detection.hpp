#pragma once
// The failure wrapper of the top-level graph's nodes: a node's ordinary
// error becomes a failure marker in the state it returns, so the graph goes
// on along its edges and the phase middleware closes the phase as failed.
//
//   auto start = with_error_detection<RunTestCasesState>(start_app_node, "Start Application");
//   auto tests = with_error_detection<RunTestCasesState>(run_tests_node, "Run Test Cases",
//                                                        has_test_case_run_errors);
//
// | What happened                      | Returned / thrown                                      |
// |------------------------------------|--------------------------------------------------------|
// | node returned, no check / false    | the node's result as it is                             |
// | node returned, check true / threw  | the result + failure_state entry (reason absent)       |
// | node threw SystemFailureException  | the same exception, after an ERROR_UI line             |
// | node threw another std::exception  | the whole input state + entry (reason = error's text)  |
// A request to end the process is not a std::exception and passes untouched.
//
// The rirorer subgraphs do not use this wrapper: a node error there ends the
// graph run. Graph builders and their tests can tell a wrapped node with
// error_detection_node_of().
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "support/graph/graph.hpp"
#include "support/logging/logging.hpp"
#include "workflow/middleware/execution_exceptions.hpp"
#include "workflow/state/failure_markers.hpp"

namespace rirorer::workflow::middleware {

namespace detail {
logging::Logger& error_detection_logger();
}  // namespace detail

// A predicate over a node's own result (not the merged graph state); true
// marks the node as failed.
template <class S>
using CheckNodeFailed = std::function<bool(const S&)>;

template <state::FixIssueState S>
class ErrorDetectionNode {
 public:
  ErrorDetectionNode(std::shared_ptr<graph::Node<S>> node, std::string node_name,
                     CheckNodeFailed<S> check_node_failed = nullptr)
      : node_(std::move(node)), node_name_(std::move(node_name)), check_node_failed_(std::move(check_node_failed)) {}

  S operator()(const S& state) const {
    logging::Logger& log = detail::error_detection_logger();
    std::optional<S> result;
    try {
      log.debug_ui("Executing node {}", node_name_);
      result.emplace(node_->invoke(state));
      log.info("Node {} finished execution", node_name_);
    } catch (const SystemFailureException& failure) {
      log.error_ui("Technical failure while executing node {}: {} - {}", node_name_, failure.title(),
                   failure.reason());
      throw;
    } catch (const std::exception& error) {
      log.exception("Exception while executing node {}: {}", node_name_, error.what());
      return state::reduce_failure_marker(state, {.node_name = node_name_, .failed = true, .reason = error.what()});
    }

    bool node_failed = false;
    if (check_node_failed_) {
      try {
        node_failed = check_node_failed_(*result);
        if (node_failed) log.warning("Node {} failed (detected by check_node_failed)", node_name_);
      } catch (const std::exception& error) {
        log.warning("Error in check_node_failed for {}: {}", node_name_, error.what());
        node_failed = true;
      }
    }
    if (!node_failed) return std::move(*result);
    return state::reduce_failure_marker(*result, {.node_name = node_name_, .failed = true});
  }

  const std::shared_ptr<graph::Node<S>>& node() const { return node_; }
  const std::string& node_name() const { return node_name_; }
  bool has_check() const { return static_cast<bool>(check_node_failed_); }

 private:
  std::shared_ptr<graph::Node<S>> node_;
  std::string node_name_;
  CheckNodeFailed<S> check_node_failed_;
};

// The node as a callable that lets no ordinary error out but
// SystemFailureException. Building it logs and calls nothing.
template <state::FixIssueState S>
std::function<S(const S&)> with_error_detection(std::shared_ptr<graph::Node<S>> node_callable, std::string node_name,
                                                CheckNodeFailed<S> check_node_failed = nullptr) {
  if (!node_callable) throw core::InvalidValueError("with_error_detection needs a node for '" + node_name + "'");
  return ErrorDetectionNode<S>(std::move(node_callable), std::move(node_name), std::move(check_node_failed));
}

// The wrapper when `node` came from with_error_detection, else null.
template <state::FixIssueState S>
const ErrorDetectionNode<S>* error_detection_node_of(const std::function<S(const S&)>& node) {
  return node.template target<ErrorDetectionNode<S>>();
}

}  // namespace rirorer::workflow::middleware
