#pragma once
// The callback interface of the chat-model client and its ready-made handler
// that writes streamed tokens to an output stream (standard output unless
// told otherwise). A chat model calls its handlers in the order they were
// given: model start, each streamed token, then model end or model error;
// structured output wraps its model call in chain start and chain end or
// chain error. Every event does nothing unless a handler overrides it. An
// exception thrown by a handler reaches the caller of the model.
#include <exception>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/chat/chat_result.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::chat {

class CallbackHandler {
 public:
  virtual ~CallbackHandler() = default;
  // `serialized` describes the model or chain: its "name" and its "id" (a
  // list of names ending with the kind).
  virtual void on_llm_start(const core::Json& serialized, const std::vector<std::string>& prompts);
  virtual void on_llm_new_token(std::string_view token);
  virtual void on_llm_end(const ChatResult& response);
  virtual void on_llm_error(const std::exception& error);
  virtual void on_chain_start(const core::Json& serialized, const core::Json& inputs);
  virtual void on_chain_end(const core::Json& outputs);
  virtual void on_chain_error(const std::exception& error);
};

using Callbacks = std::vector<std::shared_ptr<CallbackHandler>>;

// Writes each streamed token as it arrives and flushes, so the answer shows
// while the model is still writing.
class StreamingStdOutCallbackHandler final : public CallbackHandler {
 public:
  StreamingStdOutCallbackHandler();  // standard output
  explicit StreamingStdOutCallbackHandler(std::ostream& out);
  void on_llm_new_token(std::string_view token) override;

 private:
  std::ostream* out_;
};

}  // namespace rirorer::chat
