/*
 * Holds the one logger shared by every instantiation of the node wrapper template, looked up on
 * first use.
 */
#include "workflow/middleware/with_error_detection.hpp"

#include "utils/log_utils.hpp"

namespace rirorer::workflow::middleware::detail {

logging::Logger& error_detection_logger() {
  static logging::Logger& log = logging::get_logger("rirorer.workflow.middleware.with_error_detection");
  return log;
}

}  // namespace rirorer::workflow::middleware::detail
