/*
 * Runs one validation pass over the manager's repositories and turns what the pipelines report
 * into a single result for the caller. The constructor wires the collaborators around one shared
 * step executor, so the pipelines and the optional baseline verifier run their commands through
 * the same object. A run narrows the repository names, resolves their toolchains and only then
 * touches containers. From there the order is fixed: pre-warm, pipelines, aggregation, choice of
 * failure, summaries, progress entry. The rerun anchor is held by the pipeline runner, which is
 * why one harness object has to serve successive runs.
 */
#include "workflow/node_action/devcontainer/prebuild_validation_harness.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <utility>

#include "data/harness_state.hpp"
#include "support/core/json_map.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/env_variables.hpp"
#include "workflow/node_action/devcontainer/container_prewarmer.hpp"
#include "workflow/node_action/devcontainer/detail/prebuild_validation_harness_detail.hpp"
#include "workflow/node_action/devcontainer/prebuild_progress_reporter.hpp"
#include "workflow/node_action/devcontainer/prebuild_repo_pipeline_runner.hpp"
#include "workflow/node_action/devcontainer/prebuild_step_executor.hpp"
#include "workflow/node_action/devcontainer/toolchain_resolver.hpp"

namespace rirorer::workflow::node_action {

namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.devcontainer.prebuild_validation_harness">
    validation_harness_logger{};

int positive_setting(const char* name, int default_value) {
  // The value is read as 64 bits and capped before the narrowing cast: a setting of 3000000000
  // becomes 2147483647 instead of wrapping to a negative timeout.
  const std::int64_t value = utils::EnvironmentUtils::get_positive_int(name, default_value);
  return static_cast<int>(std::min<std::int64_t>(value, INT_MAX));
}

std::vector<std::string> names_of(const ToolchainMap& toolchains) {
  std::vector<std::string> names;
  for (const auto& toolchain : toolchains) names.push_back(toolchain.repo_name);
  return names;
}

// An empty list also gives true, since none_of holds when there is nothing to test. The comparison
// is with the exact upper-case status text, so a new spelling of the verdict would have to be
// changed here too.
bool nothing_validated(const std::vector<data::RepoRunSummary>& summaries) {
  return std::none_of(summaries.begin(), summaries.end(),
                      [](const data::RepoRunSummary& summary) { return summary.status == "VALIDATED"; });
}

}  // namespace

PrebuildHarnessSettings read_prebuild_harness_settings() {
  return {.build_step_timeout = positive_setting("PREBUILD_BUILD_TIMEOUT_SECONDS", 1800),
          .project_test_timeout = positive_setting("PREBUILD_TEST_TIMEOUT_SECONDS", 1800),
          .ci_test_timeout = positive_setting("PREBUILD_CI_TEST_TIMEOUT_SECONDS", 3600),
          .lint_timeout = positive_setting("PREBUILD_LINT_TIMEOUT_SECONDS", services::devcontainer::EXEC_TIMEOUT),
          .container_prewarm_concurrency = positive_setting("PREBUILD_PREWARM_CONCURRENCY", 2),
          .container_prewarm_timeout = positive_setting("PREBUILD_CONTAINER_PREWARM_TIMEOUT_SECONDS",
                                                        services::devcontainer::CONTAINER_READY_TIMEOUT())};
}

const PrebuildHarnessSettings& prebuild_harness_settings() {
  // A function-local static is initialised once even when several threads arrive together.
  // Changing the environment after that has no effect on harnesses built with default options.
  static const PrebuildHarnessSettings settings = read_prebuild_harness_settings();
  return settings;
}

int CONTAINER_PREWARM_TIMEOUT() { return prebuild_harness_settings().container_prewarm_timeout; }

namespace detail {

// Builds an object keyed by repository name, so a second status under the same name replaces the
// first. Without statuses the result is an empty object, not null.
core::Json _manager_repo_statuses(const services::devcontainer::DevContainerManager& manager) {
  core::Json statuses = core::Json::object();
  for (const auto& status : manager.repo_statuses()) statuses[status.repo_name] = core::to_dict(status);
  return statuses;
}

std::string _bare_repo_name(std::string_view repo_name) {
  // Searching from the right keeps only the last segment: in "group/team/api" the last slash is at
  // 10, so the copy starts at 11 and gives "api". A name without a slash is returned whole, and
  // one that ends in a slash gives an empty string.
  const auto slash = repo_name.rfind('/');
  return std::string(slash == std::string_view::npos ? repo_name : repo_name.substr(slash + 1));
}

}  // namespace detail

// The executor is built from the member manager_, not from the parameter, which has been moved
// from by then. This relies on manager_ being declared before executor_ in the class.
PrebuildValidationHarness::PrebuildValidationHarness(
    std::shared_ptr<services::devcontainer::DevContainerManager> manager, std::string workdir,
    PrebuildValidationHarnessOptions options)
    : manager_(std::move(manager)),
      selected_repo_names_(std::move(options.selected_repo_names)),
      resolver_(std::make_unique<ToolchainResolver>(workdir)),
      executor_(std::make_shared<PrebuildStepExecutor>(manager_)),
      aggregator_(std::move(options.classify_failure)) {
  const PrebuildHarnessSettings& settings = options.settings;
  if (options.get_repo_manager) {
    // The verifier keeps its own CI budget, whatever the harness's is.
    std::weak_ptr<const PrebuildStepExecutor> executor = executor_;
    // The callback holds the executor weakly because the verifier is handed to that same executor.
    // A shared pointer here could close an ownership cycle and keep both alive for good.
    executor_->set_baseline_verifier(std::make_shared<CiBaselineVerifier>(
        std::move(options.get_repo_manager),
        [executor](const std::string& repo_name, const std::string& command, int timeout_seconds) {
          return executor.lock()->run_command(repo_name, command, timeout_seconds);
        }));
  }
  prewarmer_ = std::make_unique<ContainerPrewarmer>(manager_, settings.container_prewarm_concurrency,
                                                    settings.container_prewarm_timeout);
  pipeline_runner_ = std::make_unique<RepoPipelineRunner>(executor_,
                                                          PipelineTimeouts{.build = settings.build_step_timeout,
                                                                           .project_test = settings.project_test_timeout,
                                                                           .ci_test = settings.ci_test_timeout,
                                                                           .lint = settings.lint_timeout},
                                                          std::move(options.exit_token));
  // The workdir is moved only in this last step, because the resolver's construction above still
  // needed its value.
  reporter_ = std::make_unique<PrebuildProgressReporter>(
      std::move(workdir), options.clock ? *options.clock : core::system_clock());
}

// Defined here and not in the header because the unique_ptr members point to types that the header
// only forward-declares, and deleting them needs the complete types.
PrebuildValidationHarness::~PrebuildValidationHarness() = default;

void PrebuildValidationHarness::set_rerun_from(const std::optional<data::ValidationStep>& step,
                                               const std::optional<std::string>& repo_name) {
  pipeline_runner_->set_rerun_from(step, repo_name);
}

// Names come back in the manager's order, whatever the order of the selection.
std::vector<std::string> PrebuildValidationHarness::repo_names_to_validate() const {
  std::vector<std::string> all_names;
  for (const auto& state : manager_->repo_states()) all_names.push_back(state->repo_name);
  if (selected_repo_names_.empty()) return all_names;
  const std::set<std::string, std::less<>> selection(selected_repo_names_.begin(), selected_repo_names_.end());
  std::vector<std::string> kept;
  // Only the manager's name is shortened, not the selected one. A selection of "api" keeps both
  // "one/api" and "two/api", while a selection of "one/api" does not match a manager entry called
  // plain "api".
  for (const auto& name : all_names)
    if (selection.contains(name) || selection.contains(detail::_bare_repo_name(name))) kept.push_back(name);
  auto& log = validation_harness_logger();
  if (kept.empty()) {
    log.debug_ui("PrebuildValidationHarness: repo selection did not match devcontainer names; validating all repos");
    return all_names;
  }
  log.debug_ui("PrebuildValidationHarness: scoped repos for validation: {}", core::py_list_repr(kept));
  return kept;
}

data::HarnessRunResult PrebuildValidationHarness::run() {
  auto& log = validation_harness_logger();
  data::HarnessRunResult result;
  const std::vector<std::string> names = repo_names_to_validate();
  // This has to come before the toolchain check, so that an empty set counts as green and does not
  // ask for discovery.
  if (names.empty()) {
    log.warn_ui("PrebuildValidationHarness: no configured repos");
    reporter_->write(result.harness_run_id, data::HarnessState{});
    result.all_green = true;
    result.nothing_validated = true;
    return result;
  }
  ToolchainResolution resolution = resolver_->resolve_with_missing(names);
  // One missing toolchain stops the run for all repositories: with three selected and one
  // unresolved, the other two are not validated either. The caller is expected to run discovery
  // and call run again.
  if (!resolution.missing.empty()) {
    log.debug_ui(data::HARNESS_STEP_MARKER, "TOOLCHAIN CHECK");
    log.debug_ui("PrebuildValidationHarness: toolchain missing for {}", core::py_list_repr(resolution.missing));
    result.needs_discovery = true;
    result.nothing_validated = true;
    return result;
  }
  run_pipelines(resolution.resolved, result);
  return result;
}

void PrebuildValidationHarness::run_pipelines(const ToolchainMap& toolchains, data::HarnessRunResult& result) {
  const std::vector<std::string> names = names_of(toolchains);
  validation_harness_logger().debug_ui(
      data::HARNESS_STEP_MARKER, "VALIDATING " + std::to_string(names.size()) +
                                     " repos in parallel (build -> test -> lint per repo, interleaved): " +
                                     core::py_list_repr(names));
  data::HarnessState state;
  // Before the pre-warm: the containers as they were when the run began.
  state.devcontainer_status = detail::_manager_repo_statuses(*manager_);
  // The pre-warm must return before the pipelines start, because they take its failures as input.
  const PrewarmFailures prewarm_failures = prewarmer_->prewarm(names);
  const std::vector<data::RepoPipelineResult> pipeline_results = pipeline_runner_->run(toolchains, prewarm_failures);
  const std::vector<data::StepFailure> failures = aggregator_.aggregate(pipeline_results, state);
  // Choosing the failure can rewrite the class of a record, and the records are shared. It
  // therefore precedes the log and the summaries; swapped, they would show the class from before
  // the reclassification.
  data::StepFailure failure = aggregator_.select_failure(failures);
  aggregator_.log_repo_summary(pipeline_results);
  result.repo_summaries = aggregator_.build_repo_summaries(pipeline_results, toolchains);
  result.nothing_validated = nothing_validated(result.repo_summaries);
  // The entry is written while the failure pointer is still held here; below it is moved into the
  // result, after its step has been read.
  reporter_->write(result.harness_run_id, state, failure);
  if (failure) {
    result.failed_step = failure->step;
    result.failure = std::move(failure);
    result.needs_discovery = false;
    return;
  }
  result.all_green = true;
  pipeline_runner_->clear_rerun();
}

namespace {

// The engine's harness behind the node's seam.
class HarnessOfTheRoad final : public ValidationHarness {
 public:
  // An absent selection becomes an empty one, which means all repositories. Settings, exit token
  // and clock are not named, so they take the defaults of the options struct.
  explicit HarnessOfTheRoad(HarnessRequest request)
      : harness_(std::move(request.manager), std::move(request.workdir),
                 {.get_repo_manager = std::move(request.get_repo_manager),
                  .selected_repo_names = request.selected_repo_names.value_or(std::vector<std::string>{}),
                  .classify_failure = std::move(request.classify_failure)}) {}

  data::HarnessRunResult run() override { return harness_.run(); }
  void set_rerun_from(const data::ValidationStep& step, const std::optional<std::string>& repo_name) override {
    harness_.set_rerun_from(step, repo_name);
  }

 private:
  PrebuildValidationHarness harness_;
};

}  // namespace

HarnessFactory prebuild_validation_harness_factory() {
  // The lambda captures nothing and takes the request by value, so the factory can be called
  // repeatedly and each harness owns what its request carried.
  return [](HarnessRequest request) -> std::unique_ptr<ValidationHarness> {
    return std::make_unique<HarnessOfTheRoad>(std::move(request));
  };
}

}  // namespace rirorer::workflow::node_action
