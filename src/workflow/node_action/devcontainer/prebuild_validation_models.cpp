#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"

namespace rirorer::data {

std::optional<std::string> unrunnable_reason(FailureClass failure_class) {
  for (const auto& [member, reason] : UNRUNNABLE_REASON)
    if (member == failure_class) return reason;
  return std::nullopt;
}

int step_index(std::string_view step) {
  if (step == validation_steps::BUILD) return 0;
  if (step == validation_steps::TEST) return 1;
  if (step == validation_steps::LINT) return 2;
  return 99;
}

namespace {

int failure_class_rank(FailureClass failure_class) {
  switch (failure_class) {
    case FailureClass::CODE_ERROR: return 0;
    case FailureClass::TIMEOUT: return 1;
    case FailureClass::RECIPE_ERROR: return 2;
    case FailureClass::ENV_BLOCKED:
    case FailureClass::PREEXISTING: return 3;
  }
  return 99;
}

}  // namespace

// Every blocking failure before every parkable one; then by step, then by
// class (ENV_BLOCKED and PREEXISTING tie, so a stable sort keeps their order).
std::tuple<int, int, int> failure_priority(const StepFailureContext& failure) {
  return {PARKABLE_FAILURE_CLASSES.contains(failure.failure_class) ? 1 : 0, step_index(failure.step),
          failure_class_rank(failure.failure_class)};
}

}  // namespace rirorer::data
