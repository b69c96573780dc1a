/*
 * Derives the terminal side-effect texts from the schema's values and folds one lint result into
 * another.
 */
#include "services/plan_lint/lint_result.hpp"

#include "services/claudecode/structured_output_schemas.hpp"

namespace rirorer::services::plan_lint {

// Filled during static initialisation, so initialisers in other source files must not rely on it.
const std::set<std::string> TERMINAL_SIDE_EFFECTS = [] {
  std::set<std::string> texts;
  for (auto value : claudecode::TERMINAL_SIDE_EFFECT_VALUES) texts.emplace(core::to_text(value));
  return texts;
}();

void LintResult::merge(const LintResult& other) {
  for (const auto& [key, value] : other.violations.items()) violations[key] = value;
  summary_parts.insert(summary_parts.end(), other.summary_parts.begin(), other.summary_parts.end());
  flat_violations.insert(flat_violations.end(), other.flat_violations.begin(), other.flat_violations.end());
}

}  // namespace rirorer::services::plan_lint
