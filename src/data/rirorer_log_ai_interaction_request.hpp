#pragma once
// One query the coding agent answered, as reported to the platform's audit
// log of AI interactions. Only travels outwards.
#include <cstdint>
#include <optional>
#include <string>

#include "data/ai_service_name.hpp"
#include "data/prompt_category.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::data {

struct RiroRerLogAiInteractionRequest {
  PromptCategory event_prompt_category;  // required
  std::optional<AiServiceName> ai_service_name = AiServiceName::AI_OFF;
  std::optional<std::string> ai_model;
  std::optional<std::string> prompt;
  std::optional<std::string> prompt_id;  // e.g. "DEBUG_AND_PLAN_PROMPT"
  std::optional<std::string> response;
  std::optional<std::string> log_file_path;
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;

  // "eventPromptCategory", "inputTokens", "outputTokens" always; then
  // "aiModel", "aiServiceName", "prompt", "promptId", "response",
  // "logFilePath", each only when set (an empty text is sent). Enumerations
  // as their text values.
  core::Json to_dict() const;
  bool operator==(const RiroRerLogAiInteractionRequest&) const = default;
};

}  // namespace rirorer::data
