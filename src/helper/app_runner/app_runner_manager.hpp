#pragma once
// The application runner of one customer repository, as the customer
// projects use it: the manager that starts, stops and cleans up the
// repository's application, and the factory that builds one on demand.
//
// The runners themselves (start script, docker compose) are not in this
// worker yet. Until they are, production wires the factory of
// make_unbuilt_app_runner_manager_factory: building a runner works (so a
// clone's set-up goes through), while running, stopping or cleaning up the
// application raises core::NotImplementedError, and the runner answers no
// containers, no errors and no output.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rirorer::helper::app_runner {

class AppRunnerManager {
 public:
  virtual ~AppRunnerManager() = default;
  // Whether the last run found the application not running after its wait.
  virtual bool has_errors() const = 0;
  // Starts the application (`first_run` false for a restart) and waits until it answers.
  virtual void run(bool first_run) = 0;
  virtual void stop() = 0;
  virtual void cleanup() = 0;
  virtual std::vector<std::string> get_containers_names() = 0;
  // Whether the runner created the agent's folder and its compose file.
  virtual bool get_pelverin_created() = 0;
  virtual std::string get_output() = 0;
};

// A new runner and the application's entry point (absent when none is known).
using AppRunnerBuild = std::pair<std::shared_ptr<AppRunnerManager>, std::optional<std::string>>;

class AppRunnerManagerFactory {
 public:
  virtual ~AppRunnerManagerFactory() = default;
  // Each call builds a new runner.
  virtual AppRunnerBuild build_app_run_manager() = 0;
};

inline constexpr const char* APP_RUNNER_NOT_BUILT_MESSAGE =
    "Application runners are not built yet in this worker version";

// The stand-in factory described above; its builds carry `entry_point`.
std::shared_ptr<AppRunnerManagerFactory> make_unbuilt_app_runner_manager_factory(
    std::optional<std::string> entry_point);

}  // namespace rirorer::helper::app_runner
