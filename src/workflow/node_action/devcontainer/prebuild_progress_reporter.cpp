/*
 * Turns the state of one harness run into a JSON entry and appends it to the progress log. The
 * entry is built afresh from the state and the clock on each write, and the reporter remembers
 * nothing of earlier ones, so two writes with the same run id add two entries.
 */
#include "workflow/node_action/devcontainer/prebuild_progress_reporter.hpp"

#include <utility>

#include "data/harness_state.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/node_action/devcontainer/toolchain_resolver.hpp"

namespace rirorer::workflow::node_action {

namespace {

using core::Json;

// An absent text is written as null, so its key is there either way; an empty text stays "".
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

bool is_empty_value(const Json& value) { return value.is_null() || value.empty(); }

Json failure_member(const data::StepFailureContext& failure) {
  Json member = Json::object();
  member["step"] = failure.step;
  member["repo_name"] = failure.repo_name;
  member["command"] = failure.command;
  member["exit_code"] = failure.exit_code;
  member["failure_class"] = std::string(core::to_text(failure.failure_class));
  member["output_tail"] = failure.output_tail;
  member["output_file"] = failure.output_file;
  member["output_file_missing"] = failure.output_file_missing;
  return member;
}

}  // namespace

PrebuildProgressReporter::PrebuildProgressReporter(std::string workdir, const core::Clock& clock)
    : workdir_(std::move(workdir)), clock_(clock) {}

Json PrebuildProgressReporter::build_entry(const std::string& harness_run_id, const data::HarnessState& state,
                                           const data::StepFailure& failure) const {
  Json entry = Json::object();
  entry["phase"] = PREBUILD_VALIDATION_PHASE;
  entry["harness_run_id"] = harness_run_id;
  entry["ts"] = core::utc_now_iso(clock_);
  // Readers get an object even when the state holds null or an empty list here.
  entry["discovery"] = is_empty_value(state.discovery) ? Json::object() : state.discovery;
  entry["validation"] = {{"build", state.validation_build}, {"lint", state.validation_lint}};
  Json tests = Json::object();
  tests["command"] = optional_text(state.tests_command);
  tests["total"] = state.tests_total;
  tests["passed"] = state.tests_passed;
  tests["failed"] = state.tests_failed;
  // Fixed values, not taken from the state: neither skipped tests nor a background outcome is
  // counted here.
  tests["skipped"] = 0;
  tests["background_outcome"] = nullptr;
  tests["summary"] = optional_text(state.tests_summary);
  entry["tests"] = std::move(tests);
  Json ci_tests = Json::object();
  ci_tests["command"] = optional_text(state.ci_command);
  // Unlike the command and summary beside it, the outcome is never null or empty.
  ci_tests["outcome"] = core::has_text(state.ci_outcome) ? *state.ci_outcome : data::ci_outcomes::NOT_RUN;
  ci_tests["summary"] = optional_text(state.ci_summary);
  entry["ci_tests"] = std::move(ci_tests);
  entry["per_repo"] = state.per_repo;
  entry["devcontainer_status"] = state.devcontainer_status;
  entry["issues_fixed"] = Json::array();
  // A null failure leaves the key out altogether, so its presence alone tells that the run
  // surfaced one.
  if (failure) entry["failure"] = failure_member(*failure);
  if (!is_empty_value(state.remaining_issues)) entry["remaining_issues"] = state.remaining_issues;
  return entry;
}

void PrebuildProgressReporter::write(const std::string& harness_run_id, const data::HarnessState& state,
                                     const data::StepFailure& failure) const {
  // The folder comes first: if it cannot be made, the error leaves before an entry is built.
  const auto pelverin_dir = context::ensure_pelverin_dir(workdir_);
  context::append_progress_entry(pelverin_dir, build_entry(harness_run_id, state, failure));
}

}  // namespace rirorer::workflow::node_action
