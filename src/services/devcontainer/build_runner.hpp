#pragma once
// Builds the dev-container image of each repository of a task with the
// `devcontainer` tool (run_build), records every outcome in the repository's
// record, runs the post-build hook after each successful build and logs a
// summary of the batch.
//
//   BuildRunner runner(paths, [&](auto& repo, auto& kind) { return log_paths.claim(repo, kind); }, tools);
//   std::vector<std::string> failed = runner.run_all(states, BUILD_TIMEOUT);
//
// build_one, one attempt on `state` (its fields change under its lock,
// build_complete is set last on every way out of the attempt):
//
// | what happens                       | record                                  | build_one            |
// |------------------------------------|-----------------------------------------|----------------------|
// | attempt begins                     | "running", log path; tail, class ""     |                      |
// | exit 0                             | "passed", build_failed false; the hook  | success              |
// |                                    | runs (its failure: a warn_ui line only) |                      |
// | exit non-zero                      | "failed", the whole tail, class         | failure; error_ui    |
// |                                    | "devcontainer_build"                    | line with 500 chars  |
// | the build fails (its time-out:     | as the attempt left it                  | the error passes on  |
// | CommandTimeoutError)               |                                         |                      |
// | an error before the attempt (the   | untouched, build_complete not set       | the error passes on  |
// | log path)                          |                                         |                      |
//
// run_all builds the records one after another in their order (MAX_WORKERS
// is 1), inside the ignore-file guard of all their services, and returns the
// names of the failed ones in the order their builds ended. A build that
// fails with an error is recorded as record_build_exception says; one that
// failed before its attempt also gets its build_complete set, so nobody
// waits for it. Failures of single builds never stop the others. A failure
// of the batch itself (entering the guard) and a requested stop of the
// context (no further build starts; the running one is ended by the stop)
// pass out of run_all, without a summary.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/devcontainer/build_paths.hpp"
#include "services/devcontainer/build_result.hpp"
#include "services/devcontainer/helpers/devcontainer_cli.hpp"
#include "services/devcontainer/helpers/workspace_permissions.hpp"
#include "services/devcontainer/repo_devcontainer_state.hpp"
#include "utils/docker_cli.hpp"

namespace rirorer::utils {
class Timer;
}  // namespace rirorer::utils

namespace rirorer::services::devcontainer {

// The path of a new log file for a run of `kind` ("build") in `repo`.
using LogPathFactory = std::function<std::string(const std::string& repo, const std::string& kind)>;

// What a build that raised `text` leaves in its record: "failed", class
// "devcontainer_build_exception", the text as its tail.
void record_build_exception(RepoDevContainerState& state, const std::string& text);

struct BuildRunnerTools {
  // The build children's environment, time and stop.
  CommandContext context;
  // The post-build hook's image queries; must outlive the runner.
  const utils::DockerCli* docker = nullptr;
  PermissionOptions permissions;
};

class BuildRunner {
 public:
  // The most builds of one batch at a time: one, so a batch's builds run in
  // order on the caller's thread and each gets its whole time-out.
  static constexpr int MAX_WORKERS = 1;

  BuildRunner(BuildPaths paths, LogPathFactory log_path_factory, BuildRunnerTools tools);

  std::vector<std::string> run_all(const std::vector<std::shared_ptr<RepoDevContainerState>>& states, int timeout);

  // `log_path` empty: the factory's "build" path. The output lines are
  // headed by "<log_prefix> - <repo>".
  BuildResult build_one(RepoDevContainerState& state, int timeout, const std::string& log_path = {},
                        const std::string& log_prefix = "BUILD");

 private:
  std::vector<std::string> dispatch(const std::vector<std::shared_ptr<RepoDevContainerState>>& states, int timeout);
  // build_one; in a batch (`record_errors`) an error of the attempt is
  // recorded before build_complete is set, so the event stays the point from
  // which a waiter reads the outcome.
  BuildResult attempt(RepoDevContainerState& state, int timeout, const std::string& log_path,
                      const std::string& log_prefix, bool record_errors);
  BuildResult record_outcome(RepoDevContainerState& state, const StreamResult& build, const std::string& log_path,
                             const utils::Timer& repo_timer);
  void log_summary(const std::vector<std::string>& failed_repos, const utils::Timer& total_timer) const;

  BuildPaths paths_;
  LogPathFactory log_path_factory_;
  BuildRunnerTools tools_;
};

}  // namespace rirorer::services::devcontainer
