/*
 * Adds the bring-up limit to the build limit: 10800 seconds plus, say, 600 gives 11400.
 */
#include "services/devcontainer/devcontainer_manager.hpp"

#include "services/devcontainer/helpers/devcontainer_cli.hpp"

namespace rirorer::services::devcontainer {

int read_container_ready_timeout() { return BUILD_TIMEOUT + read_up_timeout(); }

int CONTAINER_READY_TIMEOUT() { return BUILD_TIMEOUT + UP_TIMEOUT(); }

}  // namespace rirorer::services::devcontainer
