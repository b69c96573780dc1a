#pragma once
// Has OpenAI's "o1-preview" write the changes for the feature as a unified
// diff, whatever model the node was built with (a null one too): every call
// makes a new client for that model, temperature 1, no streaming, with the
// key and endpoint of the client's defaults, and leaves it after the call.
// The model takes no system message, so the request holds two user messages
// (changes_generator_prompt_with_gpt_01): the text below, then the ask for a
// unified diff with the diff-format text.
//
// The first text is joined by the node itself (braces in the values are
// plain text) in labelled parts, each value in double quotes: the project
// description, the reviewed files (FilesDict::to_chat), the rule to change
// only reviewed files, and the feature. Only when error_applying_changes is
// not empty does it go on with the last generated diff (last_diff_content,
// "" when absent) and those errors.
//
//   reads      reviewed_files, project_description, feature_prompt (in this
//              order, all required), then error_applying_changes ("" when
//              absent)
//   returns    messages = [the answer as an AI message], diff_content = the
//              answer's text as it came (nothing stripped, parsed or checked)
//   throws     core::KeyError naming the first missing key, core::TypeError
//              naming reviewed_files when it holds null (the banner is already
//              printed, no client is made); the model call's failures as they
//              come (an error answer is a chat::ChatApiError), nothing retried
//              or caught
//
// First thing, the node's banner goes to the console
// (console_handler().print_node_action); the answer is logged as it is at
// DEBUG on the root logger.
#include <functional>
#include <memory>

#include "workflow/node_action/agent/ai_node_action.hpp"

namespace rirorer::http {
class HttpClient;
}  // namespace rirorer::http

namespace rirorer::workflow::node_action {

// Makes the client of one call from the settings the node asks for.
using ChatClientFactory = std::function<std::unique_ptr<chat::ChatModel>(chat::ChatModelOptions options)>;

// The factory the node is meant to be given: ChatOpenAI over `http` (the
// process's HTTP client, as the chat-model builders get it), the key read
// from the environment reported to utils::register_secret before use so
// that no log line can show it.
ChatClientFactory openai_chat_client_factory(std::shared_ptr<http::HttpClient> http);

class AiChangesGeneratorWithGPTo1 : public AiNodeAction<state::AIGraphState> {
 public:
  AiChangesGeneratorWithGPTo1(std::shared_ptr<chat::ChatModel> llm, ChatClientFactory make_client);
  using AiNodeAction::invoke;
  state::AIGraphState invoke(const state::AIGraphState& state, const graph::RunConfig& config) override;

 private:
  ChatClientFactory make_client_;
};

}  // namespace rirorer::workflow::node_action
