/*
 * Builds a streaming chat model for a catalogue entry by looking up its provider in a table of
 * builder functions. build_base_chat_model checks its input, finds the builder and gives it the
 * model identifier and a single output handler. Both builders start from common_options and then
 * add what their provider needs, so a setting meant for every provider belongs there.
 */
#include "workflow/model/base_chat_model_builder.hpp"

#include <utility>

#include "support/chat/anthropic_chat.hpp"
#include "support/chat/openai_chat.hpp"
#include "support/core/errors.hpp"
#include "support/http/http_client.hpp"
#include "utils/sanitizer_utils.hpp"
#include "ai_v2/custom_callbacks/custom_file_callback_handler.hpp"
#include "workflow/model/detail/base_chat_model_builder.hpp"

namespace rirorer::workflow::model {

namespace detail {
namespace {

// Returns a fresh options object on each call, so a builder can change its copy without affecting
// the other provider.
chat::ChatModelOptions common_options(const std::string& model, const chat::Callbacks& callbacks) {
  chat::ChatModelOptions options;
  options.model = model;
  options.streaming = true;
  options.callbacks = callbacks;
  // The key is read from the environment by the client; from then on every
  // log line hides it.
  options.on_secret = utils::register_secret;
  return options;
}

}  // namespace

std::unique_ptr<chat::ChatModel> _build_open_ai(std::shared_ptr<http::HttpClient> http_client, const std::string& model,
                                                const chat::Callbacks& callbacks) {
  chat::ChatModelOptions options = common_options(model, callbacks);
  options.verbose = false;
  return std::make_unique<chat::ChatOpenAI>(std::move(http_client), std::move(options));
}

std::unique_ptr<chat::ChatModel> _build_anthropic(std::shared_ptr<http::HttpClient> http_client,
                                                  const std::string& model, const chat::Callbacks& callbacks) {
  chat::ChatModelOptions options = common_options(model, callbacks);
  options.default_headers = {{"anthropic-beta", "tools-2024-04-04"}};
  options.timeout = std::nullopt;
  options.stop = std::nullopt;
  return std::make_unique<chat::ChatAnthropic>(std::move(http_client), std::move(options));
}

chat::Callbacks _build_callbacks(const std::optional<std::string>& logfile) {
  // An empty path counts as no path, so no handler is ever made for a file without a name.
  if (logfile && !logfile->empty()) return {std::make_shared<CustomFileCallbackHandler>(*logfile)};
  return {std::make_shared<chat::StreamingStdOutCallbackHandler>()};
}

}  // namespace detail

// A new provider needs an entry here as well as its enum member, or building its models throws.
// The map is filled during static initialisation, so code that runs at that stage in another
// source file must not rely on it.
const std::map<LLMProvider, BuilderFn> BUILDERS = {
    {LLMProvider::OPEN_AI, detail::_build_open_ai},
    {LLMProvider::ANTHROPIC, detail::_build_anthropic},
};

std::unique_ptr<chat::ChatModel> build_base_chat_model(std::shared_ptr<http::HttpClient> http_client,
                                                       const LLModel& llm_model,
                                                       const std::optional<std::string>& logfile) {
  // Checked first, so a null client is reported here, whatever the provider, and never reaches a
  // builder.
  if (!http_client) throw core::InvalidValueError("A chat model needs an HTTP client");
  const auto builder = BUILDERS.find(llm_model.provider);
  if (builder == BUILDERS.end())
    throw core::InvalidValueError("No builder defined for provider: " + provider_message_text(llm_model.provider));
  // The handler is made only once a builder is known. CLAUDE_OPUS_4_7 without a log file, for
  // example, calls _build_anthropic with "claude-opus-4-7" and the standard-output handler.
  return builder->second(std::move(http_client), std::string(llm_model.model), detail::_build_callbacks(logfile));
}

}  // namespace rirorer::workflow::model
