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
// The background build thread belongs to the manager. Destruction, or the
// exit token (the process registry's clean-up), ends the running build's
// group, starts no further build and releases every wait (the lock wait and
// a background run's polls too); destruction joins the thread.
//
// Preparing a container (run_in_repo, start_in_repo, ensure_container_ready):
// the image build is waited for, a repository without a record or with a
// failed build is refused, and the container is brought up once under the
// record's bring_up_lock, within one deadline when the caller gives a
// time-out. The bring-up runs `devcontainer up`, falling back to the compose
// service alone when that fails (at once for a service that waits on a
// healthy dependency). Failures become results:
//
// | case                                        | exit | failure_reason             |
// |---------------------------------------------|------|----------------------------|
// | the wait for the image build failed or the  | 124  | build_wait_failed          |
// | deadline had passed                         |      |                            |
// | no record (no file written)                 | 1    | failure                    |
// | the image build failed                      | 1    | its class, else            |
// |                                             |      | devcontainer_build_failed  |
// | the deadline passed before the lock, the    | 124  | devcontainer_up_failed     |
// | lock not taken in time, the bring-up failed |      |                            |
// | the exec raised a time-out / another error  | 124 / 1 | command_timeout /       |
// |                                             |      | run_in_repo_exception      |
//
// Each failure's message is also written to its log file. A run in a
// container the fallback started goes through `docker exec`, any other
// through `devcontainer exec`; a background run's child is registered with
// the run registry and the process registry.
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
#include "services/devcontainer/run_handle_registry.hpp"
#include "services/devcontainer/run_log_paths.hpp"
#include "support/core/wait_clock.hpp"
#include "utils/docker_cli.hpp"
#include "utils/process_registration.hpp"

namespace rirorer::utils {
class Timer;
}  // namespace rirorer::utils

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
  // Where background runs' children are registered; the program's
  // registration when null.
  utils::ProcessRegistration* registration = nullptr;
  // The random part of background runs' handle ids.
  RunHandleRegistry::IdSource draw_handle_digits = devcontainer::draw_handle_digits;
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

  using DevContainerManager::ensure_container_ready;
  using DevContainerManager::rebuild_repo;
  using DevContainerManager::run_in_repo;
  ExecResult run_in_repo(const std::string& repo, const std::string& command, int timeout_seconds,
                         const std::string& output_file_path) override;
  std::optional<ExecResult> ensure_container_ready(const std::string& repo,
                                                   std::optional<double> timeout_seconds) override;
  StartedRun start_in_repo(const std::string& repo, const std::string& command) override;
  bool kill_run(const std::string& handle_id) override;
  RunWaitResult wait_for_run(const std::string& handle_id, int timeout_seconds) override;
  ExecResult rebuild_repo(const std::string& repo, int timeout_seconds, const std::string& output_file_path) override;
  void cleanup() override;
  bool needs_cleanup() const override;

  // Brings the record's container up (the caller holds its bring_up_lock)
  // within `deadline` on the wait clock; fails when no container could be
  // started. Public for the tests of its deadline arithmetic.
  void bring_container_up(RepoDevContainerState& state, const utils::Timer* timer,
                          std::optional<core::WaitClock::time_point> deadline);
  // The background runs.
  RunHandleRegistry& handle_registry() { return handle_registry_; }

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
  std::optional<ExecResult> prepare_container(const std::string& repo, const std::string& log_path,
                                              const utils::Timer& timer, std::optional<double> timeout_seconds);
  std::optional<ExecResult> bring_up_under_lock(RepoDevContainerState& state, const std::string& log_path,
                                                const utils::Timer& timer,
                                                std::optional<core::WaitClock::time_point> deadline);
  void bring_container_up_no_deps(RepoDevContainerState& state, std::optional<double> timeout_seconds);
  ExecResult exec_command(const RepoDevContainerState& state, const std::string& command, int timeout_seconds,
                          const std::string& log_path);
  std::pair<process::Process, pid_t> start_background(const RepoDevContainerState& state, const std::string& command,
                                                      const std::string& output_file);
  ExecResult rebuild_single(RepoDevContainerState& state, int timeout, const std::string& log_path);
  // The refusal of an output file outside <workdir>/.pelverin, or nothing.
  std::optional<ExecResult> refuse_output_file(const std::string& repo, const std::string& output_file_path) const;
  void remove_container(const std::string& container_name);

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
  utils::ProcessRegistration* registration_;
  RunHandleRegistry handle_registry_;

  ManualResetEvent build_event_;
  std::exception_ptr build_error_;     // read only once build_event_ is set
  std::atomic<bool> build_started_{false};
  States repo_states_;                 // written only during activation
  std::thread build_thread_;
};

}  // namespace rirorer::services::devcontainer
