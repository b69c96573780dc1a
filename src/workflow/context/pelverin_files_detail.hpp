#pragma once
// Steps of pelverin_files that its tests reach directly.
#include <cstddef>
#include <string>
#include <vector>

#include "data/test_error.hpp"
#include "support/core/json_fwd.hpp"
#include "support/logging/logging.hpp"

namespace rirorer::workflow::context {

// The module's one logger, "rirorer.workflow.context.pelverin_files".
logging::Logger& pelverin_files_logger();

// "[<category>] <first test case or unknown>: <first line of the error, trimmed>"
// for the first `max_items` errors joined by " | ", then " | (+<n> more)"
// for the rest; longer than `max_chars` code points: the first
// max_chars - 1, trailing white space removed, and "…". No errors: "".
std::string build_errors_summary(const std::vector<data::Error>& errors, std::size_t max_items = 3,
                                 std::size_t max_chars = 280);

// The progress-log line of an entry, without its line feed.
std::string progress_line(const core::Json& entry);

}  // namespace rirorer::workflow::context
