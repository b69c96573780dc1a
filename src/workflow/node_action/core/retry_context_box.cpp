/*
 * Writes the block as separate log calls, with the pairs in the order given; an empty list leaves
 * just the title and the closing rule.
 */
#include "workflow/node_action/core/retry_context_box.hpp"

namespace rirorer::workflow::node_action::detail {

void log_retry_context(logging::Logger& logger, std::string_view title, const std::vector<RetryContextLine>& lines) {
  logger.debug_ui("════════ {} — retry context ══════════", title);
  for (const auto& [label, value] : lines) logger.debug_ui("  ▸ {}{}", label, value);
  logger.debug_ui("════════════════════════════════════════════════");
}

}  // namespace rirorer::workflow::node_action::detail
