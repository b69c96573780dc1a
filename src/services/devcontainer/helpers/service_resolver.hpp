#pragma once
// Which compose service builds a customer repository's image, and where a
// service's build context and Dockerfile lie on disk. Stateless: it reads
// files and logs, nothing more.
//
//   const ComposeService* service = find_service_for_repo("api", "/w/repos/api", services, "/w");
//
// Paths come back absolute (against the working folder) and lexically
// normal: "." and ".." folded, no trailing "/", no link followed, letter
// case kept; two contexts that name one folder give one text.
//
// | call                     | absent when                                          |
// |--------------------------|------------------------------------------------------|
// | resolve_build_context    | no build section, or an empty context                |
// | resolve_dockerfile_path  | no build context                                     |
// | read_dockerfile          | no Dockerfile path, not a regular file, unreadable   |
// | find_service_for_repo    | null: no rule matches a service (nothing is logged)  |
//
// Matching tries four rules in order, each over all services in their
// order; the first hit wins and logs one debug_ui line:
//   1. the Dockerfile COPYs or ADDs the repository's folder by name
//   2. the build context is the repository's folder (equal text)
//   3. the service's name is the repository's name
//   4. the service's name contains the repository's name
// Names compare with letter case. Two repositories may get one service.
#include <optional>
#include <string>
#include <vector>

#include "utils/compose_model.hpp"

namespace rirorer::services::devcontainer {

std::optional<std::string> resolve_build_context(const utils::ComposeService& service,
                                                 const std::string& compose_dir);

// A relative `dockerfile` lies in the context; an absolute one stands alone.
std::optional<std::string> resolve_dockerfile_path(const utils::ComposeService& service,
                                                   const std::string& compose_dir);

// The Dockerfile's text: undecodable bytes become U+FFFD, line ends become
// "\n".
std::optional<std::string> read_dockerfile(const utils::ComposeService& service, const std::string& compose_dir);

// The image a service's container runs: its `image` when not empty, else
// its build section's when not empty, else absent.
std::optional<std::string> service_image(const utils::ComposeService& service);

// The very record of `services` that builds the repository, or null.
const utils::ComposeService* find_service_for_repo(const std::string& repo_name, const std::string& repo_path,
                                                           const std::vector<utils::ComposeService>& services,
                                                           const std::string& compose_dir);

}  // namespace rirorer::services::devcontainer
