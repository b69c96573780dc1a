#pragma once
// Private to the review-comment prompts (tests may include it).
#include <string>
#include <vector>

#include "support/core/json_fwd.hpp"

namespace rirorer::workflow::prompts::detail {

// "| file | applied_in_phase @ ts | revert_reason |" with its rows, or a
// one-line note when there are no records.
std::string _render_drift_table_for_reconciliation(const std::vector<core::Json>& drift_records);

}  // namespace rirorer::workflow::prompts::detail
