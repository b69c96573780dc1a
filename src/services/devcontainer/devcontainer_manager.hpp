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
// |                     | ended; "Image build timed out after <t>s" (core::TimeoutError); |
// |                     | "Image build failed: <error>" with that error nested            |
// |                     | (core::RuntimeError) when the build run itself failed            |
// | wait_for_repo_build | returns when no build was started, the repository has no record |
// |                     | or its build ended, whatever the outcome; "Image build of       |
// |                     | '<repo>' timed out after <t>s" (core::TimeoutError)              |
// | is_build_complete   | whether the whole build has ended (or there was nothing to      |
// |                     | build); false before activation and after a failed tool check   |
//
// Both waits also return once the worker is asked to exit; the graph's
// callers then leave through the process registry's exit check. A whole
// build that fails, or a repository's build that ends without an outcome,
// marks every record still without one "failed" (class
// "devcontainer_build_exception", the error's text) and sets its
// build_complete: no run waits for an image that will never come.
#include <memory>
#include <string>
#include <vector>

#include "services/devcontainer/repo_devcontainer_state.hpp"
#include "services/devcontainer/repo_status.hpp"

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
};

}  // namespace rirorer::services::devcontainer
