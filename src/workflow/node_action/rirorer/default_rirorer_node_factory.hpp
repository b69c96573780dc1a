#pragma once
// The documentation node over the run's coding agent, which it requires.
#include "workflow/node_action/rirorer/rirorer_node_factory.hpp"
#include "workflow/node_action/task_collaborators.hpp"

namespace rirorer::workflow::node_action {

class DefaultRirorerNodeFactory final : public RirorerNodeFactory {
 public:
  explicit DefaultRirorerNodeFactory(TaskCollaborators collaborators);

  FixTaskNodeObject generate_documentation() override;

 private:
  TaskCollaborators collaborators_;
};

}  // namespace rirorer::workflow::node_action
