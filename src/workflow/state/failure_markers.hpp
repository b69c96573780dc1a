#pragma once
// Recording, reading and clearing node failures in a fix-task state's
// "failure_state", and merging a node's changes into a copy of a state.
// None of these logs, throws on its own or changes its arguments.
//
// The failure wrapper of the node middleware records a marker after every
// node of the top-level graph that threw or failed its failure check; the
// phase middleware reads the critical failure of each node's result; the
// retry-counter and clean-up nodes clear it before the step they lead back to.
#include <optional>
#include <string>

#include "support/graph/state.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"

namespace rirorer::workflow::state {

// A copy of `state` with every key that `fields` holds replaced by its value
// there. Values are shared, not deep-copied; neither input changes.
template <FixIssueState S>
S merge_fix_issue_state(const S& state, const S& fields) {
  S merged = state;
  graph::merge(merged, fields);
  return merged;
}

// The arguments of reduce_failure_marker, given by name:
//   reduce_failure_marker(result, {.node_name = "Run Test Cases", .failed = true, .reason = "..."})
struct FailureMarker {
  std::string node_name;
  bool failed = false;
  std::optional<std::string> reason;  // ignored when not failed
};

// The failure state after recording `entry` on top of `previous` (absent:
// no failures yet): the entry becomes the critical failure and is appended to
// a new list of the previous failures.
FailureStateFields add_failure_entry(const std::optional<FailureStateFields>& previous, const FailureEntry& entry);

// Not failed: `state` unchanged. Failed: a copy of `state` whose failure
// state holds the new entry as critical failure and as the last of the
// failures `state` held. The list grows only from what `state` holds: on a
// node's partial result (no failure_state) it is a list of the new entry
// alone, which then replaces the graph's earlier list when merged.
template <FixIssueState S>
S reduce_failure_marker(const S& state, const FailureMarker& marker) {
  if (!marker.failed) return state;
  S update;
  update.failure_state = add_failure_entry(state.failure_state, FailureEntry{marker.node_name, marker.reason});
  return merge_fix_issue_state(state, update);
}

// The critical failure as text: "[node] reason" when both are non-empty,
// the reason alone when only it is, else "critical failure" followed by
// " from node" when the node name is non-empty. Absent when there is no
// failure state or no critical failure.
std::optional<std::string> critical_failure_text(const std::optional<FailureStateFields>& failure_state);

// get_critical_failure of any graph-state record; one without a
// failure_state key (the pull-request state, say) never holds a failure.
template <graph::GraphState S>
std::optional<std::string> get_critical_failure(const S& state) {
  if constexpr (requires { state.failure_state; }) {
    return critical_failure_text(state.failure_state);
  } else {
    return std::nullopt;
  }
}

// The failure state of `state` (empty when absent) without its critical
// failure; failures stay as they were. Callers put it under failure_state
// of the changes they return.
FailureStateFields clear_critical_failure(const FixIssueGraphState& state);

}  // namespace rirorer::workflow::state
