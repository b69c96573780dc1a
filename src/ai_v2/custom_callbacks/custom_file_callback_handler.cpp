/*
 * Turns model and chain events into trace text on one stream that stays open for the handler's
 * lifetime. Each event method builds its complete entry, taking names from name_of and error texts
 * from message_of, and hands it to print_text, the one place that writes to the file.
 */
#include "ai_v2/custom_callbacks/custom_file_callback_handler.hpp"

#include <cerrno>

#include "support/chat/printed_form.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::workflow::model {
namespace {

// A "name" wins over "id" whatever its value. The array must be tested for emptiness before back()
// may be called on it.
std::string name_of(const core::Json& serialized) {
  if (serialized.is_object()) {
    if (serialized.contains("name")) return chat::printed_form(serialized["name"]);
    const auto id = serialized.find("id");
    if (id != serialized.end() && id->is_array() && !id->empty()) return chat::printed_form(id->back());
  }
  return "<unknown>";
}

// The error's own message, without its kind, and without any secret.
std::string message_of(const std::exception& error) { return utils::redact_secrets(error.what()); }

}  // namespace

CustomFileCallbackHandler::CustomFileCallbackHandler(const std::string& filename, const std::string& mode)
    : filename_(filename), file_(std::fopen(filename.c_str(), mode.c_str())) {
  // Throwing here means the destructor never runs, so it can close file_ without a null test.
  if (!file_) core::throw_os_error(errno, "Cannot open trace file '" + filename + "'");
}

CustomFileCallbackHandler::~CustomFileCallbackHandler() { std::fclose(file_); }

void CustomFileCallbackHandler::print_text(const std::string& text) {
  // The flush is tried only after a complete write. An empty text writes 0 of 0 bytes, which
  // passes, and still flushes.
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0)
    core::throw_os_error(errno, "Cannot write trace file '" + filename_ + "'");
}

// The prompts are wrapped in a JSON array so that printed_form renders them as one list.
void CustomFileCallbackHandler::on_llm_start(const core::Json& serialized, const std::vector<std::string>& prompts) {
  print_text("\n\n> Starting LLM: " + name_of(serialized) + "\nPrompts: " + chat::printed_form(core::Json(prompts)) +
             "\n");
}

void CustomFileCallbackHandler::on_llm_end(const chat::ChatResult& response) {
  print_text("> Finished LLM with response: " + response.to_string() + "\n");
}

// Only the message is redacted and written; the error's type does not appear in the entry.
void CustomFileCallbackHandler::on_llm_error(const std::exception& error) {
  print_text("> LLM encountered an error: " + message_of(error) + "\n");
}

void CustomFileCallbackHandler::on_chain_start(const core::Json& serialized, const core::Json& inputs) {
  print_text("\n\n> Entering new " + name_of(serialized) + " chain with inputs: " + chat::printed_form(inputs) + "\n");
}

void CustomFileCallbackHandler::on_chain_end(const core::Json& outputs) {
  print_text("> Finished chain with outputs: " + chat::printed_form(outputs) + "\n");
}

void CustomFileCallbackHandler::on_chain_error(const std::exception& error) {
  print_text("> Chain encountered an error: " + message_of(error) + "\n");
}

}  // namespace rirorer::workflow::model
