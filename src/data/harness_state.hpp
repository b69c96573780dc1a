#pragma once
// The aggregate of one pre-build validation harness run over all validated
// repositories, apart from the other records for its JSON members: headers
// that pass it by reference forward-declare it, and only the code that
// fills or reads it includes this header.
#include <optional>
#include <string>

#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"
#include "support/core/json_value.hpp"

namespace rirorer::data {

struct HarnessState {
  StepOutcome validation_build = step_outcomes::SKIPPED;
  StepOutcome validation_lint = step_outcomes::SKIPPED;
  int tests_failed = 0;
  int tests_passed = 0;
  int tests_total = 0;
  std::optional<std::string> tests_command;
  std::optional<std::string> tests_summary;
  std::optional<std::string> ci_outcome = ci_outcomes::NOT_RUN;
  std::optional<std::string> ci_command;
  std::optional<std::string> ci_summary;
  core::Json discovery = core::Json::object();         // free-form
  core::Json remaining_issues = core::Json::array();   // free-form
  core::Json per_repo = core::Json::object();          // name -> {build, test, lint, ci_outcome, cached_steps}
  core::Json devcontainer_status = core::Json::object();  // name -> the manager's status of it
  bool operator==(const HarnessState&) const = default;
};

}  // namespace rirorer::data
