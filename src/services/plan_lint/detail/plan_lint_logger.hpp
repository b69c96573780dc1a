#pragma once
// The one logger of the plan-lint checks.
#include "support/logging/logging.hpp"

namespace rirorer::services::plan_lint::detail {

inline logging::Logger& plan_lint_logger() { return logging::get_logger("rirorer.services.plan_lint.plan_lint_checks"); }

}  // namespace rirorer::services::plan_lint::detail
