#include "support/chat/callbacks.hpp"

#include <iostream>

#include "support/core/json_value.hpp"

namespace rirorer::chat {

void CallbackHandler::on_llm_start(const core::Json&, const std::vector<std::string>&) {}
void CallbackHandler::on_llm_new_token(std::string_view) {}
void CallbackHandler::on_llm_end(const ChatResult&) {}
void CallbackHandler::on_llm_error(const std::exception&) {}
void CallbackHandler::on_chain_start(const core::Json&, const core::Json&) {}
void CallbackHandler::on_chain_end(const core::Json&) {}
void CallbackHandler::on_chain_error(const std::exception&) {}

StreamingStdOutCallbackHandler::StreamingStdOutCallbackHandler() : out_(&std::cout) {}
StreamingStdOutCallbackHandler::StreamingStdOutCallbackHandler(std::ostream& out) : out_(&out) {}

void StreamingStdOutCallbackHandler::on_llm_new_token(std::string_view token) {
  *out_ << token;
  out_->flush();
}

}  // namespace rirorer::chat
