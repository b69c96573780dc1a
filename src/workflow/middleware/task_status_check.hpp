#pragma once
// The check the node middleware runs before each node: when the task, read
// afresh from the platform, has a stop status, log the stop and throw
// StopExecutionException so that the run ends before the node starts.
//
// The check itself makes no platform request: the middleware reads the task
// and lets the node run when the platform cannot be read.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "data/rirorer_task.hpp"
#include "support/graph/state.hpp"
#include "workflow/middleware/execution_exceptions.hpp"

namespace rirorer::workflow::middleware {

// True exactly for "TERMINATED", "USER_INTERRUPTED" and "FAILURE"
// (case-sensitive, nothing trimmed). Logs nothing, never throws.
bool should_stop_execution(std::optional<std::string_view> rirorer_task_status);

namespace detail {
struct StopDecision {
  StopExecutionStatus status;
  std::string message;
};
// Absent when the task may go on (no task, no or empty status, a status that
// does not stop); otherwise logs the stop and gives the exception's status
// and text.
std::optional<StopDecision> decide_stop(const data::RirorerTask* rirorer_task, std::string_view node_name);
}  // namespace detail

// Returns when the task may go on. Otherwise logs the stop (INFO_UI) and the
// cancelled node (INFO), then throws StopExecutionException naming the task,
// its status and the node, with a copy of `state` (an empty record when
// `state` is null).
template <graph::GraphState S>
void check_and_raise_stop_execution(const data::RirorerTask* rirorer_task, std::string_view node_name,
                                    const S* state) {
  std::optional<detail::StopDecision> stop = detail::decide_stop(rirorer_task, node_name);
  if (!stop) return;
  throw StopExecutionException(std::move(stop->message), stop->status, state ? S(*state) : S());
}

template <graph::GraphState S>
void check_and_raise_stop_execution(const data::RirorerTask* rirorer_task, std::string_view node_name,
                                    const S& state) {
  check_and_raise_stop_execution(rirorer_task, node_name, &state);
}

}  // namespace rirorer::workflow::middleware
