#pragma once
// A node whose run is a test's own action (writing into a clone, say); it
// changes no key of the state.
#include <functional>
#include <utility>

#include "workflow/fix_task_graph.hpp"

namespace rirorer::testing {

class SideEffectNode : public graph::Node<workflow::FixTaskState> {
 public:
  explicit SideEffectNode(std::function<void()> action) : action_(std::move(action)) {}
  using graph::Node<workflow::FixTaskState>::invoke;
  workflow::FixTaskState invoke(const workflow::FixTaskState&, const graph::RunConfig&) override {
    action_();
    return workflow::FixTaskState{};
  }

 private:
  std::function<void()> action_;
};

}  // namespace rirorer::testing
