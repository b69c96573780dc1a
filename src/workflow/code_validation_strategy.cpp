/*
 * Turns the task's free-form strategy text into an enum member in two layers: a quiet parser that
 * answers with no value for text it can't match, and a resolver on top that supplies the default
 * and does the logging.
 */
#include "workflow/code_validation_strategy.hpp"

#include <string>

#include "data/rirorer_task.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"

namespace rirorer::workflow {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.code_validation_strategy"> code_validation_strategy_logger{};

}  // namespace

std::optional<CodeValidationStrategy> code_validation_strategy_from_string(std::optional<std::string_view> value) {
  if (!value || value->empty()) return std::nullopt;
  // The enum table holds upper-case texts, so " static_analysis\n" has to become "STATIC_ANALYSIS"
  // before the lookup.
  return core::try_from_text<CodeValidationStrategy>(core::py_upper(core::py_strip(*value)));
}

CodeValidationStrategy resolve_code_validation_strategy(const data::RirorerTask& rirorer_task) {
  const std::optional<std::string>& raw = rirorer_task.codeValidationStrategy;
  // Tested here because the parser gives no value for empty and unknown text alike, and only
  // unknown text should reach the log line at the end.
  if (!raw || raw->empty()) return CodeValidationStrategy::DEV_CONTAINER;
  if (std::optional<CodeValidationStrategy> strategy = code_validation_strategy_from_string(*raw)) {
    code_validation_strategy_logger().debug_ui("Resolved code validation strategy: {}", core::to_text(*strategy));
    return *strategy;
  }
  code_validation_strategy_logger().debug_ui("Unrecognized codeValidationStrategy '{}', defaulting to DEV_CONTAINER",
                                             *raw);
  return CodeValidationStrategy::DEV_CONTAINER;
}

}  // namespace rirorer::workflow
