#pragma once
// The retry budgets of the graphs: one node class raises one integer counter
// of the state by one, sets another back to START_COUNTER, or both. Which
// counters it touches is fixed by the two key names it is built with; they
// are looked up in the state record's key table then, so a name the record
// does not declare as an integer key fails at build time
// (core::KeyError naming the key), never in a run.
//
//   keys given        | keys returned (an absent counter reads START_COUNTER)
//   ------------------|-------------------------------------------------------------------------
//   neither           | the state it got
//   retry_key         | retry_key: held + 1; failure_state: critical failure cleared (records
//                     | that declare failure_state only; the pull-request record has none)
//   reset_counter_key | reset_counter_key: START_COUNTER (failure_state untouched)
//   both              | both of the above; the reset comes last, so one key named twice ends at 0
//
// An empty key name counts as no key. Built for the fix-task record, its
// test-run view and the pull-request record.
#include <optional>
#include <string>

#include "workflow/node_action/base_node_action.hpp"

namespace rirorer::workflow::node_action {

// The value of a counter the state does not hold yet, and of a reset.
inline constexpr int START_COUNTER = 0;

template <class S>
class RetryCounterManagerNode final : public BaseNodeAction<S> {
 public:
  explicit RetryCounterManagerNode(std::optional<std::string> retry_key = std::nullopt,
                                   std::optional<std::string> reset_counter_key = std::nullopt);

  using graph::Node<S>::invoke;
  S invoke(const S& state, const graph::RunConfig& config) override;

 private:
  const std::optional<std::string> retry_key;
  const std::optional<std::string> reset_counter_key;

  using Counter = std::optional<int> S::*;
  Counter retry_counter_ = nullptr;
  Counter reset_counter_ = nullptr;
};

}  // namespace rirorer::workflow::node_action
