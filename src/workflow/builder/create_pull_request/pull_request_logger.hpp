#pragma once
// The one logger of the pull-request graph's builder and nodes.
#include "support/logging/logging.hpp"

namespace rirorer::workflow::builder::detail {

logging::Logger& pull_request_logger();

}  // namespace rirorer::workflow::builder::detail
