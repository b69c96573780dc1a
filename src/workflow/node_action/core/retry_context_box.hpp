#pragma once
// The framed block with which the start and the test-run nodes show the
// retry counts they run under, at DEBUG_UI:
//
//   ════════ <title> — retry context ══════════
//     ▸ <label><value>
//   ════════════════════════════════════════════════
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/logging/logging.hpp"

namespace rirorer::workflow::node_action::detail {

// One line of the block: its label (ending in ": ") and its value.
using RetryContextLine = std::pair<std::string_view, std::string>;

void log_retry_context(logging::Logger& logger, std::string_view title, const std::vector<RetryContextLine>& lines);

}  // namespace rirorer::workflow::node_action::detail
