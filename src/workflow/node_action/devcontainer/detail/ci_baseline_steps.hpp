#pragma once
// The verdict steps of the CI baseline verifier, apart for their tests.
//
// | call                  | gives                                                       |
// |-----------------------|-------------------------------------------------------------|
// | classify_baseline_run | env_blocked when the re-run failed (a non-zero exit; without |
// |                       | one, failing tests in its log); else by the failing log     |
// | heuristic_only        | env_blocked only for a start-up blocker without failing     |
// |                       | tests                                                       |
// | read_baseline_log     | the whole output file; the tail when none is named or it is |
// |                       | missing; the tail after a DEBUG_UI line when it is unreadable|
#include <optional>
#include <string>

#include "services/devcontainer/helpers/exec_result.hpp"
#include "workflow/node_action/devcontainer/ci_baseline_verifier.hpp"

namespace rirorer::workflow::node_action::detail {

BaselineVerificationResult classify_baseline_run(std::optional<int> exit_code, const std::string& baseline_log,
                                                 const std::string& original_log);
BaselineVerificationResult heuristic_only(const std::string& failing_log);
std::string read_baseline_log(const services::devcontainer::ExecResult& run_result);

}  // namespace rirorer::workflow::node_action::detail
