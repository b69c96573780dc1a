/*
 * Folds the per-repository pipeline results into one run state, one ordered failure list, one
 * surfaced failure and per-repository verdicts. The caller passes the list from aggregate on to
 * select_failure, while build_repo_summaries and log_repo_summary work from the pipeline results
 * directly. All of them reach the same failure records through pointers, so a class rewritten in
 * select_failure also changes what the summaries and log lines say. Build those after
 * select_failure if they are to show the rewritten classes. The only member is the classifier;
 * nothing else is kept between calls.
 */
#include "workflow/node_action/devcontainer/prebuild_result_aggregator.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "data/harness_state.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"

namespace rirorer::workflow::node_action {

namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.devcontainer.prebuild_result_aggregator">
    result_aggregator_logger{};

namespace outcomes = data::step_outcomes;

// A pass outranks a skip, so {"skipped", "pass"} gives "pass". An empty list gives "skipped", as
// does any text other than fail or pass.
data::StepOutcome worst_step(const std::vector<data::StepOutcome>& step_outcomes) {
  auto any = [&](const char* outcome) {
    return std::find(step_outcomes.begin(), step_outcomes.end(), outcome) != step_outcomes.end();
  };
  if (any(outcomes::FAIL)) return outcomes::FAIL;
  if (any(outcomes::PASS)) return outcomes::PASS;
  return outcomes::SKIPPED;
}

// Searches the kept values linearly instead of using a set, so the order of first appearance
// survives: {"a", none, "b", "a"} becomes "a | b".
std::optional<std::string> join_unique(const std::vector<std::optional<std::string>>& values) {
  std::vector<std::string> kept;
  for (const auto& value : values)
    if (core::has_text(value) && std::find(kept.begin(), kept.end(), *value) == kept.end()) kept.push_back(*value);
  if (kept.empty()) return std::nullopt;
  std::string joined = kept.front();
  for (std::size_t i = 1; i < kept.size(); ++i) joined += " | " + kept[i];
  return joined;
}

// A higher rank is a worse CI outcome; -1 for none.
std::optional<int> ci_outcome_rank(const std::optional<std::string>& outcome) {
  static const std::map<std::string, int, std::less<>> ranks = {{data::ci_outcomes::FAIL, 3},
                                                                 {data::ci_outcomes::NOT_RUN, 2},
                                                                 {data::ci_outcomes::ENV_BLOCKED, 1},
                                                                 {data::ci_outcomes::PASS, 0}};
  // No outcome and a text outside the table both give no rank; the caller chooses the number that
  // stands for them.
  if (!outcome) return std::nullopt;
  auto found = ranks.find(*outcome);
  if (found == ranks.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> worst_ci_outcome(const std::optional<std::string>& current, const std::string& next) {
  // The differing defaults matter: a missing current outcome ranks -1, below every next outcome,
  // so the first result always replaces the empty start, even a "pass" at 0. An unknown next text
  // ties with "pass". Folding pass, env_blocked, pass gives env_blocked, since 0 > 1 fails for the
  // last one.
  const int next_rank = ci_outcome_rank(next).value_or(0);
  const int current_rank = ci_outcome_rank(current).value_or(-1);
  if (next_rank > current_rank) return next;
  return core::has_text(current) ? current : std::optional<std::string>(next);
}

core::Json per_repo_entry(const data::RepoPipelineResult& result) {
  core::Json entry = core::Json::object();
  entry["build"] = result.build;
  entry["test"] = result.test;
  entry["lint"] = result.lint;
  // Written as null when there is no outcome, so the key is present in every entry.
  entry["ci_outcome"] = result.ci_outcome ? core::Json(*result.ci_outcome) : core::Json(nullptr);
  entry["cached_steps"] = result.cached_steps;
  return entry;
}

// The field is a pointer to member, which lets one loop serve the command and summary texts alike.
template <class Field>
std::optional<std::string> join_field(const std::vector<data::RepoPipelineResult>& results, Field field) {
  std::vector<std::optional<std::string>> values;
  for (const auto& result : results) values.push_back(result.*field);
  return join_unique(values);
}

// Dereferences without a check, so the failure lists must hold no null records.
bool is_parkable(const data::StepFailure& failure) {
  return data::PARKABLE_FAILURE_CLASSES.contains(failure->failure_class);
}

// The pointers refer into the caller's vector, which must outlive the returned list and stay
// unmodified. Results that share a name keep their pipeline order.
std::vector<const data::RepoPipelineResult*> sorted_by_name(const std::vector<data::RepoPipelineResult>& results) {
  std::vector<const data::RepoPipelineResult*> sorted;
  for (const auto& result : results) sorted.push_back(&result);
  std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->repo_name < b->repo_name; });
  return sorted;
}

std::string summary_status(const data::RepoPipelineResult& result) {
  // Must come before the all_of test, which is true for an empty list and would report a
  // repository without failures as PARKED.
  if (result.failures.empty()) return "VALIDATED";
  return std::all_of(result.failures.begin(), result.failures.end(), is_parkable) ? "PARKED" : "FAILED";
}

std::string step_and_class(const data::StepFailure& failure) {
  return failure->step + "=" + std::string(core::to_text(failure->failure_class));
}

std::string summary_text(const data::RepoPipelineResult& result) {
  const std::string status = summary_status(result);
  if (status == "VALIDATED")
    return "validated (build=" + result.build + ", test=" + result.test + ", lint=" + result.lint + ")";
  std::string parts;
  if (status == "PARKED") {
    std::set<std::string> classes;
    // The set drops repeated classes and sorts them by text, so the line does not depend on the
    // order of the failures.
    for (const auto& failure : result.failures) classes.emplace(core::to_text(failure->failure_class));
    for (const auto& failure_class : classes) parts += failure_class + ", ";
    return "NOT VALIDATED (" + parts + "not the change's fault)";
  }
  for (const auto& failure : result.failures) {
    // Parkable failures are left out of this line only; build_repo_summaries still lists them.
    // FAILED implies at least one blocking failure, so parts is not empty at the end.
    if (is_parkable(failure)) continue;
    parts += (parts.empty() ? "" : ", ") + step_and_class(failure);
  }
  return "FAILED (" + parts + ")";
}

}  // namespace

PrebuildResultAggregator::PrebuildResultAggregator(FailureClassifier classify_failure)
    : classify_failure_(std::move(classify_failure)) {}

std::vector<data::StepFailure> PrebuildResultAggregator::aggregate(
    const std::vector<data::RepoPipelineResult>& pipeline_results, data::HarnessState& harness_state) const {
  using Result = data::RepoPipelineResult;
  // Starts from an empty object so that repositories of an earlier run do not linger in a reused
  // state.
  harness_state.per_repo = core::Json::object();
  std::vector<data::StepOutcome> builds;
  std::vector<data::StepOutcome> lints;
  for (const auto& result : pipeline_results) {
    harness_state.per_repo[result.repo_name] = per_repo_entry(result);
    builds.push_back(result.build);
    lints.push_back(result.lint);
  }
  harness_state.validation_build = worst_step(builds);
  harness_state.validation_lint = worst_step(lints);
  harness_state.tests_failed = harness_state.tests_passed = harness_state.tests_total = 0;
  for (const auto& result : pipeline_results) {
    harness_state.tests_failed += result.tests_failed;
    harness_state.tests_passed += result.tests_passed;
    harness_state.tests_total += result.tests_total;
  }
  harness_state.tests_command = join_field(pipeline_results, &Result::tests_command);
  harness_state.tests_summary = join_field(pipeline_results, &Result::tests_summary);
  harness_state.ci_command = join_field(pipeline_results, &Result::ci_command);
  harness_state.ci_summary = join_field(pipeline_results, &Result::ci_summary);
  // The loop below folds into this field, so an outcome left from an earlier run would otherwise
  // take part in the comparison. A repository without a CI outcome counts as not_run there: {pass,
  // none} gives not_run, 2 against 0.
  harness_state.ci_outcome.reset();
  for (const auto& result : pipeline_results)
    harness_state.ci_outcome = worst_ci_outcome(
        harness_state.ci_outcome, core::has_text(result.ci_outcome) ? *result.ci_outcome : data::ci_outcomes::NOT_RUN);

  std::vector<data::StepFailure> failures;
  for (const auto& result : pipeline_results) failures.insert(failures.end(), result.failures.begin(), result.failures.end());
  // A lower priority value surfaces first, and the stable sort keeps pipeline order among equals.
  // Only the pointers are reordered; each result's own failures list keeps its order.
  std::stable_sort(failures.begin(), failures.end(), [](const data::StepFailure& a, const data::StepFailure& b) {
    return data::failure_priority(*a) < data::failure_priority(*b);
  });
  return failures;
}

data::StepFailure PrebuildResultAggregator::select_failure(const std::vector<data::StepFailure>& sorted_failures) const {
  data::StepFailure best_parked;
  for (const auto& failure : sorted_failures) {
    // An empty std::function would throw bad_function_call, which reclassify would catch and log
    // as an error for each failure. The new class decides at once whether this failure is returned
    // or passed over, but the list is not sorted again.
    if (classify_failure_) reclassify(*failure);
    if (!is_parkable(failure)) return failure;
    if (!best_parked) best_parked = failure;
  }
  return best_parked;
}

void PrebuildResultAggregator::reclassify(data::StepFailureContext& failure) const {
  try {
    const FailureClassAnswer answer = classify_failure_(failure);
    // The assignment comes last, after both the classifier call and the text conversion, so an
    // exception from either leaves the old class in place.
    failure.failure_class = std::holds_alternative<data::FailureClass>(answer)
                                ? std::get<data::FailureClass>(answer)
                                : data::failure_class_from_text(std::get<std::string>(answer));
  } catch (const std::exception&) {
    result_aggregator_logger().exception("PrebuildValidationHarness: failed to classify {} {}",
                                         core::py_repr(failure.repo_name), failure.step);
  }
}

std::vector<data::RepoRunSummary> PrebuildResultAggregator::build_repo_summaries(
    const std::vector<data::RepoPipelineResult>& pipeline_results, const ToolchainMap& toolchains) const {
  std::vector<data::RepoRunSummary> summaries;
  for (const data::RepoPipelineResult* result : sorted_by_name(pipeline_results)) {
    data::RepoRunSummary summary{.repo_name = result->repo_name,
                                 .build = result->build,
                                 .test = result->test,
                                 .lint = result->lint};
    // A repository without a toolchain entry still gets a summary; its three commands just stay
    // unset.
    if (const RepoToolchain* toolchain = find_toolchain(toolchains, result->repo_name)) {
      summary.build_cmd = toolchain->build;
      summary.test_cmd = toolchain->test;
      summary.lint_cmd = toolchain->lint;
    }
    for (const auto& failure : result->failures) summary.failures.push_back(step_and_class(failure));
    // Judged from the classes the records hold at this moment, as are the step and class texts
    // above.
    summary.status = summary_status(*result);
    summary.failure_details = result->failures;
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

void PrebuildResultAggregator::log_repo_summary(const std::vector<data::RepoPipelineResult>& pipeline_results) const {
  for (const data::RepoPipelineResult* result : sorted_by_name(pipeline_results))
    result_aggregator_logger().debug_ui(data::HARNESS_STEP_MARKER,
                                        "SUMMARY repo=" + result->repo_name + ": " + summary_text(*result));
}

}  // namespace rirorer::workflow::node_action
