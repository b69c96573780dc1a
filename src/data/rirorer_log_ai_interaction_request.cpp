/*
 * Turns one AI interaction record into the JSON sent to the platform, using a field table that is
 * only ever written from. The order of the table is the order of the members.
 */
#include "data/rirorer_log_ai_interaction_request.hpp"

#include "support/core/json_map.hpp"

namespace rirorer::data {
namespace {

// Written only: the platform never sends an interaction back.
const core::JsonFields<RiroRerLogAiInteractionRequest>& log_request_fields() {
  using R = RiroRerLogAiInteractionRequest;
  // An empty optional drops its key instead of sending null. `ai_service_name` starts as AI_OFF,
  // so its key is left out only when a caller resets it.
  constexpr core::JsonFields<R>::Options when_set{.omit_if_null = true};
  static const auto table = core::JsonFields<R>()
                                .field("eventPromptCategory", &R::event_prompt_category)
                                .field("inputTokens", &R::input_tokens)
                                .field("outputTokens", &R::output_tokens)
                                .field("aiModel", &R::ai_model, when_set)
                                .field("aiServiceName", &R::ai_service_name, when_set)
                                .field("prompt", &R::prompt, when_set)
                                .field("promptId", &R::prompt_id, when_set)
                                .field("response", &R::response, when_set)
                                .field("logFilePath", &R::log_file_path, when_set);
  return table;
}

}  // namespace

core::Json RiroRerLogAiInteractionRequest::to_dict() const { return log_request_fields().write(*this); }

}  // namespace rirorer::data
