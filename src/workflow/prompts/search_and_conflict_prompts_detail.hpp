#pragma once
// Private to the search and conflict prompts (tests may include it).
#include <string>

namespace rirorer::workflow::prompts::detail {

// Header, separator and one row per conflict rule, in the rules' order.
std::string _build_conflict_reporting_table();

}  // namespace rirorer::workflow::prompts::detail
