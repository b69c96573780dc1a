#pragma once
// The one shared fake of services::devcontainer::DevContainerManager: the
// test adds the records activation will have, scripts how activation, the
// builds, readiness and runs go, and reads back every call. It may be called
// from any thread once handed out.
//
// Without a script: a container comes up at the first readiness request or
// run of a configured repository; a run answers exit 0 with its output file;
// background runs get the ids "h_00000001", "h_00000002"... and log files
// "<repo>/bg-<n>.log", and their wait answers "completed" with exit 0 once
// (with hold_waits, only once released; "timeout" when the exit token or
// the wait's own time-out comes first, as the real manager's waits end);
// a rebuild answers exit 0 and marks the container down; cleanup forgets
// every run and marks every container down.
//
//   testing::FakeDevContainerManager manager;
//   auto api = manager.add_repo("api", "/w/repos/api");
//   manager.finish_build("api", "devcontainer_build", "boom");   // a failed build
//   manager.wait_for_build_error = "Image build failed: no space";
//   run_node(manager);
//   EXPECT_THAT(manager.calls(), ElementsAre("activate", "wait_for_build 10800.0"));
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "services/devcontainer/devcontainer_manager.hpp"

namespace rirorer::testing {

class FakeDevContainerManager : public services::devcontainer::DevContainerManager {
 public:
  // A record, configured from the start (activation adds nothing more).
  std::shared_ptr<services::devcontainer::RepoDevContainerState> add_repo(
      const std::string& name, const std::string& repo_path = {}, const std::string& workspace_folder = "/workspace",
      const std::string& full_name = {});
  // Ends the repository's build: passed without a failure class, else
  // failed with it; build_complete is set last.
  void finish_build(const std::string& repo, const std::string& failure_class = {}, const std::string& tail = {});

  void activate() override;
  std::shared_ptr<services::devcontainer::RepoDevContainerState> get_state(const std::string& repo_name) const override;
  const States& repo_states() const override { return states_; }
  std::vector<std::string> configured_repo_names() const override;
  std::vector<services::devcontainer::RepoStatus> repo_statuses() const override;
  void start_image_build() override;
  using DevContainerManager::wait_for_build;
  using DevContainerManager::wait_for_repo_build;
  void wait_for_build(double timeout_seconds) override;
  void wait_for_repo_build(const std::string& repo, double timeout_seconds) override;
  bool is_build_complete() const override;

  using DevContainerManager::ensure_container_ready;
  using DevContainerManager::rebuild_repo;
  using DevContainerManager::run_in_repo;
  services::devcontainer::ExecResult run_in_repo(const std::string& repo, const std::string& command,
                                                 int timeout_seconds, const std::string& output_file_path) override;
  std::optional<services::devcontainer::ExecResult> ensure_container_ready(
      const std::string& repo, std::optional<double> timeout_seconds) override;
  services::devcontainer::StartedRun start_in_repo(const std::string& repo, const std::string& command) override;
  bool kill_run(const std::string& handle_id) override;
  services::devcontainer::RunWaitResult wait_for_run(const std::string& handle_id, int timeout_seconds) override;
  services::devcontainer::ExecResult rebuild_repo(const std::string& repo, int timeout_seconds,
                                                  const std::string& output_file_path) override;
  void cleanup() override;
  bool needs_cleanup() const override;  // a record's container_up, or a run not yet ended

  // Every call so far: its name and arguments, separated by blanks.
  std::vector<std::string> calls() const;

  // Set before handing the fake out.
  std::function<void()> on_activate;                      // runs in activate; may throw
  std::optional<std::string> wait_for_build_error;        // wait_for_build throws core::RuntimeError with it
  std::function<void(const std::string&)> on_wait_for_repo_build;  // runs in wait_for_repo_build; may throw
  bool build_complete = true;                             // is_build_complete()
  // A repository's readiness failure: ensure_container_ready and run_in_repo
  // answer it, start_in_repo throws core::RuntimeError with its tail.
  std::map<std::string, services::devcontainer::ExecResult> readiness_failures;
  // Runs in ensure_container_ready before its answer, on the caller's
  // thread; may block or throw.
  std::function<void(const std::string&)> on_ensure_container_ready;
  // The answer of a run (repository, command); may throw.
  std::function<services::devcontainer::ExecResult(const std::string&, const std::string&)> on_run_in_repo;
  // The answer of a rebuild of the repository.
  std::function<services::devcontainer::ExecResult(const std::string&)> on_rebuild_repo;
  std::optional<std::string> kill_run_error;              // kill_run throws core::RuntimeError with it
  std::optional<std::string> cleanup_error;               // cleanup throws core::RuntimeError with it, changing nothing
  std::optional<std::string> wait_for_run_error;          // wait_for_run throws core::RuntimeError with it
  // A wait's answer for the handle id, in place of "completed" with exit 0.
  std::map<std::string, services::devcontainer::RunWaitResult> wait_answers;
  // The worker's exit: a held wait ends once it is requested.
  std::stop_token exit_token;
  // Each wait for a known run blocks until release_waits(), the exit token
  // or its own time-out (in real seconds) ends it.
  bool hold_waits = false;

  // Lets every held wait, and every later one, answer.
  void release_waits();
  // Whether `count` waits are held at once within `patience`.
  bool await_held_waits(std::size_t count, std::chrono::milliseconds patience) const;

 private:
  void record(std::string call) const;
  std::optional<services::devcontainer::ExecResult> readiness(const std::string& repo);
  States states_;
  int started_ = 0;
  std::map<std::string, std::string> running_;  // handle id -> log file
  std::size_t held_waits_ = 0;
  bool waits_released_ = false;
  mutable std::condition_variable_any held_cv_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> calls_;
};

}  // namespace rirorer::testing
