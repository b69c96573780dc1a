#pragma once
// Private to the validation outcome check (tests may include it).
#include <string>

#include "support/core/json_fwd.hpp"

namespace rirorer::workflow::node_action::detail {

// The one-line description of a progress entry's `failure` member (an
// object), naming its step, repository, class, exit code and command
// (core::py_repr), then the first 500 characters of the trimmed output tail
// when there is one. Absent, null, empty or wrong-kind members read as
// unknown (None for the exit code, nothing for the tail).
std::string _format_harness_failure(const core::Json& failure);

}  // namespace rirorer::workflow::node_action::detail
