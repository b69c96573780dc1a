#pragma once
// The dev-container manager's record of one repository matched to a compose
// service: made when the configurations are generated and shared by every
// operation on that repository's dev container. Plain fields, no operations.
#include <string>

#include "utils/compose_model.hpp"

namespace rirorer::services::devcontainer {

struct RepoDevContainerState {
  std::string repo_name;  // the repository's formatted name
  std::string repo_path;  // its checkout on the host, bind-mounted into the container
  utils::ComposeService service;
};

}  // namespace rirorer::services::devcontainer
