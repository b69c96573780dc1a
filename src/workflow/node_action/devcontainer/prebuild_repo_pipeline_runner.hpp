#pragma once
// Runs each repository's validation pipeline in its dev container, the
// repositories in parallel on a pool of at most four threads (local to run
// and joined before it returns), the steps of one repository in this order:
//
//   pre-warm failure   a repository whose container did not come up runs nothing:
//                      its build fails with the bring-up's step result
//   dependency check   run under "build" with the build's budget, every run,
//                      never cached; a failed or refused check fails the build and
//                      ends the pipeline
//   build              skipped by the anchor, cached, run; a failure does not stop
//                      the steps after it
//   project test       "test"; absent -> a SKIP line and "skipped"
//   CI test            "test" too, never skipped by the anchor; a "fail" outcome
//                      fails the test step; "env_blocked"/"not_run" record nothing
//   lint               skipped by the anchor, cached, run
//
// One step (build, project test, CI test, lint) goes through the step runner:
//
// | command                                   | answer                                           |
// |-------------------------------------------|--------------------------------------------------|
// | absent (none, "" or exactly "none")       | a SKIP line, outcome "skipped"                   |
// | command_issue objects, or the git command | a BAD COMMAND line, "fail", RECIPE_ERROR,        |
// |   policy denies it                        | exit 1, the refusal text; not run                |
// | (repo, step, trimmed command) cached      | a CACHE HIT line, "pass", exit 0; not run        |
// | otherwise                                 | the executor's result; a pass is cached          |
//
// The refusal text names the step, the repository, why and the command. The
// agent writes these commands and they run on the bind-mounted checkout, so
// a git command that would drop or rewrite the task's work (`git stash`,
// `git checkout -- .`) is never run.
//
// The success cache and the rerun anchor outlive a run:
//
// | set_rerun_from(step, repo) | skipped in later runs          | dropped from the cache        |
// |----------------------------|--------------------------------|-------------------------------|
// | "build", R / none, R       | nothing                        | every entry of R              |
// | "test", R                  | the build of R                 | R's "test" and "lint" entries |
// | "lint", R                  | the build and project test of R| R's "lint" entries            |
// | "build" / none             | nothing                        | nothing                       |
// | "test"                     | every build                    | nothing                       |
// | "lint"                     | every build and project test   | nothing                       |
//
// A passed step stays cached while its command is unchanged, even after the
// repository's files changed: an anchor is how a caller has steps run again
// (clear_rerun drops the anchor, not the cache). The cache's lock is never
// held while a command runs.
//
// Failures: a pipeline that raises a std::exception is logged and becomes a
// failed build (command "(pipeline)", exit 1, RECIPE_ERROR, the error's
// text); the verifier's StashRestoreError and the worker's ExitRequest pass,
// after the join. Once the worker's exit is requested no pipeline starts
// another command, and run raises workflow::ExitRequest after the join.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <tuple>
#include <vector>

#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"
#include "workflow/node_action/devcontainer/container_prewarmer.hpp"
#include "workflow/node_action/devcontainer/prebuild_step_executor.hpp"
#include "workflow/node_action/devcontainer/toolchain_parser.hpp"

namespace rirorer::workflow::node_action {

// Seconds each kind of step may run.
struct PipelineTimeouts {
  int build = 0;  // the dependency check too
  int project_test = 0;
  int ci_test = 0;
  int lint = 0;
  bool operator==(const PipelineTimeouts&) const = default;
};

class RepoPipelineRunner {
 public:
  RepoPipelineRunner(std::shared_ptr<const PrebuildStepExecutor> executor, PipelineTimeouts timeouts,
                     std::stop_token exit_token = {});

  // One result per toolchain, in the toolchains' order.
  std::vector<data::RepoPipelineResult> run(const ToolchainMap& toolchains, const PrewarmFailures& prewarm_failures);

  void set_rerun_from(const std::optional<data::ValidationStep>& step,
                      const std::optional<std::string>& repo_name = std::nullopt);
  void clear_rerun();

 private:
  using CacheKey = std::tuple<std::string, std::string, std::string>;

  data::RepoPipelineResult run_repo_pipeline(const RepoToolchain& toolchain,
                                             const PrewarmFailures& prewarm_failures) const;
  std::optional<data::RepoStepResult> run_deps_check(const RepoToolchain& toolchain) const;
  data::RepoStepResult run_repo_step(const std::string& repo_name, const data::ValidationStep& step,
                                     const std::optional<std::string>& command, int timeout_seconds) const;
  void run_project_test(const RepoToolchain& toolchain, data::RepoPipelineResult& result) const;
  void run_ci_test(const RepoToolchain& toolchain, data::RepoPipelineResult& result) const;
  // The build or the lint step: skipped by the anchor, else run.
  void run_anchored_step(const std::string& repo_name, const data::ValidationStep& step,
                         const std::optional<std::string>& command, int timeout_seconds, data::StepOutcome& outcome,
                         data::RepoPipelineResult& result) const;
  void record_failure(data::RepoPipelineResult& result, const data::ValidationStep& step,
                      const data::RepoStepResult& step_result) const;
  bool skip_due_to_rerun(const std::string& repo_name, const data::ValidationStep& step) const;
  void invalidate_cache(const std::optional<std::string>& repo_name, const std::optional<data::ValidationStep>& step);

  std::shared_ptr<const PrebuildStepExecutor> executor_;
  PipelineTimeouts timeouts_;
  std::stop_token exit_token_;
  mutable std::mutex cache_mutex_;
  mutable std::set<CacheKey> success_cache_;
  std::optional<data::ValidationStep> rerun_from_;
  std::optional<std::string> rerun_repo_;
};

}  // namespace rirorer::workflow::node_action
