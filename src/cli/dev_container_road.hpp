#pragma once
// The dev-container road's production parts, which the command line hands
// to the graph assembly in both requests (the assembly names neither):
//
//   devcontainer_manager_maker()   a DevContainerManagerImpl over the build
//                                  paths and repositories, ended with the
//                                  program's exit token
//   dev_container_server_maker()   the tool servers' create_dev_container_server
#include "workflow/fix_task_workflow_request.hpp"

namespace rirorer::cli {

workflow::DevContainerManagerMaker devcontainer_manager_maker();
workflow::DevContainerServerMakerPtr dev_container_server_maker();

}  // namespace rirorer::cli
