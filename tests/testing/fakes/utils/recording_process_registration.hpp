#pragma once
// A process registration that records what is registered with it, in one
// list of calls ("app_manager <name>", "ports [8080]", "script_runner
// <command>", "child_pid <pid>", "cleanup_all", "end_registered_processes"),
// keeps the registered objects, and lets a test request the worker's exit;
// once it is requested, leave_if_exit_requested throws LeftOnExitRequest.
//
//   testing::RecordingProcessRegistration registry;
//   runner.run(true);
//   EXPECT_THAT(registry.calls(), Contains("script_runner /w/app/run.sh"));
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "utils/process_registration.hpp"

namespace rirorer::testing {

// What leave_if_exit_requested throws here: like the worker's exit
// request, no std::exception.
struct LeftOnExitRequest {};

class RecordingProcessRegistration : public utils::ProcessRegistration {
 public:
  void register_app_manager(std::shared_ptr<utils::RegisteredAppManager> app_manager) override;
  void register_script_runner(std::shared_ptr<utils::RegisteredScriptRunner> script_runner) override;
  void register_child_pid(pid_t pid) override;
  void register_ports(const std::vector<int>& ports) override;
  // Records the call, then runs `on_cleanup` when set.
  void cleanup_all() override;
  // Records the call, then runs `on_end_processes` when set.
  void end_registered_processes() override;
  std::stop_token exit_token() const override { return exit_.get_token(); }
  // A test's request names no signal.
  std::optional<int> exit_signal() const override { return std::nullopt; }
  void leave_if_exit_requested() const override {
    if (exit_.stop_requested()) throw LeftOnExitRequest{};
  }

  void request_exit() { exit_.request_stop(); }
  std::vector<std::string> calls() const;
  std::vector<pid_t> child_pids() const;
  std::vector<std::shared_ptr<utils::RegisteredAppManager>> app_managers() const;
  std::vector<std::shared_ptr<utils::RegisteredScriptRunner>> script_runners() const;

  std::function<void()> on_cleanup;
  std::function<void()> on_end_processes;

 private:
  void record(std::string call);

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<pid_t> child_pids_;
  std::vector<std::shared_ptr<utils::RegisteredAppManager>> app_managers_;
  std::vector<std::shared_ptr<utils::RegisteredScriptRunner>> script_runners_;
  std::stop_source exit_;
};

}  // namespace rirorer::testing
