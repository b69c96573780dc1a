/*
 * Builds images one after another on the calling thread and turns each exit status or exception
 * into fields of the repository's record. A batch goes from run_all through dispatch to attempt,
 * while a single build enters attempt directly; record_outcome then handles a build command that
 * ran to its end. The record is the state shared with waiting threads, and build_complete tells
 * them when to read it, so the event has to be set after the last write.
 */
#include "services/devcontainer/build_runner.hpp"

#include <exception>
#include <utility>

#include "services/devcontainer/helpers/devcontainer_json_builder.hpp"
#include "services/devcontainer/helpers/dockerignore_sync.hpp"
#include "services/devcontainer/helpers/post_build_hook.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/timer.hpp"

namespace rirorer::services::devcontainer {
namespace {

constexpr logging::FileLogger<"rirorer.services.devcontainer.build_runner"> build_runner_logger{};

// What the error_ui line of a failed build shows of its tail.
constexpr std::size_t kShownBuildTail = 500;

// Gives the kind of a core::Error and plain "Exception" for anything else, so the hook's warning
// always has a name to print.
const char* error_kind(const std::exception& error) {
  const auto* known = dynamic_cast<const core::Error*>(&error);
  return known ? known->kind() : "Exception";
}

// Sets the event on every way out of the scope.
class SetOnExit {
 public:
  explicit SetOnExit(ManualResetEvent& event) : event_(event) {}
  ~SetOnExit() { event_.set(); }
  SetOnExit(const SetOnExit&) = delete;
  SetOnExit& operator=(const SetOnExit&) = delete;

 private:
  // Held by reference, so the event must outlive the guard.
  ManualResetEvent& event_;
};

}  // namespace

// Leaves build_log_path alone, so a log claimed earlier can still be found. It does not set
// build_complete: that must follow this call, or a waiter could read the old outcome.
void record_build_exception(RepoDevContainerState& state, const std::string& text) {
  state.update([&](RepoContainerFields& fields) {
    fields.build_failed = true;
    fields.build_status = "failed";
    fields.build_failure_tail = text;
    fields.build_failure_class = "devcontainer_build_exception";
  });
}

BuildRunner::BuildRunner(BuildPaths paths, LogPathFactory log_path_factory, BuildRunnerTools tools)
    : paths_(std::move(paths)), log_path_factory_(std::move(log_path_factory)), tools_(std::move(tools)) {}

std::vector<std::string> BuildRunner::run_all(const std::vector<std::shared_ptr<RepoDevContainerState>>& states,
                                              int timeout) {
  const utils::Timer total_timer(*tools_.context.tools.clock);
  std::vector<utils::ComposeService> services;
  for (const auto& state : states) services.push_back(state->service);
  // Declared outside the block so that the guard has ended before the summary is logged.
  std::vector<std::string> failed_repos;
  {
    const DockerignoreSync guard(services, paths_.compose_dir());
    failed_repos = dispatch(states, timeout);
  }
  log_summary(failed_repos, total_timer);
  return failed_repos;
}

BuildResult BuildRunner::build_one(RepoDevContainerState& state, int timeout, const std::string& log_path,
                                   const std::string& log_prefix) {
  // With false, an exception leaves build_status at "running" although build_complete gets set;
  // the caller has to record the failure.
  return attempt(state, timeout, log_path, log_prefix, false);
}

std::vector<std::string> BuildRunner::dispatch(const std::vector<std::shared_ptr<RepoDevContainerState>>& states,
                                               int timeout) {
  std::vector<std::string> failed;
  for (const auto& state : states) {
    // Stands outside the try, so the error ends the whole batch instead of counting as this
    // repository's failure. The names collected so far are lost with it.
    if (tools_.context.stop.stop_requested())
      throw core::RuntimeError("Image builds stopped before " + core::py_repr(state->repo_name) +
                               ": the dev-container road is ending");
    try {
      // A non-zero exit comes back as a result and an error as an exception; either way the name
      // is added once.
      if (!attempt(*state, timeout, {}, "BUILD", true).success) failed.push_back(state->repo_name);
    } catch (const std::exception& error) {
      build_runner_logger().error_ui("Unexpected error building '{}': {}", state->repo_name, error.what());
      if (!state->build_complete.is_set()) {
        // It failed before its attempt: without an outcome nobody may wait for it.
        record_build_exception(*state, error.what());
        state->build_complete.set();
      }
      failed.push_back(state->repo_name);
    }
  }
  return failed;
}

BuildResult BuildRunner::attempt(RepoDevContainerState& state, int timeout, const std::string& log_path,
                                 const std::string& log_prefix, bool record_errors) {
  const utils::Timer repo_timer(*tools_.context.tools.clock);
  const std::string config = config_path(paths_.devcontainer_dir(), state.repo_name);
  // Claimed before the guard below exists: if the factory throws, neither the record nor the event
  // has been touched.
  const std::string resolved_log_path = log_path.empty() ? log_path_factory_(state.repo_name, "build") : log_path;

  // Declared outside the try so that it outlives the catch block: the failure is recorded first
  // and the event set afterwards. On success the event also waits for the post-build hook.
  const SetOnExit complete(state.build_complete);
  try {
    build_runner_logger().debug_ui("Building devcontainer for '{}' (service='{}')...", state.repo_name,
                                   state.service.name);
    // Clears what an earlier failed build left behind. build_failed keeps its old value until the
    // outcome is known.
    state.update([&](RepoContainerFields& fields) {
      fields.build_status = "running";
      fields.build_log_path = resolved_log_path;
      fields.build_failure_tail.clear();
      fields.build_failure_class.clear();
    });
    const StreamResult build = run_build(config, state.repo_path, paths_.workdir(), timeout, resolved_log_path,
                                         tools_.context, log_prefix + " - " + state.repo_name);
    return record_outcome(state, build, resolved_log_path, repo_timer);
  } catch (const std::exception& error) {
    if (record_errors) record_build_exception(state, error.what());
    // Rethrows the same exception object, so callers can still catch it by its own type.
    throw;
  }
}

BuildResult BuildRunner::record_outcome(RepoDevContainerState& state, const StreamResult& build,
                                        const std::string& log_path, const utils::Timer& repo_timer) {
  const BuildResult result{.repo_name = state.repo_name,
                           .success = build.exit_code == 0,
                           .exit_code = build.exit_code,
                           .tail = build.tail,
                           .total_lines = build.total_lines,
                           .log_path = log_path};
  if (!result.success) {
    // The log line is cut but the record is not: of a tail of 2000 code points the line shows the
    // last 500, while build_failure_tail keeps all 2000.
    build_runner_logger().error_ui("devcontainer build failed for '{}' ({}, log={}): {}", state.repo_name,
                                   repo_timer.elapsed_formatted(), log_path,
                                   core::last_code_points(build.tail, kShownBuildTail));
    state.update([&](RepoContainerFields& fields) {
      fields.build_failed = true;
      fields.build_status = "failed";
      fields.build_failure_tail = build.tail;
      fields.build_failure_class = "devcontainer_build";
    });
    return result;
  }
  build_runner_logger().debug_ui("Build completed for '{}' ({})", state.repo_name, repo_timer.elapsed_formatted());
  // The tail and class need no reset here, since attempt emptied them before the build.
  state.update([](RepoContainerFields& fields) {
    fields.build_failed = false;
    fields.build_status = "passed";
  });
  // Errors of the hook must stop here. If one reached attempt during a batch, its catch block
  // would overwrite "passed" with "failed". tools_.docker is dereferenced, so it must be set
  // before any build can succeed.
  try {
    run_post_build(state, *tools_.docker, tools_.permissions);
  } catch (const std::exception& error) {
    build_runner_logger().warn_ui("post_build hook for '{}' raised {}: {}; continuing", state.repo_name,
                                  error_kind(error), error.what());
  }
  return result;
}

// Reached only when dispatch returns normally; the time covers the ignore-file guard as well as
// the builds.
void BuildRunner::log_summary(const std::vector<std::string>& failed_repos, const utils::Timer& total_timer) const {
  if (!failed_repos.empty())
    build_runner_logger().error_ui("Devcontainer builds failed for: {} ({})", core::py_list_repr(failed_repos),
                                   total_timer.elapsed_formatted());
  else
    build_runner_logger().debug_ui("All devcontainer builds completed successfully ({})",
                                   total_timer.elapsed_formatted());
}

}  // namespace rirorer::services::devcontainer
