#include "cli/dev_container_road.hpp"

#include <memory>

#include "mcp/tools/dev_container_tool.hpp"
#include "workflow/validation/code_validation_tools.hpp"
#include "services/devcontainer/devcontainer_manager_impl.hpp"
#include "utils/process_registration.hpp"
#include "workflow/exit_request_sleeper.hpp"
#include "workflow/process_registry.hpp"

namespace rirorer::cli {

workflow::DevContainerManagerMaker devcontainer_manager_maker() {
  return [](const services::devcontainer::BuildPaths& build_paths,
            const std::vector<services::devcontainer::RepoLocation>& repo_locations) {
    // A background run's polls are on the task's road and end at a stop; a
    // process group's kill grace runs in the clean-up and keeps the plain
    // sleeper.
    static workflow::ExitRequestSleeper poll_waits(workflow::process_registry());
    services::devcontainer::DevContainerManagerOptions options{
        .exit_token = utils::program_process_registration().exit_token()};
    options.tools.poll_sleeper = &poll_waits;
    options.tools.kill_grace_sleeper = &core::real_sleeper();
    return std::make_shared<services::devcontainer::DevContainerManagerImpl>(build_paths, repo_locations,
                                                                             std::move(options));
  };
}

workflow::DevContainerServerMakerPtr dev_container_server_maker() {
  return std::make_shared<const services::claudecode::DevContainerServerMaker>(
      services::claudecode::DevContainerServerMaker{.make = mcp::tools::create_dev_container_server});
}

}  // namespace rirorer::cli
