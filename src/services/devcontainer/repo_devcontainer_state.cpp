#include "services/devcontainer/repo_devcontainer_state.hpp"

#include <utility>

#include "support/core/json_map.hpp"

namespace rirorer::services::devcontainer {

const core::JsonFields<RepoStatus>& RepoStatus::json_fields() {
  static const auto fields = core::JsonFields<RepoStatus>("RepoStatus")
                                 .field("repo_name", &RepoStatus::repo_name)
                                 .field("build_status", &RepoStatus::build_status)
                                 .field("build_failed", &RepoStatus::build_failed)
                                 .field("build_complete", &RepoStatus::build_complete)
                                 .field("build_log_path", &RepoStatus::build_log_path)
                                 .field("build_failure_tail", &RepoStatus::build_failure_tail)
                                 .field("build_failure_class", &RepoStatus::build_failure_class)
                                 .field("container_up", &RepoStatus::container_up)
                                 .field("container_name", &RepoStatus::container_name);
  return fields;
}

RepoDevContainerState::RepoDevContainerState(std::string repo_name, std::string repo_path,
                                             utils::ComposeService service, std::string workspace_folder,
                                             std::string full_name)
    : repo_name(std::move(repo_name)),
      repo_path(std::move(repo_path)),
      service(std::move(service)),
      workspace_folder(std::move(workspace_folder)),
      full_name(std::move(full_name)) {}

bool RepoDevContainerState::is_named(const std::string& name) const {
  return name == repo_name || (!full_name.empty() && name == full_name);
}

RepoContainerFields RepoDevContainerState::fields() const {
  std::lock_guard lock(mutex_);
  return fields_;
}

void RepoDevContainerState::update(const std::function<void(RepoContainerFields&)>& change) {
  std::lock_guard lock(mutex_);
  change(fields_);
}

RepoStatus RepoDevContainerState::status() const {
  const RepoContainerFields now = fields();
  return {.repo_name = repo_name,
          .build_status = now.build_status,
          .build_failed = now.build_failed,
          .build_complete = build_complete.is_set(),
          .build_log_path = now.build_log_path,
          .build_failure_tail = now.build_failure_tail,
          .build_failure_class = now.build_failure_class,
          .container_up = now.container_up,
          .container_name = now.container_name};
}

}  // namespace rirorer::services::devcontainer
