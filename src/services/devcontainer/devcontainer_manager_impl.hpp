#pragma once
// The dev-container manager of one task (devcontainer_manager.hpp for what
// each call does). At construction it makes the task's compose project
// ("pelverin-" and 12 hex digits from the strong random source) and the
// environment every child of the road gets with it: the `devcontainer` tool,
// docker (compose config, down, image queries) and the post-build hook's
// setfacl or chown.
//
//   DevContainerManagerImpl manager(BuildPaths::from_pelverin_dir(workdir, pelverin_dir), repos,
//                                   {.exit_token = utils::program_process_registration().exit_token()});
//
// The background build thread belongs to the manager. Destroying it, or the
// exit token being requested (the process registry's clean-up), ends the
// running build's process group, starts no further build, releases every
// wait and, on destruction, joins the thread.
#include <sys/types.h>

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "services/devcontainer/build_paths.hpp"
#include "services/devcontainer/build_runner.hpp"
#include "services/devcontainer/devcontainer_manager.hpp"
#include "services/devcontainer/helpers/devcontainer_cli.hpp"
#include "services/devcontainer/manual_reset_event.hpp"
#include "services/devcontainer/repo_location.hpp"
#include "services/devcontainer/run_log_paths.hpp"
#include "support/core/wait_clock.hpp"
#include "utils/docker_cli.hpp"

namespace rirorer::services::devcontainer {

struct DevContainerManagerOptions {
  using Environment = std::map<std::string, std::string>;

  // Requested when the worker is asked to exit.
  std::stop_token exit_token;
  // The children's time, events and signals.
  CommandTools tools;
  // The clock the build waits go by.
  std::shared_ptr<core::WaitClock> wait_clock = core::steady_wait_clock();
  // The children's environment for a compose project.
  std::function<Environment(const std::string& compose_project_name)> environment = road_environment;
  // The docker interface over that environment; DockerCommandLine when null.
  std::function<std::shared_ptr<utils::DockerCli>(const Environment&)> make_docker;
  // The process id in the run logs' names; this process's when absent.
  std::optional<pid_t> pid;
};

class DevContainerManagerImpl final : public DevContainerManager {
 public:
  DevContainerManagerImpl(BuildPaths build_paths, std::vector<RepoLocation> repo_locations,
                          DevContainerManagerOptions options = {});
  ~DevContainerManagerImpl() override;
  DevContainerManagerImpl(const DevContainerManagerImpl&) = delete;
  DevContainerManagerImpl& operator=(const DevContainerManagerImpl&) = delete;

  void activate() override;

  std::shared_ptr<RepoDevContainerState> get_state(const std::string& repo_name) const override;
  const States& repo_states() const override { return repo_states_; }
  std::vector<std::string> configured_repo_names() const override;
  std::vector<RepoStatus> repo_statuses() const override;

  void start_image_build() override;
  using DevContainerManager::wait_for_build;
  using DevContainerManager::wait_for_repo_build;
  void wait_for_build(double timeout_seconds) override;
  void wait_for_repo_build(const std::string& repo, double timeout_seconds) override;
  bool is_build_complete() const override { return build_event_.is_set(); }

  // One record per repository matched to a compose service, appended in
  // the order of the task's repositories.
  void generate_configs();
  // The compose project of the task's children.
  const std::string& compose_project_name() const { return compose_project_name_; }
  // A new run-log path (run_log_paths.hpp).
  std::string claim_log_path(const std::string& repo, const std::string& kind) { return log_paths_.claim(repo, kind); }

 private:
  std::string resolve_or_write_devcontainer_json(const std::string& name, const std::string& repo_path,
                                                 const utils::ComposeService& service, const std::string& compose_dir);
  void do_build();
  void fail_records_without_outcome(const std::string& error_text);

  const std::vector<RepoLocation> repo_locations_;
  const BuildPaths build_paths_;
  const std::string compose_project_name_;
  std::shared_ptr<core::WaitClock> wait_clock_;
  std::stop_source stop_;
  std::stop_callback<std::function<void()>> stop_on_exit_;
  CommandContext context_;
  std::shared_ptr<utils::DockerCli> docker_;
  RunLogPaths log_paths_;
  BuildRunner build_runner_;

  ManualResetEvent build_event_;
  std::exception_ptr build_error_;     // read only once build_event_ is set
  std::atomic<bool> build_started_{false};
  States repo_states_;                 // written only during activation
  std::thread build_thread_;
};

}  // namespace rirorer::services::devcontainer
