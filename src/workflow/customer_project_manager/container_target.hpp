#pragma once
// What the commit phase needs to route a repository's git into its dev
// container: the running container and the repository's folder inside it.
// The road's state function fills it from the dev-container manager's
// record, under that record's lock.
#include <optional>
#include <string>

namespace rirorer::workflow::customer_project_manager {

struct ContainerTarget {
  std::optional<std::string> container_name;  // absent until the container is up
  std::string workspace_folder;               // the repository's folder in the container

  bool operator==(const ContainerTarget&) const = default;
};

}  // namespace rirorer::workflow::customer_project_manager
