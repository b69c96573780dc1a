// The pre-build validation node's classification turn and fix routing.
#include <string>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/regex/regex.hpp"
#include "workflow/node_action/devcontainer/detail/prebuild_validation_node_detail.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

namespace rirorer::workflow::node_action::detail {
namespace {

// The exit status of a command killed at its time budget.
constexpr int TIMED_OUT_EXIT_CODE = 124;

// The pattern is built on the first call and reused afterwards. It ignores case, but its group
// takes only letters and underscores, so a class written with a hyphen is cut at the hyphen.
const regex::Regex& classification_marker() {
  static const regex::Regex marker(R"(FAILURE_CLASSIFICATION:\s*([a-z_]+))", {.case_insensitive = true});
  return marker;
}

}  // namespace

std::string _step_marker(std::string_view text) {
  return "Node Action: ---PRE-BUILD VALIDATION: " + std::string(text) + "---";
}

// Tells _classify_failure when it can do without an agent turn. Either condition is enough, so
// exit status 124 counts as certain whatever class the failure carries.
bool _is_certain_failure_class(const data::StepFailureContext& failure) {
  return failure.exit_code == TIMED_OUT_EXIT_CODE || failure.failure_class == data::FailureClass::ENV_BLOCKED;
}

// Walks the markers from last to first, so a final verdict wins over classes the reply named
// earlier. A marker with an unknown word is passed over: "FAILURE_CLASSIFICATION: TIMEOUT"
// followed by "FAILURE_CLASSIFICATION: maybe" gives the timeout class. The word is lowered before
// parsing because the pattern also accepts capitals.
std::optional<data::FailureClass> _parse_failure_classification(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const std::vector<regex::Match> matches = classification_marker().find_all(text);
  for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
    if (const auto verdict = core::try_from_text<data::FailureClass>(core::py_lower(match->group(1)))) return verdict;
  }
  return std::nullopt;
}

// A fix for an ordinary failure may change code that was already tested, so a failed lint goes
// back to test, while build and test restart at themselves. A recipe_error or timeout keeps the
// failed step, even when it is lint.
data::ValidationStep _rerun_anchor_for_fix(data::FailureClass failure_class, const data::ValidationStep& failed_step) {
  if (failure_class == data::FailureClass::RECIPE_ERROR || failure_class == data::FailureClass::TIMEOUT) {
    return failed_step;
  }
  if (data::step_index(failed_step) <= data::step_index(data::validation_steps::TEST)) return failed_step;
  return data::validation_steps::TEST;
}

// A step outside these three throws a KeyError carrying its quoted text, so a new validation step
// needs a branch here.
data::Prompt _fix_prompt_for_step(const std::string& workdir, const data::ValidationStep& step,
                                  const data::StepFailureContext& failure) {
  if (step == data::validation_steps::BUILD) return prompts::build_pre_build_validation_build_fix_prompt(workdir, failure);
  if (step == data::validation_steps::TEST) return prompts::build_pre_build_validation_test_fix_prompt(workdir, failure);
  if (step == data::validation_steps::LINT) return prompts::build_pre_build_validation_lint_fix_prompt(workdir, failure);
  throw core::KeyError(core::py_repr(step));
}

data::FailureClass _classify_failure(const AgentTurn& execute_agent, const std::string& workdir,
                                     const data::StepFailureContext& failure) {
  // The class comes back exactly as it was given: exit status 124 skips the turn but does not
  // change the class to timeout.
  if (_is_certain_failure_class(failure)) return failure.failure_class;
  const std::string label = core::py_upper(failure.step);
  const std::string provisional(core::to_text(failure.failure_class));
  logging::Logger& log = prebuild_validation_node_logger();
  log.debug_ui("{}", _step_marker(label + " CLASSIFY"));
  const data::Prompt prompt = prompts::build_pre_build_validation_classify_failure_prompt(workdir, failure);
  const RirorerAgentResult result = execute_agent(prompt, state::RirorerAgentModifyFileStrategy::DO_NOT_MODIFY);
  const std::optional<data::FailureClass> verdict =
      _parse_failure_classification(result.ai_result_changes.ai_response);
  // A reply without a usable marker is not an error. The provisional class stands, and the
  // operator sees a warning.
  if (!verdict) {
    log.warn_ui("{}", _step_marker(label + " CLASSIFY inconclusive \u2014 keeping provisional class '" + provisional +
                                   "'"));
    return failure.failure_class;
  }
  const std::string decided(core::to_text(*verdict));
  if (*verdict == failure.failure_class) {
    log.debug_ui("{}", _step_marker(label + " CLASSIFY confirmed '" + decided + "'"));
  } else {
    log.debug_ui("{}", _step_marker(label + " RECLASSIFIED " + provisional + " -> " + decided +
                                    " (repo=" + failure.repo_name + ")"));
  }
  return *verdict;
}

}  // namespace rirorer::workflow::node_action::detail
