#pragma once
// Runs one validation step of one repository (a single command line) in its
// dev container through the manager's run_in_repo, and decides what the run
// means: passed, or failed with one class. The class of a failed step is
// decided here and nowhere else. The first rule that holds decides:
//
// | rule | condition                                                        | class        |
// |------|------------------------------------------------------------------|--------------|
// | 1    | failure_reason in ENV_BLOCKED_REASONS, or the evidence says the  | ENV_BLOCKED  |
// |      | dev container is unavailable ("devcontainer build failed",       |              |
// |      | "repo is unavailable", any case)                                 |              |
// | 2    | exit 124, or failure_reason "command_timeout"                     | TIMEOUT      |
// | 3    | exit 127, or an infrastructure start-up blocker in the evidence   | RECIPE_ERROR |
// | 4    | step "test" and the evidence shows no test collected               | RECIPE_ERROR |
// | 5    | exit not 0                                                        | CODE_ERROR   |
// | 6    | otherwise: the step passed                                        |              |
//
// The evidence is the whole output file (read with no size limit, invalid
// UTF-8 replaced) and the result's tail; rules 1 to 4 fail a run that exited
// 0 too. The step result's tail is the run's own tail, or the last 2000
// characters of the file when the run has none; a named output file that is
// missing or unreadable adds a note to it. Each step logs its start and one
// marker line at DEBUG_UI naming the step, the verdict (pass, the failure's
// class, or a container that did not start), the repository and the exit
// code. Nothing is caught: an error of run_in_repo or of the verifier
// reaches the caller.
//
// One executor serves the parallel repository pipelines of a harness; the
// verifier is set once, before any step runs.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"
#include "services/devcontainer/devcontainer_manager.hpp"

namespace rirorer::workflow::node_action {

class CiBaselineVerifier;

// failure_reason texts of a run result: the container was not built or not
// brought up, so the command never ran.
inline const std::set<std::string, std::less<>> ENV_BLOCKED_REASONS = {
    "devcontainer_up_failed", "build_wait_failed", "devcontainer_build_failed"};
// The command was stopped at its time budget.
inline const std::set<std::string, std::less<>> TIMEOUT_REASONS = {"command_timeout"};

// A run's log text and whether its named output file was missing.
struct RunLog {
  std::string text;
  bool output_file_missing = false;
  bool operator==(const RunLog&) const = default;
};

// The whole output file; the result's tail when it names none, or (flagged
// missing) when the file is absent or cannot be read.
RunLog read_log(const services::devcontainer::ExecResult& run_result);
// The tail with a note naming the missing output file on a line of its own
// when the file was missing.
std::string annotate_missing_output_file(const std::string& output_tail, const std::string& output_file,
                                         bool output_file_missing);
bool log_indicates_devcontainer_unavailable(std::string_view log_text);
bool run_result_indicates_timeout(const services::devcontainer::ExecResult& run_result);

class PrebuildStepExecutor {
 public:
  explicit PrebuildStepExecutor(std::shared_ptr<services::devcontainer::DevContainerManager> manager);

  void set_baseline_verifier(std::shared_ptr<const CiBaselineVerifier> verifier);

  data::RepoStepResult execute(const std::string& repo_name, const std::string& command, int timeout_seconds,
                               const data::ValidationStep& step) const;
  // The manager's run result, unchanged; the manager picks the log path.
  services::devcontainer::ExecResult run_command(const std::string& repo_name, const std::string& command,
                                                 int timeout_seconds) const;
  // "pass" for a passed step (no verifier asked). A recipe error: with a
  // verifier, "env_blocked" when it says so, else "not_run"; without, by the
  // tail's start-up blockers. Any other failure: "fail", unless a verifier
  // says "env_blocked".
  std::string classify_ci_result(const std::string& repo_name, const std::string& ci_command,
                                 const data::RepoStepResult& step_result) const;
  // The failure record of a failed step: command "" when absent, exit 1
  // when absent, CODE_ERROR when the result has no class.
  static data::StepFailureContext failure_context(const data::ValidationStep& step,
                                                  const data::RepoStepResult& step_result);

 private:
  std::shared_ptr<services::devcontainer::DevContainerManager> manager_;
  std::shared_ptr<const CiBaselineVerifier> baseline_verifier_;
};

}  // namespace rirorer::workflow::node_action
