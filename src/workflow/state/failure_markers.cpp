#include "workflow/state/failure_markers.hpp"

#include <utility>
#include <vector>

namespace rirorer::workflow::state {

FailureStateFields add_failure_entry(const std::optional<FailureStateFields>& previous, const FailureEntry& entry) {
  FailureStateFields next = previous.value_or(FailureStateFields{.failures = std::vector<FailureEntry>{}});
  std::vector<FailureEntry> failures = next.failures.value_or(std::vector<FailureEntry>{});
  failures.push_back(entry);
  next.failures = std::move(failures);
  next.critical_failure = entry;
  return next;
}

std::optional<std::string> critical_failure_text(const std::optional<FailureStateFields>& failure_state) {
  if (!failure_state || !failure_state->critical_failure) return std::nullopt;
  const FailureEntry& entry = *failure_state->critical_failure;
  const bool has_node = entry.node_name && !entry.node_name->empty();
  const bool has_reason = entry.reason && !entry.reason->empty();
  if (has_node && has_reason) return "[" + *entry.node_name + "] " + *entry.reason;
  if (has_reason) return *entry.reason;
  std::string text = "critical failure";
  if (has_node) text += " from " + *entry.node_name;
  return text;
}

FailureStateFields clear_critical_failure(const FixIssueGraphState& state) {
  FailureStateFields cleared = state.failure_state.value_or(FailureStateFields{});
  cleared.critical_failure = std::nullopt;
  return cleared;
}

}  // namespace rirorer::workflow::state
