#pragma once
// The last step of a run whose task allows HTTPS exposure: tells the
// operator where the application, left running, can be reached.
//
//   deployed_app_urls   | lines                                           | result
//   --------------------|-------------------------------------------------|-------------------
//   absent, null, empty | WARN_UI: no URL available                       | the state it got
//   a list              | INFO_UI naming the URL, one per URL             | the state it got
#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"

namespace rirorer::workflow::node_action {

class AccessNewFeatureNode final : public BaseNodeAction<FixTaskState> {
 public:
  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;
};

}  // namespace rirorer::workflow::node_action
