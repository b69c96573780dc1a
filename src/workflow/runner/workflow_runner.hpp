#pragma once
// Runs one compiled task graph from its initial state to its end and says
// what happened: the error that stopped it, if any, and the last item the
// graph streamed.
//
//   auto [error, final_state] = runner::run(*graph, initial_state);
//   if (error) std::rethrow_exception(error);
//
// An error raised while the graph runs is never thrown from run(): it is
// logged with its description, the processes the failed run left behind are
// listed and cleaned up through the process registry, and the error is
// handed back. After a normal end the registry is left alone. The exit
// request of a signal (workflow::ExitRequest) is the one exception that
// passes: run() checks for it after every streamed item and before it
// handles an error, and leaves without logging or cleaning up, once the
// signal's own clean-up has finished.
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "support/core/errors.hpp"
#include "support/graph/graph.hpp"
#include "support/graph/state_json.hpp"
#include "support/logging/logging.hpp"
#include "utils/sanitizer_utils.hpp"
#include "workflow/exit_request.hpp"
#include "workflow/process_registry.hpp"

namespace rirorer::workflow::runner {

// Every run gets a fresh configuration: thread id "1" and a step limit of
// RECURSION_LIMIT node steps (each subgraph run counting its own).
inline constexpr int RECURSION_LIMIT = 1000;
inline constexpr const char* THREAD_ID = "1";

// The error kind of the workflow layer; the runner hands errors back rather
// than raising this one.
class WorkflowException : public core::Error {
 public:
  using Error::Error;
  const char* kind() const noexcept override { return "WorkflowException"; }
};

// The last item a graph streamed: the namespace path of the graph that ran
// the node (empty for the top-level graph), the node's name and its update.
// The engine streams one item per finished node, so the last item delivered
// is the last non-empty one, whether it came from the top-level graph or from
// a subgraph.
template <class S>
using FinalState = graph::StreamItem<S>;

template <class S>
struct WorkflowRunResult {
  std::exception_ptr error;               // what ended the stream; null after a normal end
  std::optional<FinalState<S>> final_state;  // none when the graph produced no item
};

graph::RunConfig make_run_config();

// "{'<node>': {<update>}}" with the namespace path in front when the item
// came from a subgraph ("setup_node: {...}"); "None" for no item. Secrets
// are masked.
template <graph::GraphState S>
std::string final_state_text(const std::optional<FinalState<S>>& final_state) {
  if (!final_state) return "None";
  core::Json chunk = core::Json::object();
  chunk[final_state->node] = utils::mask_secret_fields(graph::to_json(final_state->update));
  std::string prefix;
  for (const auto& part : final_state->ns) prefix += (prefix.empty() ? "" : "|") + part;
  return (prefix.empty() ? "" : prefix + ": ") + chunk.dump();
}

namespace detail {
logging::Logger& runner_logger();
// The failure path: the error line with its description, the running
// processes, the clean-up. Call from inside the handler of `error`.
void handle_workflow_failure(ProcessRegistry& registry, const std::exception& error);
}  // namespace detail

template <graph::GraphState S>
WorkflowRunResult<S> run(const graph::CompiledGraph<S>& graph, const S& initial_input,
                         ProcessRegistry& registry = process_registry()) {
  const graph::RunConfig config = make_run_config();
  WorkflowRunResult<S> result;
  try {
    graph.stream(initial_input, config, [&](const graph::StreamItem<S>& item) {
      result.final_state = item;  // only the latest item is kept
      leave_if_exit_requested(registry);
    });
  } catch (const std::exception& error) {
    leave_if_exit_requested(registry);
    detail::handle_workflow_failure(registry, error);
    result.error = std::current_exception();
  }
  auto& log = detail::runner_logger();
  if (log.is_enabled_for(logging::TRACE)) log.trace("Final state: {}", final_state_text<S>(result.final_state));
  return result;
}

}  // namespace rirorer::workflow::runner
