#include "cli/dev_container_road.hpp"

#include <memory>

#include "mcp/tools/dev_container_tool.hpp"
#include "workflow/validation/code_validation_tools.hpp"
#include "services/devcontainer/devcontainer_manager_impl.hpp"
#include "utils/process_registration.hpp"

namespace rirorer::cli {

workflow::DevContainerManagerMaker devcontainer_manager_maker() {
  return [](const services::devcontainer::BuildPaths& build_paths,
            const std::vector<services::devcontainer::RepoLocation>& repo_locations) {
    return std::make_shared<services::devcontainer::DevContainerManagerImpl>(
        build_paths, repo_locations,
        services::devcontainer::DevContainerManagerOptions{
            .exit_token = utils::program_process_registration().exit_token()});
  };
}

workflow::DevContainerServerMakerPtr dev_container_server_maker() {
  return std::make_shared<const services::claudecode::DevContainerServerMaker>(
      services::claudecode::DevContainerServerMaker{.make = mcp::tools::create_dev_container_server});
}

}  // namespace rirorer::cli
