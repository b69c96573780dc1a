/*
 * Turns the two key names into member pointers once, in the constructor, and lets invoke read and
 * write the counters through them without another lookup. When a key is given, invoke leaves the
 * incoming state alone and fills an empty record with just the keys that change. The template
 * bodies live here, so a further state record needs its own instantiation line at the end.
 */
#include "workflow/node_action/core/retries_counter_manager_node.hpp"

#include <type_traits>
#include <utility>

#include "support/core/errors.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/state/failure_markers.hpp"
#include "workflow/state/git_pr_state.hpp"
#include "workflow/state/run_test_cases_state.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.core.retries_counter_manager_node">
    retries_counter_manager_node_logger{};

// Makes an empty name absent, so the later code has to test the optional alone.
std::optional<std::string> given(std::optional<std::string> key) {
  if (key && key->empty()) return std::nullopt;
  return key;
}

// The integer key of S called `name`, or null when `name` is absent.
template <class S>
std::optional<int> S::*resolve_counter(const std::optional<std::string>& name) {
  if (!name) return nullptr;
  std::optional<int> S::*found = nullptr;
  S::state_schema().for_each([&](const auto& key) {
    using V = typename std::decay_t<decltype(key)>::value_type;
    // Keys of other value types must be dropped at compile time, because their member pointers do
    // not convert to one of optional<int>.
    if constexpr (std::is_same_v<V, int>) {
      if (key.name == *name) found = key.member;
    }
  });
  if (!found) throw core::KeyError("Unknown retry counter key: " + *name);
  return found;
}

}  // namespace

// The lookups read this->retry_key because the parameter of the same name has been moved from by
// then. Members are initialised in declaration order, so the names must stay declared before the
// pointers.
template <class S>
RetryCounterManagerNode<S>::RetryCounterManagerNode(std::optional<std::string> retry_key,
                                                    std::optional<std::string> reset_counter_key)
    : retry_key(given(std::move(retry_key))),
      reset_counter_key(given(std::move(reset_counter_key))),
      retry_counter_(resolve_counter<S>(this->retry_key)),
      reset_counter_(resolve_counter<S>(this->reset_counter_key)) {}

template <class S>
S RetryCounterManagerNode<S>::invoke(const S& state, const graph::RunConfig&) {
  auto& log = retries_counter_manager_node_logger();
  log.debug("Node Action: ---MANAGING RETRIES increase key: {} AND reset key: {}---", retry_key.value_or("None"),
            reset_counter_key.value_or("None"));
  if (!retry_key && !reset_counter_key) {
    log.debug("No retry key or reset counter key provided. Returning state as is.");
    return state;
  }
  S update;
  if (retry_key) {
    // Reads the incoming state, as the counter is still absent in update: absent gives 1, and 2
    // gives 3.
    const int raised = (state.*retry_counter_).value_or(START_COUNTER) + 1;
    update.*retry_counter_ = raised;
    // A retry starts afresh: the failure that led to it no longer stands.
    if constexpr (std::is_base_of_v<state::FixIssueGraphState, S>) {
      update.failure_state = state::clear_critical_failure(state);
    }
    log.debug_ui("Increasing retries for key: {} to {}", *retry_key, raised);
  }
  if (reset_counter_key) {
    update.*reset_counter_ = START_COUNTER;
    log.debug_ui("Resetting retries for key: {} to {}", *reset_counter_key, START_COUNTER);
  }
  return update;
}

template class RetryCounterManagerNode<state::FixIssueGraphState>;
template class RetryCounterManagerNode<state::RunTestCasesState>;
template class RetryCounterManagerNode<state::GitPRState>;

}  // namespace rirorer::workflow::node_action
