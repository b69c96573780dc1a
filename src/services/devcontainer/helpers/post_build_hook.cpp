#include "services/devcontainer/helpers/post_build_hook.hpp"

#include "services/devcontainer/helpers/service_resolver.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/timer.hpp"

namespace rirorer::services::devcontainer {
namespace {

constexpr logging::FileLogger<"rirorer.services.devcontainer.helpers.post_build_hook"> post_build_hook_logger{};

}  // namespace

void run_post_build(const RepoDevContainerState& state, const utils::DockerCli& docker,
                    const PermissionOptions& options) {
  const utils::Timer timer;
  const std::string repo = core::py_repr(state.repo_name);
  const auto image = service_image(state.service);
  if (!image) {
    post_build_hook_logger().debug_ui(
        "post_build({}): no image on service '{}' (neither service.image nor service.build.image set); skipping", repo,
        state.service.name);
    return;
  }
  const auto ids = docker.inspect_image_uid_gid(*image);
  if (!ids) {
    post_build_hook_logger().warn_ui(
        "post_build({}): could not resolve uid/gid from image {} after a successful build. devcontainer.json was "
        "written with updateRemoteUserUID=false (or remoteUser=root) pre-build; without a host chown the "
        "in-container user may surface bind-mount writes as Permission denied. Container start will still proceed.",
        repo, core::py_repr(*image));
    return;
  }
  grant_container_access(state.repo_name, state.repo_path, *ids, options);
  post_build_hook_logger().debug_ui("post_build({}): resolved uid_gid=({}, {}) from image {}; workspace permissions granted ({})",
                         repo, ids->uid, ids->gid, core::py_repr(*image), timer.elapsed_formatted());
}

}  // namespace rirorer::services::devcontainer
