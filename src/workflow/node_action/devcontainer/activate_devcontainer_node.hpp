#pragma once
// The first node of the dev-container road, after the work branches are set
// up: it activates the task's dev-container manager (the tool check, each
// repository's devcontainer.json, the image build started in the
// background) and does not wait for the build; the pre-build validation
// waits for it later.
//
// | activate() ...  | invoke                                                       |
// |-----------------|--------------------------------------------------------------|
// | returns         | no update; each invoke logs and activates again (whether a   |
// |                 | second build starts is the manager's affair: it starts none) |
// | throws          | the same exception, unchanged; the debug_ui line of the      |
// |                 | activation is the node's only line                           |
//
// Neither the state nor the run configuration is read. The manager is
// shared with the rest of the road and outlives the node.
#include <memory>

#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"

namespace rirorer::services::devcontainer {
class DevContainerManager;
}  // namespace rirorer::services::devcontainer

namespace rirorer::workflow::node_action {

class DevContainerActivationNode final : public BaseNodeAction<FixTaskState> {
 public:
  explicit DevContainerActivationNode(std::shared_ptr<services::devcontainer::DevContainerManager> manager);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

  const std::shared_ptr<services::devcontainer::DevContainerManager>& manager() const { return manager_; }

 private:
  std::shared_ptr<services::devcontainer::DevContainerManager> manager_;
};

}  // namespace rirorer::workflow::node_action
