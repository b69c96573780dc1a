#pragma once
// Private to the validation outcome check (tests may include it).
#include <string>

#include "support/core/json_fwd.hpp"

namespace rirorer::workflow::node_action::detail {

// The one-line description of a progress entry's `failure` member (an
// object): "Pre-build validation <step> failed for repo <repo>
// (failure_class=<class>, exit_code=<n>, command=<quoted>)", then ": " and
// the first 500 characters of the trimmed output tail when there is one.
// Absent, null, empty or wrong-kind members read "unknown" ("(unknown
// command)" for the command, None for the exit code, nothing for the tail).
std::string _format_harness_failure(const core::Json& failure);

}  // namespace rirorer::workflow::node_action::detail
