#pragma once
// The outcome of one plan-lint check or of a whole lint, and the constants
// the plan-validation step shares with it.
//
//   violations       one entry per broken rule, plain JSON in insertion
//                    order (it goes into the progress log as it stands)
//   summary_parts    readable sentences, in the order the checks ran
//   flat_violations  one line per finding, in the order the checks ran
//
// Clean exactly when `violations` is empty; the two lists play no part.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/core/json_value.hpp"

namespace rirorer::services::plan_lint {

// The phase of the progress entries that record a failed lint.
inline constexpr std::string_view PLAN_LINT_PHASE = "plan_lint";

// The side-effect texts that end a runtime path: every value but "none".
extern const std::set<std::string> TERMINAL_SIDE_EFFECTS;

struct LintResult {
  core::Json violations = core::Json::object();
  std::vector<std::string> summary_parts;
  std::vector<std::string> flat_violations;

  bool is_clean() const { return violations.empty(); }
  // Takes over every violation of `other` (its value wins under a shared
  // key) and appends its sentences and lines after this result's own.
  void merge(const LintResult& other);
};

}  // namespace rirorer::services::plan_lint
