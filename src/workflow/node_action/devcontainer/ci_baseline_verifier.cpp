#include "workflow/node_action/devcontainer/ci_baseline_verifier.hpp"

#include <utility>
#include <vector>

#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/context/pelverin_constants.hpp"
#include "workflow/node_action/devcontainer/ci_test_failure_markers.hpp"
#include "workflow/node_action/devcontainer/detail/ci_baseline_steps.hpp"
#include "workflow/node_action/devcontainer/detail/run_log_file.hpp"

namespace rirorer::workflow::node_action {

namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.devcontainer.ci_baseline_verifier">
    ci_baseline_verifier_logger{};

// The stash entry the verifier made: the newest one.
constexpr const char* baseline_stash_entry = "stash@{0}";

// The whole tree but the agent folders, which other pipelines read while
// this repository's change is set aside.
std::vector<std::string> baseline_pathspec() {
  return {".", ":(exclude)" + std::string(context::PELVERIN_REPO_FOLDER),
          ":(exclude)" + std::string(context::PELVERIN_DIR)};
}

// Puts the stashed change back on every way out of verify once armed.
class StashedChangeGuard {
 public:
  StashedChangeGuard(RepoManager& repo, const std::string& repo_name) : repo_(repo), repo_name_(repo_name) {}
  StashedChangeGuard(const StashedChangeGuard&) = delete;
  StashedChangeGuard& operator=(const StashedChangeGuard&) = delete;
  ~StashedChangeGuard() {
    if (!armed_) return;
    // Only an unwind that is no std::exception (an exit request) gets here
    // armed; it must keep going, so the failure can only be logged.
    try {
      restore();
    } catch (const std::exception& error) {
      ci_baseline_verifier_logger().error_ui("{}", error.what());
    }
  }

  void arm() { armed_ = true; }

  // Discards what the re-run wrote, then pops; StashRestoreError when the
  // pop fails (the entry stays in the stash). `earlier_error`: the text of
  // the error that ended the re-run, kept in the restore error's text.
  void restore(const std::string& earlier_error = {}) {
    if (!armed_) return;
    armed_ = false;
    auto& log = ci_baseline_verifier_logger();
    try {
      repo_.discard_changes(baseline_pathspec());
    } catch (const std::exception& error) {
      log.error_ui("CiBaselineVerifier: could not discard what the CI re-run wrote in {}: {}", repo_name_,
                   error.what());
    }
    if (repo_.stash_pop()) return;
    std::string message = "CiBaselineVerifier: could not restore the local changes of " + core::py_repr(repo_name_) +
                          " after the clean-tree CI run: git stash pop failed in " + repo_.repo_local_dir +
                          "; the changes are kept in " + baseline_stash_entry;
    if (!earlier_error.empty()) message += " (the clean-tree CI run had failed: " + earlier_error + ")";
    throw StashRestoreError(message);
  }

 private:
  RepoManager& repo_;
  const std::string& repo_name_;
  bool armed_ = false;
};

}  // namespace

namespace detail {

BaselineVerificationResult classify_baseline_run(std::optional<int> exit_code, const std::string& baseline_log,
                                                 const std::string& original_log) {
  const bool baseline_failed = exit_code ? *exit_code != 0 : log_indicates_test_failure(baseline_log);
  if (baseline_failed)
    return {true, "CI command also fails on clean tree \u2014 likely env_blocked (infra/recipe), not diff-induced."};
  if (log_indicates_test_failure(original_log))
    return {false, "CI fails with local changes but passes on clean tree \u2014 diff-induced failure."};
  return {true, "CI did not produce test results on either tree \u2014 env_blocked."};
}

BaselineVerificationResult heuristic_only(const std::string& failing_log) {
  if (log_indicates_infra_startup_blocker(failing_log) && !log_indicates_test_failure(failing_log))
    return {true, "Infra startup blocker detected in CI log (no baseline repo available)."};
  return {false, "Could not run baseline verification; treating as tests failure."};
}

std::string read_baseline_log(const services::devcontainer::ExecResult& run_result) {
  const std::string& output_tail = run_result.output_tail;
  if (run_result.output_file.empty()) return output_tail;
  try {
    if (auto text = read_run_log_file(run_result.output_file)) return std::move(*text);
  } catch (const core::OSError&) {
    ci_baseline_verifier_logger().debug_ui("Could not read baseline output file {}; using output_tail",
                                           core::py_repr(run_result.output_file));
  }
  return output_tail;
}

}  // namespace detail

CiBaselineVerifier::CiBaselineVerifier(RepoManagerLookup get_repo_manager, RunInRepoFn run_in_repo,
                                       int ci_timeout_seconds)
    : get_repo_manager_(std::move(get_repo_manager)),
      run_in_repo_(std::move(run_in_repo)),
      ci_timeout_seconds_(ci_timeout_seconds) {}

BaselineVerificationResult CiBaselineVerifier::verify(const std::string& repo_name, const std::string& ci_command,
                                                      const std::string& failing_log) const {
  auto& log = ci_baseline_verifier_logger();
  const std::shared_ptr<RepoManager> repo = get_repo_manager_(repo_name);
  if (!repo) {
    log.warn_ui("CiBaselineVerifier: no RepoManager for {}; falling back to log heuristics", core::py_repr(repo_name));
    return detail::heuristic_only(failing_log);
  }
  StashedChangeGuard stashed_change(*repo, repo_name);
  if (repo->stash_changes(baseline_pathspec()))
    stashed_change.arm();
  else
    log.debug_ui("CiBaselineVerifier: nothing to stash for {}; running CI on current tree", repo_name);
  BaselineVerificationResult verdict;
  try {
    const services::devcontainer::ExecResult result = run_in_repo_(repo_name, ci_command, ci_timeout_seconds_);
    const std::string log_text = detail::read_baseline_log(result);
    verdict = detail::classify_baseline_run(result.exit_code, log_text, failing_log);
  } catch (const std::exception& error) {
    // A change left in the stash outweighs the run's error, which a pipeline
    // would turn into a step result: a failing restore raises in its place.
    stashed_change.restore(error.what());
    throw;
  }
  stashed_change.restore();
  return verdict;
}

}  // namespace rirorer::workflow::node_action
