#pragma once
// Private to the devcontainer.json builder (tests may include it): where
// the workspace folder and the remote user come from.
#include <optional>
#include <string>
#include <string_view>

#include "utils/compose_model.hpp"
#include "utils/docker_cli.hpp"

namespace rirorer::services::devcontainer::detail {

// The service's working_dir, else the Dockerfile's last WORKDIR, else
// "/workspace".
std::string discover_workspace_folder(const utils::ComposeService& service, const std::string& compose_dir);

// The service's user (cut before ":"; an empty result counts), else the
// Dockerfile's last USER (cut the same way), else absent.
std::optional<std::string> discover_remote_user_from_source(const utils::ComposeService& service,
                                                            const std::string& compose_dir);

// The trimmed rest of the line of the last `directive` (any letter case,
// any stage) in the whole text; absent without one, or when it is empty or
// begins with "$" (a build variable, not expanded).
std::optional<std::string> parse_last_directive(std::string_view dockerfile_content, std::string_view directive);

// The user from the sources when not empty, else the user configured in
// the service's image (the service's image, else its build section's),
// else "root".
std::string discover_remote_user(const utils::ComposeService& service, const std::string& compose_dir,
                                 const utils::DockerCli& docker);

}  // namespace rirorer::services::devcontainer::detail
