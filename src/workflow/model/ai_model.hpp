#pragma once
// One chat model of a task, with the catalogue model it was built from.
// Made with the run's PathManager, it names a chat log
// "<log folder>/ai_logs/ai_chat_model_log_<YYYYmmdd_HHMMSS>.log" (printing
// a line naming the folder on standard output and creating it) and its chat
// model traces every call into that file, appending: two wrappers made in
// the same second share one file. Without a PathManager there is no log
// file and the chat model streams its tokens to standard output. Errors of
// the folder, the builders and the trace file pass out of the constructor.
//
// The chat model sends over the HTTP client it is given.
//
// resolve_ai_model(http_client, strategy, path_manager, model_type):
//   strategy                    model type (upper-cased, not trimmed)  model             DEBUG line (root logger)
//   USING_CLAUDE_CODE or MOCK   "OPUS"                                  CLAUDE_OPUS_4_8   names the type
//   USING_CLAUDE_CODE or MOCK   "SONNET"                                CLAUDE_SONNET_5   names the type
//   USING_CLAUDE_CODE or MOCK   "HAIKU"                                 CLAUDE_HAIKU_4_5  names the type
//   USING_CLAUDE_CODE or MOCK   absent, empty, anything else            CLAUDE_OPUS_4_8   names Claude Code
//   REGULAR or USING_MCP        not looked at                           GPT_4o_20240806   none
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/chat/messages.hpp"
#include "support/core/json_fwd.hpp"
#include "workflow/agent_workflow_strategy.hpp"
#include "workflow/model/llm_model.hpp"

namespace rirorer::chat {
class ChatModel;
class StructuredOutput;
}  // namespace rirorer::chat
namespace rirorer::core {
class Clock;
}  // namespace rirorer::core
namespace rirorer::http {
class HttpClient;
}  // namespace rirorer::http

namespace rirorer::workflow {
class PathManager;
}  // namespace rirorer::workflow

namespace rirorer::workflow::model {

// Model-type key -> catalogue model, in this order.
inline constexpr std::array<std::pair<std::string_view, LLModel>, 3> REVIEW_MODEL_MAP{{
    {"OPUS", LLModel::CLAUDE_OPUS_4_8},
    {"SONNET", LLModel::CLAUDE_SONNET_5},
    {"HAIKU", LLModel::CLAUDE_HAIKU_4_5},
}};

class AIModel {
 public:
  AIModel(std::shared_ptr<http::HttpClient> http_client, const LLModel& llm_model,
          const PathManager* path_manager = nullptr);
  // The same, naming the log file by `clock`'s local time.
  AIModel(std::shared_ptr<http::HttpClient> http_client, const LLModel& llm_model, const PathManager* path_manager,
          const core::Clock& clock);
  ~AIModel();
  AIModel(const AIModel&) = delete;
  AIModel& operator=(const AIModel&) = delete;

  const LLModel& llm_model() const { return llm_model_; }
  LLMType get_llm_type() const { return llm_model_.llm_type; }
  // The chat model itself, for callers that drive it directly.
  chat::ChatModel& get_llm() const { return *llm_; }
  // The chat log, absent without a PathManager.
  const std::optional<std::string>& log_file() const { return log_file_; }

  // The chat model's own structured-output chain; it borrows the model, so
  // it must not outlive this wrapper.
  chat::StructuredOutput with_structured_output(const core::Json& schema) const;
  // The chat model's answer; its errors (API errors, time-outs) pass unchanged.
  chat::Message invoke(const std::vector<chat::Message>& messages) const;
  // The answer's content without white space at both ends.
  std::string invoke_and_get_content(const std::vector<chat::Message>& messages) const;

 private:
  LLModel llm_model_;
  std::optional<std::string> log_file_;
  std::unique_ptr<chat::ChatModel> llm_;
};

std::shared_ptr<AIModel> resolve_ai_model(std::shared_ptr<http::HttpClient> http_client,
                                          AgentWorkFlowStrategy agent_strategy,
                                          const PathManager* path_manager = nullptr,
                                          const std::optional<std::string>& model_type = std::nullopt);

}  // namespace rirorer::workflow::model
