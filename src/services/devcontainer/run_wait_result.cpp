/*
 * Maps the result of a wait to its JSON keys, through one table of member pointers.
 */
#include "services/devcontainer/run_wait_result.hpp"

#include "support/core/json_map.hpp"

namespace rirorer::services::devcontainer {

const core::JsonFields<RunWaitResult>& RunWaitResult::json_fields() {
  // Built at the first call and shared afterwards, so the returned reference stays valid. The
  // order of the calls is the order of the keys, and an empty exit_code leaves its key out instead
  // of writing null.
  static const auto fields = core::JsonFields<RunWaitResult>("RunWaitResult")
                                 .field("status", &RunWaitResult::status)
                                 .field("handle_id", &RunWaitResult::handle_id)
                                 .field("output_file", &RunWaitResult::output_file)
                                 .field("output_tail", &RunWaitResult::output_tail)
                                 .field("total_lines", &RunWaitResult::total_lines)
                                 .field("output_truncated", &RunWaitResult::output_truncated)
                                 .field("exit_code", &RunWaitResult::exit_code, {.omit_if_null = true});
  return fields;
}

}  // namespace rirorer::services::devcontainer
