#include "workflow/code_validation_strategy.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>

#include "data/rirorer_task.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/logging.hpp"

namespace rirorer::workflow {
namespace {

logging::Logger& log() {
  static logging::Logger& logger = logging::get_logger("rirorer.workflow.code_validation_strategy");
  return logger;
}

// Full Unicode upper case, as the platform's own text handling does it
// ("ß" becomes "SS"), so that only a true spelling of a member matches.
std::string to_upper(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toUpper(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace

std::optional<CodeValidationStrategy> code_validation_strategy_from_string(std::optional<std::string_view> value) {
  if (!value || value->empty()) return std::nullopt;
  return core::try_from_text<CodeValidationStrategy>(to_upper(core::py_strip(*value)));
}

CodeValidationStrategy resolve_code_validation_strategy(const data::RirorerTask& rirorer_task) {
  const std::optional<std::string>& raw = rirorer_task.codeValidationStrategy;
  if (!raw || raw->empty()) return CodeValidationStrategy::DEV_CONTAINER;
  if (std::optional<CodeValidationStrategy> strategy = code_validation_strategy_from_string(*raw)) {
    log().debug_ui("Resolved code validation strategy: {}", core::to_text(*strategy));
    return *strategy;
  }
  log().debug_ui("Unrecognized codeValidationStrategy '{}', defaulting to DEV_CONTAINER", *raw);
  return CodeValidationStrategy::DEV_CONTAINER;
}

}  // namespace rirorer::workflow
