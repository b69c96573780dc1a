#pragma once
// The verdict on a pre-build validation after its runs and agent turns,
// from two sources only: the latest counted agent turn's result and the last
// "pre_build_validation" entry of the progress log (whoever wrote it). It
// reads, writes nothing, logs nothing and keeps nothing.
//
// The first rule that decides gives the result (no value: acceptable); each
// text names what it judged by:
//
// | rule | when                                                        | the text names                                     |
// |------|-------------------------------------------------------------|----------------------------------------------------|
// | 1    | the agent ended early                                       | the result's subtype (or unknown)                  |
// | 2    | no entry of the phase (no log either)                       | the missing entry of progress.json                 |
// | 3    | `failure` not empty: class env_blocked or preexisting       | no value, at once                                  |
// |      | any other class                                             | the step, repository, class, exit code (or None),  |
// |      |                                                             | the command (core::py_repr) and the first 500      |
// |      |                                                             | characters of the trimmed tail                     |
// | 4    | validation.build == "fail"                                  | the build step                                     |
// | 5    | validation.lint == "fail"                                   | the lint step                                      |
// | 6    | tests.failed a number above 0                               | the number of failures                             |
// | 7    | tests.background_outcome "FAIL" or "HANG"                   | the background outcome                             |
// | 8    | ci_tests.outcome == "fail"                                  | the CI tests                                       |
// | 9    | ci_tests.outcome not absent, null, "pass", "not_run",       | the outcome: a text as core::py_repr quotes it,    |
// |      | "env_blocked"                                               | anything else in its JSON form                     |
//
// A member of the wrong kind (a `failure` that is not an object, a `failed`
// that is not a number, a `step` that is not a text, ...) counts as absent
// for rules 3 to 8. Texts compare exactly.
#include <optional>
#include <string>

#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"
#include "workflow/rirorer_agent.hpp"

namespace rirorer::workflow::node_action {

inline constexpr const char* PHASE = data::PRE_BUILD_VALIDATION_PHASE;

std::optional<std::string> inspect_pre_build_validation_outcome(const std::string& workdir,
                                                                const RirorerAgentResult& agent_result);

}  // namespace rirorer::workflow::node_action
