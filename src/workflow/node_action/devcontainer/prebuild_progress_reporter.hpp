#pragma once
// Appends one entry of phase "pre_build_validation" to the progress log of
// the agent work folder (<workdir>/.pelverin/progress.json) for each harness
// run: the aggregated outcome of the run, each repository's outcome and
// container status, and the failure the run surfaced. The validation outcome
// check and the toolchain resolver read the last entry of the phase.
//
// | member              | value                                                                |
// |---------------------|----------------------------------------------------------------------|
// | phase               | "pre_build_validation"                                               |
// | harness_run_id      | as given                                                             |
// | ts                  | UTC now, "2026-03-01T09:05:03.120500+00:00"; no fraction when zero   |
// | discovery           | the state's map; {} for null or empty                                |
// | validation          | {build, lint}                                                        |
// | tests               | {command, total, passed, failed, skipped: 0, background_outcome:     |
// |                     | null, summary}                                                       |
// | ci_tests            | {command, outcome ("not_run" for null or ""), summary}               |
// | per_repo            | the state's map                                                      |
// | devcontainer_status | the state's map                                                      |
// | issues_fixed        | []                                                                   |
// | failure             | only with a failure: its eight fields, the class as its text         |
// | remaining_issues    | only when the state's list is not empty                              |
//
// The work folder's writer sorts the keys at every level. Nothing is caught:
// a folder or log that cannot be written raises to the caller.
#include <string>

#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"
#include "support/core/clock.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::data {
struct HarnessState;  // data/harness_state.hpp
}  // namespace rirorer::data

namespace rirorer::workflow::node_action {

class PrebuildProgressReporter {
 public:
  // `clock` must outlive the reporter.
  explicit PrebuildProgressReporter(std::string workdir, const core::Clock& clock = core::system_clock());

  void write(const std::string& harness_run_id, const data::HarnessState& state,
             const data::StepFailure& failure = nullptr) const;

 private:
  core::Json build_entry(const std::string& harness_run_id, const data::HarnessState& state,
                         const data::StepFailure& failure) const;

  std::string workdir_;
  const core::Clock& clock_;
};

}  // namespace rirorer::workflow::node_action
