#pragma once
// The one object through which a task on the dev-container road reaches the
// dev containers of its repositories: one record per repository matched to
// a compose service, each repository's devcontainer.json, and the images
// built one after another on a background thread. Every caller (nodes,
// harness, executor, pre-warmer, set-up, the commit phase's state function,
// the tool server) holds this interface; DevContainerManagerImpl
// (devcontainer_manager_impl.hpp) hides the threads and children.
//
//   manager.activate();                         // tool check, configurations, builds start
//   manager.wait_for_repo_build("api");         // this repository's build ended
//   if (auto state = manager.get_state("api"); state && !state->fields().build_failed) use(*state);
//
// | call                | gives, or fails with                                            |
// |---------------------|-----------------------------------------------------------------|
// | activate            | the tool missing, the compose listing or a devcontainer.json    |
// |                     | write failing: that failure (nothing is caught); without the    |
// |                     | tool nothing is configured and no build starts                  |
// | get_state           | the first record whose short or full name equals the argument   |
// |                     | exactly (letter case counts); null when none does                |
// | repo_states         | the records in configuration order; only activation adds any    |
// | start_image_build   | starts the builds once; with no record it only marks the build  |
// |                     | complete                                                        |
// | wait_for_build      | returns when no build was started, or when the whole build      |
// |                     | ended; core::TimeoutError past the limit; core::RuntimeError,   |
// |                     | the error nested, when the build run itself failed              |
// | wait_for_repo_build | returns when no build was started, the repository has no record |
// |                     | or its build ended, whatever the outcome; core::TimeoutError    |
// | is_build_complete   | whether the whole build has ended (or there was nothing to      |
// |                     | build); false before activation and after a failed tool check   |
//
// Containers and runs (failures come back as results, never as errors,
// unless said otherwise):
//
// | call                   | gives                                                        |
// |------------------------|--------------------------------------------------------------|
// | run_in_repo            | the command run with `bash -c` in the repository's container |
// |                        | (brought up first when down): its ExecResult, or a failure   |
// |                        | result with a failure_reason                                  |
// | ensure_container_ready | null once the container is up (already, or now), else a      |
// |                        | failure result; `timeout_seconds` bounds all of it           |
// | start_in_repo          | a background run's handle id and log file; an error          |
// |                        | (core::RuntimeError with the failure's text) when the        |
// |                        | container cannot be made ready                               |
// | kill_run               | whether a run was registered under the id (its group ended,  |
// |                        | then its command inside the containers that are up)          |
// | wait_for_run           | the run's status with the tail of its log (RunWaitResult)    |
// | rebuild_repo           | the repository's image built again on the caller's thread:  |
// |                        | the build's ExecResult; its container counts as down after   |
// | cleanup                | every run killed, every container of the task taken down,    |
// |                        | every record marked down; builds and images stay              |
// | needs_cleanup          | whether a container is up or a background run registered:    |
// |                        | what cleanup would end                                       |
//
// An output_file_path (run_in_repo, rebuild_repo) must lie inside
// <workdir>/.pelverin; any other is refused with a failure result and
// nothing runs or is written.
// Both waits also return once the worker is asked to exit; the graph's
// callers then leave through the process registry's exit check. A whole
// build that fails, or a repository's build that ends without an outcome,
// marks every record still without one "failed" (class
// "devcontainer_build_exception", the error's text) and sets its
// build_complete: no run waits for an image that will never come.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/devcontainer/helpers/exec_result.hpp"
#include "services/devcontainer/repo_devcontainer_state.hpp"
#include "services/devcontainer/repo_status.hpp"
#include "services/devcontainer/run_wait_result.hpp"

namespace rirorer::services::devcontainer {

// Seconds each repository's image build may take, and the default wait for it.
inline constexpr int BUILD_TIMEOUT = 10800;
// Seconds a foreground run in a container may take by default.
inline constexpr int EXEC_TIMEOUT = 300;
// Seconds a container may take to become ready (an image build, then a
// bring-up): BUILD_TIMEOUT + UP_TIMEOUT(), read at the first use and kept.
int CONTAINER_READY_TIMEOUT();
// The same, read afresh.
int read_container_ready_timeout();

// A background run as start_in_repo hands it out.
struct StartedRun {
  std::string handle_id;
  std::string output_file;
  bool operator==(const StartedRun&) const = default;
};

class DevContainerManager {
 public:
  using States = std::vector<std::shared_ptr<RepoDevContainerState>>;

  virtual ~DevContainerManager() = default;

  virtual void activate() = 0;

  virtual std::shared_ptr<RepoDevContainerState> get_state(const std::string& repo_name) const = 0;
  virtual const States& repo_states() const = 0;
  virtual std::vector<std::string> configured_repo_names() const = 0;
  // One line per record, in record order, each keyed by its repo_name.
  virtual std::vector<RepoStatus> repo_statuses() const = 0;

  virtual void start_image_build() = 0;
  virtual void wait_for_build(double timeout_seconds) = 0;
  void wait_for_build() { wait_for_build(BUILD_TIMEOUT); }
  virtual void wait_for_repo_build(const std::string& repo, double timeout_seconds) = 0;
  void wait_for_repo_build(const std::string& repo) { wait_for_repo_build(repo, BUILD_TIMEOUT); }
  virtual bool is_build_complete() const = 0;

  // `output_file_path` empty: a new "run" log of the repository.
  virtual ExecResult run_in_repo(const std::string& repo, const std::string& command, int timeout_seconds,
                                 const std::string& output_file_path) = 0;
  ExecResult run_in_repo(const std::string& repo, const std::string& command, int timeout_seconds = EXEC_TIMEOUT) {
    return run_in_repo(repo, command, timeout_seconds, {});
  }
  // `timeout_seconds` absent: no overall limit.
  virtual std::optional<ExecResult> ensure_container_ready(const std::string& repo,
                                                           std::optional<double> timeout_seconds) = 0;
  std::optional<ExecResult> ensure_container_ready(const std::string& repo) {
    return ensure_container_ready(repo, CONTAINER_READY_TIMEOUT());
  }
  virtual StartedRun start_in_repo(const std::string& repo, const std::string& command) = 0;
  virtual bool kill_run(const std::string& handle_id) = 0;
  virtual RunWaitResult wait_for_run(const std::string& handle_id, int timeout_seconds) = 0;
  // `output_file_path` empty: a new "rebuild" log of the repository.
  virtual ExecResult rebuild_repo(const std::string& repo, int timeout_seconds,
                                  const std::string& output_file_path) = 0;
  ExecResult rebuild_repo(const std::string& repo, int timeout_seconds = BUILD_TIMEOUT) {
    return rebuild_repo(repo, timeout_seconds, {});
  }
  virtual void cleanup() = 0;
  virtual bool needs_cleanup() const = 0;
};

}  // namespace rirorer::services::devcontainer
