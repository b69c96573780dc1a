#include "services/devcontainer/helpers/exec_result.hpp"

#include "support/core/json_map.hpp"

namespace rirorer::services::devcontainer {

const core::JsonFields<ExecResult>& ExecResult::json_fields() {
  static const auto fields = core::JsonFields<ExecResult>("ExecResult")
                                 .field("exit_code", &ExecResult::exit_code)
                                 .field("repo", &ExecResult::repo)
                                 .field("output_file", &ExecResult::output_file)
                                 .field("output_tail", &ExecResult::output_tail)
                                 .field("total_lines", &ExecResult::total_lines)
                                 .field("output_truncated", &ExecResult::output_truncated)
                                 .field("failure_reason", &ExecResult::failure_reason, {.omit_if_null = true});
  return fields;
}

}  // namespace rirorer::services::devcontainer
