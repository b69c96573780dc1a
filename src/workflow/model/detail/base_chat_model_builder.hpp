#pragma once
// The steps of build_base_chat_model, for its tests.
#include <memory>
#include <optional>
#include <string>

#include "support/chat/callbacks.hpp"
#include "support/chat/chat_model.hpp"

namespace rirorer::workflow::model::detail {

std::unique_ptr<chat::ChatModel> _build_open_ai(std::shared_ptr<http::HttpClient> http_client, const std::string& model,
                                                const chat::Callbacks& callbacks);
std::unique_ptr<chat::ChatModel> _build_anthropic(std::shared_ptr<http::HttpClient> http_client,
                                                  const std::string& model, const chat::Callbacks& callbacks);

// Exactly one handler: the trace file of a present, non-empty `logfile`
// (opened for appending), else the standard-output token stream.
chat::Callbacks _build_callbacks(const std::optional<std::string>& logfile);

}  // namespace rirorer::workflow::model::detail
