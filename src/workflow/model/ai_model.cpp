/*
 * Ties a catalogue model to a live chat model and an optional log file, and picks the catalogue
 * model for a task. resolve_ai_model chooses the entry and constructs the wrapper, whose
 * constructor names the log file and then has build_base_chat_model make the client. After that,
 * calls are handed straight to the chat model, and only invoke_and_get_content alters the answer.
 */
#include "workflow/model/ai_model.hpp"

#include <algorithm>
#include <utility>

#include "support/chat/chat_model.hpp"
#include "support/core/clock.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/logging.hpp"
#include "utils/paths.hpp"
#include "workflow/model/base_chat_model_builder.hpp"
#include "workflow/path_manager.hpp"

namespace rirorer::workflow::model {
namespace {

constexpr const char* CHAT_LOG_PREFIX = "ai_chat_model_log";

std::optional<std::string> chat_log_file(const PathManager* path_manager, const core::Clock& clock) {
  if (!path_manager) return std::nullopt;
  return utils::create_log_file(path_manager->get_ai_log_path(), CHAT_LOG_PREFIX, clock);
}

// Expects a key already in upper case, since the comparison is exact; "opus" would find nothing.
std::optional<LLModel> review_model(std::string_view key) {
  const auto entry = std::find_if(REVIEW_MODEL_MAP.begin(), REVIEW_MODEL_MAP.end(),
                                  [&](const auto& item) { return item.first == key; });
  if (entry == REVIEW_MODEL_MAP.end()) return std::nullopt;
  return entry->second;
}

}  // namespace

AIModel::AIModel(std::shared_ptr<http::HttpClient> http_client, const LLModel& llm_model,
                 const PathManager* path_manager)
    : AIModel(std::move(http_client), llm_model, path_manager, core::system_clock()) {}

// Members are initialised in the order the class declares them. The chat model is built from
// llm_model_ and log_file_, so llm_ must stay declared last.
AIModel::AIModel(std::shared_ptr<http::HttpClient> http_client, const LLModel& llm_model,
                 const PathManager* path_manager, const core::Clock& clock)
    : llm_model_(llm_model),
      log_file_(chat_log_file(path_manager, clock)),
      llm_(build_base_chat_model(std::move(http_client), llm_model_, log_file_)) {}

// Defined here because the header only forward-declares ChatModel, and destroying the unique_ptr
// needs the complete type.
AIModel::~AIModel() = default;

chat::StructuredOutput AIModel::with_structured_output(const core::Json& schema) const {
  return llm_->with_structured_output(schema);
}

chat::Message AIModel::invoke(const std::vector<chat::Message>& messages) const { return llm_->invoke(messages); }

std::string AIModel::invoke_and_get_content(const std::vector<chat::Message>& messages) const {
  return core::py_strip(invoke(messages).content);
}

std::shared_ptr<AIModel> resolve_ai_model(std::shared_ptr<http::HttpClient> http_client,
                                          AgentWorkFlowStrategy agent_strategy, const PathManager* path_manager,
                                          const std::optional<std::string>& model_type) {
  if (agent_strategy != AgentWorkFlowStrategy::USING_CLAUDE_CODE && agent_strategy != AgentWorkFlowStrategy::MOCK)
    return std::make_shared<AIModel>(std::move(http_client), LLModel::GPT_4o_20240806, path_manager);
  auto& log = logging::root_logger();
  if (model_type && !model_type->empty()) {
    // "sonnet" becomes "SONNET" and is found; "sonnet " keeps its space, misses the map and falls
    // through to the default below.
    const std::string key = core::py_upper(*model_type);
    if (const std::optional<LLModel> model = review_model(key)) {
      log.debug("Using {} model for agent workflow.", key);
      return std::make_shared<AIModel>(std::move(http_client), *model, path_manager);
    }
  }
  // An unknown model type ends here with the same log line as an absent one, and no error.
  log.debug("Using Claude Code model for agent workflow.");
  return std::make_shared<AIModel>(std::move(http_client), LLModel::CLAUDE_OPUS_4_8, path_manager);
}

}  // namespace rirorer::workflow::model
