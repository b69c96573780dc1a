#include "workflow/builder/create_pull_request/pull_request_logger.hpp"

namespace rirorer::workflow::builder::detail {

// Named after the graph's builder, whose lines these were first.
logging::Logger& pull_request_logger() {
  static logging::Logger& log =
      logging::get_logger("rirorer.workflow.builder.create_pull_request.create_pull_request_workflow_builder");
  return log;
}

}  // namespace rirorer::workflow::builder::detail
