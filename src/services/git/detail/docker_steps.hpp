#pragma once
// Steps shared by the sources of the container git service. Private to the
// git service; its tests include this header.
#include <string>
#include <string_view>

#include "support/logging/logging.hpp"

namespace rirorer::services::git {

inline constexpr std::string_view DOCKER_GIT_LOGGER = "rirorer.services.git.docker_git_service";

// The container git service's module logger.
logging::Logger& _docker_git_logger();

// The decimal count git printed (surrounding white space ignored);
// core::InvalidValueError naming the text for anything else.
long long _parse_count(const std::string& text);

}  // namespace rirorer::services::git
