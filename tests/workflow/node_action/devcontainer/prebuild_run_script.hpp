#pragma once
// Scripted answers for the shared fake manager's foreground runs, for the
// pipeline and harness tests: each (repository, command) may have its own
// answer (exit 0 with the tail "ok" otherwise), and every run is kept as
// "<repo>: <command>" in the order the runs started.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testing/fakes/services/devcontainer/fake_devcontainer_manager.hpp"
#include "workflow/node_action/devcontainer/toolchain_parser.hpp"

namespace rirorer::workflow::node_action::prebuild_test {

inline services::devcontainer::ExecResult scripted_exit(int exit_code, std::string output_tail) {
  return {.exit_code = exit_code, .output_tail = std::move(output_tail)};
}

class RunScript {
 public:
  void answer(const std::string& repo, const std::string& command, services::devcontainer::ExecResult result) {
    std::lock_guard lock(mutex_);
    answers_[{repo, command}] = std::move(result);
  }
  // Runs first in every run, on the run's thread; may block or throw.
  std::function<void(const std::string& repo, const std::string& command)> on_run;

  void install(rirorer::testing::FakeDevContainerManager& manager) {
    manager.on_run_in_repo = [this](const std::string& repo, const std::string& command) {
      {
        std::lock_guard lock(mutex_);
        runs_.push_back(repo + ": " + command);
      }
      if (on_run) on_run(repo, command);
      std::lock_guard lock(mutex_);
      auto found = answers_.find({repo, command});
      services::devcontainer::ExecResult result = found != answers_.end() ? found->second : scripted_exit(0, "ok");
      result.repo = repo;
      return result;
    };
  }
  std::vector<std::string> runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
  }
  void clear_runs() {
    std::lock_guard lock(mutex_);
    runs_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, services::devcontainer::ExecResult> answers_;
  std::vector<std::string> runs_;
};

// A repository with every step: "make build", "make test", "make ci", "make lint".
inline RepoToolchain full_toolchain(const std::string& repo_name) {
  return {.repo_name = repo_name,
          .build = "make build",
          .lint = "make lint",
          .test = "make test",
          .ci_test = "make ci"};
}

inline std::string step_marker(const std::string& label) {
  return "Node Action: ---PRE-BUILD VALIDATION: " + label + "---";
}

}  // namespace rirorer::workflow::node_action::prebuild_test
