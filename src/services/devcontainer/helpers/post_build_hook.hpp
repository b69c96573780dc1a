#pragma once
// After a repository's image was built: read the numeric ids of the image's
// user and give that user access to the checkout (workspace_permissions).
// It never fails the build; everything is a log line, except a chown that
// cannot be started, which passes on to the build runner.
//
//   run_post_build(state, docker);
//
// | image (service's, else its build section's) | outcome                              |
// |---------------------------------------------|--------------------------------------|
// | none                                        | debug_ui line, no docker call        |
// | ids not resolved                            | warn_ui line, permissions untouched  |
// | ids resolved                                | access granted, debug_ui line        |
#include "services/devcontainer/helpers/workspace_permissions.hpp"
#include "services/devcontainer/repo_devcontainer_state.hpp"
#include "utils/docker_cli.hpp"

namespace rirorer::services::devcontainer {

// Reads `state`, never writes it.
void run_post_build(const RepoDevContainerState& state, const utils::DockerCli& docker,
                    const PermissionOptions& options = {});

}  // namespace rirorer::services::devcontainer
