/*
 * Derives the compose file and the devcontainer folder by joining fixed names to one base folder,
 * without touching the disk.
 */
#include "services/devcontainer/build_paths.hpp"

#include <utility>

#include "support/os_path/os_path.hpp"

namespace rirorer::services::devcontainer {

BuildPaths::BuildPaths(std::string compose_path, std::string devcontainer_dir, std::string workdir)
    : compose_path_(std::move(compose_path)), devcontainer_dir_(std::move(devcontainer_dir)), workdir_(std::move(workdir)) {}

BuildPaths BuildPaths::from_pelverin_dir(const std::string& workdir, const std::string& pelverin_dir) {
  return BuildPaths(os_path::join(pelverin_dir, "docker-compose.yml"), os_path::join(pelverin_dir, ".devcontainer"),
                    workdir);
}

// Computed from the stored path at each call, so the two cannot disagree.
std::string BuildPaths::compose_dir() const { return os_path::dirname(compose_path_); }

}  // namespace rirorer::services::devcontainer
