#pragma once
// One pre-build validation of a task's repositories inside their dev
// containers. A run selects the repositories, checks their toolchains,
// brings their containers up, runs the pipelines (repo_pipeline_runner),
// aggregates the results and picks the surfaced failure (result_aggregator),
// logs a verdict per repository and appends the run's progress entry
// (progress_reporter). The node builds one harness per invocation and runs it
// several times; the success cache and the rerun anchor carry from run to run.
//
//   PrebuildValidationHarness harness(manager, workdir, {.selected_repo_names = {"api"}});
//   harness.set_rerun_from("test", "api");
//   data::HarnessRunResult result = harness.run();
//
// The exits of run:
//
// | exit                        | all_green | needs_discovery | failure      | summaries | progress entry    | anchor    |
// |-----------------------------|-----------|-----------------|--------------|-----------|-------------------|-----------|
// | no repositories (a warn_ui  | true      | false           | none         | none      | default state     | unchanged |
// |   line says so)             |           |                 |              |           |                   |           |
// | a toolchain missing         | false     | true            | none         | none      | none written      | unchanged |
// | a failure surfaced          | false     | false           | it, its step | one each  | with the failure  | unchanged |
// | no failure                  | true      | false           | none         | one each  | without a failure | cleared   |
//
// nothing_validated is set on every exit where no repository reached the
// "validated" verdict: no repositories, a missing toolchain, every
// repository parked or failed. All green with it means skipped, not passed.
//
// Selection: the manager's repo_states names, all of them without a
// selection; else those whose name or bare name (after the last "/") is in
// the selection, logged at DEBUG_UI with the names kept; none matching falls
// back to all, with a line saying so.
//
// The container statuses of the progress entry are taken before the
// run's pre-warm. Nothing is caught here: an error of the manager, the
// resolver or the reporter leaves run at once; the worker's exit request
// leaves it as workflow::ExitRequest once the pipelines have ended.
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"
#include "services/devcontainer/devcontainer_manager.hpp"
#include "support/core/clock.hpp"
#include "utils/process_registration.hpp"
#include "workflow/node_action/devcontainer/ci_baseline_verifier.hpp"
#include "workflow/node_action/devcontainer/prebuild_result_aggregator.hpp"
#include "workflow/node_action/devcontainer/validation_harness.hpp"

namespace rirorer::workflow::node_action {

class ContainerPrewarmer;
class PrebuildProgressReporter;
class PrebuildStepExecutor;
class RepoPipelineRunner;
class ToolchainResolver;

// Time budgets in seconds and the pre-warm's width. Each comes from its
// environment variable when that holds a whole number above 0:
//
// | field                         | variable                                   | default                      |
// |-------------------------------|--------------------------------------------|------------------------------|
// | build_step_timeout            | PREBUILD_BUILD_TIMEOUT_SECONDS             | 1800 (and the deps check)    |
// | project_test_timeout          | PREBUILD_TEST_TIMEOUT_SECONDS              | 1800                         |
// | ci_test_timeout               | PREBUILD_CI_TEST_TIMEOUT_SECONDS           | 3600 (not the CI baseline's) |
// | lint_timeout                  | PREBUILD_LINT_TIMEOUT_SECONDS              | EXEC_TIMEOUT, 300            |
// | container_prewarm_concurrency | PREBUILD_PREWARM_CONCURRENCY               | 2                            |
// | container_prewarm_timeout     | PREBUILD_CONTAINER_PREWARM_TIMEOUT_SECONDS | CONTAINER_READY_TIMEOUT()    |
struct PrebuildHarnessSettings {
  int build_step_timeout = 1800;
  int project_test_timeout = 1800;
  int ci_test_timeout = 3600;
  int lint_timeout = services::devcontainer::EXEC_TIMEOUT;
  int container_prewarm_concurrency = 2;
  int container_prewarm_timeout = 18000;
  bool operator==(const PrebuildHarnessSettings&) const = default;
};

// Read from the environment now.
PrebuildHarnessSettings read_prebuild_harness_settings();
// Read at the first call and kept for the process.
const PrebuildHarnessSettings& prebuild_harness_settings();
// The kept bring-up budget of one container during the pre-warm.
int CONTAINER_PREWARM_TIMEOUT();

struct PrebuildValidationHarnessOptions {
  // The repository's manager for the CI baseline verifier; empty: no verifier.
  RepoManagerLookup get_repo_manager;
  // The repositories to validate; empty: all of the manager's.
  std::vector<std::string> selected_repo_names;
  // Reclassifies failures while the surfaced one is chosen; empty: none.
  FailureClassifier classify_failure;
  PrebuildHarnessSettings settings = prebuild_harness_settings();
  // Requested once the worker is asked to exit.
  std::stop_token exit_token = utils::program_process_registration().exit_token();
  // The progress entries' time; null: the system clock. Must outlive the harness.
  const core::Clock* clock = nullptr;
};

class PrebuildValidationHarness {
 public:
  PrebuildValidationHarness(std::shared_ptr<services::devcontainer::DevContainerManager> manager, std::string workdir,
                            PrebuildValidationHarnessOptions options = {});
  ~PrebuildValidationHarness();
  PrebuildValidationHarness(const PrebuildValidationHarness&) = delete;
  PrebuildValidationHarness& operator=(const PrebuildValidationHarness&) = delete;

  data::HarnessRunResult run();
  // Moves the rerun anchor for the following runs (see the pipeline runner).
  void set_rerun_from(const std::optional<data::ValidationStep>& step,
                      const std::optional<std::string>& repo_name = std::nullopt);

 private:
  std::vector<std::string> repo_names_to_validate() const;
  void run_pipelines(const ToolchainMap& toolchains, data::HarnessRunResult& result);

  std::shared_ptr<services::devcontainer::DevContainerManager> manager_;
  std::vector<std::string> selected_repo_names_;
  std::unique_ptr<ToolchainResolver> resolver_;
  std::shared_ptr<PrebuildStepExecutor> executor_;
  std::unique_ptr<ContainerPrewarmer> prewarmer_;
  std::unique_ptr<RepoPipelineRunner> pipeline_runner_;
  PrebuildResultAggregator aggregator_;
  std::unique_ptr<PrebuildProgressReporter> reporter_;
};

// Makes a PrebuildValidationHarness (with the process's settings) per request.
HarnessFactory prebuild_validation_harness_factory();

}  // namespace rirorer::workflow::node_action
