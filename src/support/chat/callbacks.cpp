#include "support/chat/callbacks.hpp"

#include <iostream>

namespace rirorer::chat {

void CallbackHandler::on_llm_start(const nlohmann::ordered_json&, const std::vector<std::string>&) {}
void CallbackHandler::on_llm_new_token(std::string_view) {}
void CallbackHandler::on_llm_end(const ChatResult&) {}
void CallbackHandler::on_llm_error(const std::exception&) {}
void CallbackHandler::on_chain_start(const nlohmann::ordered_json&, const nlohmann::ordered_json&) {}
void CallbackHandler::on_chain_end(const nlohmann::ordered_json&) {}
void CallbackHandler::on_chain_error(const std::exception&) {}

StreamingStdOutCallbackHandler::StreamingStdOutCallbackHandler() : out_(&std::cout) {}
StreamingStdOutCallbackHandler::StreamingStdOutCallbackHandler(std::ostream& out) : out_(&out) {}

void StreamingStdOutCallbackHandler::on_llm_new_token(std::string_view token) {
  *out_ << token;
  out_->flush();
}

}  // namespace rirorer::chat
