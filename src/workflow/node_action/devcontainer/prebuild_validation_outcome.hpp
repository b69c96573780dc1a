#pragma once
// The verdict on a pre-build validation after its runs and agent turns,
// from two sources only: the latest counted agent turn's result and the last
// "pre_build_validation" entry of the progress log (whoever wrote it). It
// reads, writes nothing, logs nothing and keeps nothing.
//
// The first rule that decides gives the result (no value: acceptable):
//
// | rule | when                                                        | result                                                         |
// |------|-------------------------------------------------------------|----------------------------------------------------------------|
// | 1    | the agent ended early                                       | "Agent terminated early (subtype=<subtype or unknown>) before  |
// |      |                                                             | completing pre-build validation"                               |
// | 2    | no entry of the phase (no log either)                       | "Missing pre_build_validation entry in progress.json (STEP 6   |
// |      |                                                             | was not recorded)"                                             |
// | 3    | `failure` not empty: class env_blocked or preexisting       | no value, at once                                              |
// |      | any other class                                             | "Pre-build validation <step> failed for repo <repo>            |
// |      |                                                             | (failure_class=<c>, exit_code=<n or None>, command=<quoted>)"  |
// |      |                                                             | and ": " with the first 500 characters of the trimmed tail     |
// | 4    | validation.build == "fail"                                  | "Build step failed (validation.build=fail)"                    |
// | 5    | validation.lint == "fail"                                   | "Lint step failed (validation.lint=fail)"                      |
// | 6    | tests.failed a number above 0                               | "Project tests failed (<n> failure(s))"                        |
// | 7    | tests.background_outcome "FAIL" or "HANG"                   | "Background test run ended with background_outcome=<value>"    |
// | 8    | ci_tests.outcome == "fail"                                  | "CI tests failed (ci_tests.outcome=fail)"                      |
// | 9    | ci_tests.outcome not absent, null, "pass", "not_run",       | "Invalid or failing ci_tests.outcome=" and the outcome: a text |
// |      | "env_blocked"                                               | quoted, anything else in its JSON form                         |
//
// A member of the wrong kind (a `failure` that is not an object, a `failed`
// that is not a number, a `step` that is not a text, ...) counts as absent
// for rules 3 to 8. Texts compare exactly. "Quoted" is Python's repr of a
// text (core::py_repr).
#include <optional>
#include <string>

#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"
#include "workflow/rirorer_agent.hpp"

namespace rirorer::workflow::node_action {

inline constexpr const char* PHASE = data::PRE_BUILD_VALIDATION_PHASE;

std::optional<std::string> inspect_pre_build_validation_outcome(const std::string& workdir,
                                                                const RirorerAgentResult& agent_result);

}  // namespace rirorer::workflow::node_action
