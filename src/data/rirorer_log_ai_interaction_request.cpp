#include "data/rirorer_log_ai_interaction_request.hpp"

namespace rirorer::data {

core::Json RiroRerLogAiInteractionRequest::to_dict() const {
  core::Json body = core::Json::object();
  body["eventPromptCategory"] = std::string(core::to_text(event_prompt_category));
  body["inputTokens"] = input_tokens;
  body["outputTokens"] = output_tokens;
  if (ai_model) body["aiModel"] = *ai_model;
  if (ai_service_name) body["aiServiceName"] = std::string(core::to_text(*ai_service_name));
  if (prompt) body["prompt"] = *prompt;
  if (prompt_id) body["promptId"] = *prompt_id;
  if (response) body["response"] = *response;
  if (log_file_path) body["logFilePath"] = *log_file_path;
  return body;
}

}  // namespace rirorer::data
