#pragma once
// What the commit phase reads of a repository's dev-container state: the
// running container and the repository's folder inside it. The dev-container
// manager that keeps these states is not in this worker yet; until it is,
// the task set-up answers no state for every repository.
#include <optional>
#include <string>

namespace rirorer::workflow::customer_project_manager {

struct RepoDevContainerState {
  std::optional<std::string> container_name;  // absent until the container is up
  std::string workspace_folder;               // the repository's folder in the container

  bool operator==(const RepoDevContainerState&) const = default;
};

}  // namespace rirorer::workflow::customer_project_manager
