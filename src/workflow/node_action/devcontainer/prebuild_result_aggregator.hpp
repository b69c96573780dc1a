#pragma once
// Turns the pipeline results of one harness run into the run-wide view: the
// run's HarnessState, every failure in surfacing order, the one failure the
// run surfaces, and one verdict per repository.
//
// aggregate(results, state) overwrites the aggregated fields of the state:
//
// | field                      | value                                                         |
// |----------------------------|---------------------------------------------------------------|
// | per_repo                   | name -> {build, test, lint, ci_outcome, cached_steps}; a later |
// |                            | result of the same name replaces the entry                    |
// | validation_build / _lint   | "fail" if any fails, else "pass" if any passes, else "skipped" |
// | tests_failed/passed/total  | sums                                                          |
// | tests_command, tests_      | the distinct non-empty texts in order joined by " | ", or none |
// |   summary, ci_command,     |                                                               |
// |   ci_summary               |                                                               |
// | ci_outcome                 | the worst by rank: fail 3, not_run 2 (also none or ""),       |
// |                            | env_blocked 1, pass 0; the first among equals; none without   |
// |                            | results                                                       |
//
// and returns every result's failures, joined in order and stably sorted by
// data::failure_priority. The records are the pipeline results' own.
//
// select_failure walks that list: the classifier (when set) rewrites each
// failure's class in place before it is judged; the first failure that is
// not parkable is returned at once (later ones are never classified), else
// the first of the list, else null. A classifier that raises a
// std::exception, or answers a text that names no class, leaves the class
// as it was and logs the repository, the step and the error at ERROR;
// anything else it raises (the worker's ExitRequest) passes.
//
// The verdicts, in ascending order of repository name:
//
// | failures of the repository | summary status | summary line of R (step marker, DEBUG_UI) names     |
// |----------------------------|----------------|-----------------------------------------------------|
// | none                       | VALIDATED      | each step's outcome                                 |
// | all parkable               | PARKED         | not validated: the distinct classes, sorted, and    |
// |                            |                | that they are not the change's fault                |
// | any other                  | FAILED         | failed: each blocking failure's step and class      |
//
// A summary's failure_details are the result's failure records themselves.
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"
#include "workflow/node_action/devcontainer/toolchain_parser.hpp"

namespace rirorer::data {
struct HarnessState;  // data/harness_state.hpp
}  // namespace rirorer::data

namespace rirorer::workflow::node_action {

// A classifier's answer: a class, or the exact text of one.
using FailureClassAnswer = std::variant<data::FailureClass, std::string>;
using FailureClassifier = std::function<FailureClassAnswer(const data::StepFailureContext&)>;

class PrebuildResultAggregator {
 public:
  explicit PrebuildResultAggregator(FailureClassifier classify_failure = {});

  std::vector<data::StepFailure> aggregate(const std::vector<data::RepoPipelineResult>& pipeline_results,
                                           data::HarnessState& harness_state) const;
  data::StepFailure select_failure(const std::vector<data::StepFailure>& sorted_failures) const;

  std::vector<data::RepoRunSummary> build_repo_summaries(const std::vector<data::RepoPipelineResult>& pipeline_results,
                                                         const ToolchainMap& toolchains) const;
  void log_repo_summary(const std::vector<data::RepoPipelineResult>& pipeline_results) const;

 private:
  // Rewrites the failure's class with the classifier's answer; a failed
  // classification is logged and leaves it.
  void reclassify(data::StepFailureContext& failure) const;

  FailureClassifier classify_failure_;
};

}  // namespace rirorer::workflow::node_action
