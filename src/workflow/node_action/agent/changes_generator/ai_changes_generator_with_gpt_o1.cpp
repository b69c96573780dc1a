/*
 * Assembles the request text by hand, builds a client through the injected factory, sends one
 * request and returns the reply as both message and diff. The state is read completely before the
 * factory is called. The factory is the seam between the node and the real HTTP client, so another
 * one can be supplied without touching invoke.
 */
#include "workflow/node_action/agent/changes_generator/ai_changes_generator_with_gpt_o1.hpp"

#include <string>
#include <utility>

#include "helper/console_ui/console_handler.hpp"
#include "support/chat/openai_chat.hpp"
#include "support/logging/logging.hpp"
#include "utils/files_dict.hpp"
#include "utils/sanitizer_utils.hpp"
#include "workflow/node_action/agent/ai_node_state.hpp"
#include "workflow/node_action/agent/reviewer_prompts.hpp"

namespace rirorer::workflow::node_action {

namespace {

// The model is named here, not taken from the node: this generator was
// written for it.
constexpr const char* kO1Model = "o1-preview";
constexpr double kO1Temperature = 1.0;

// With label Feature and value Add login this gives Feature: "Add login", then a space and a line
// break. Quotes inside the value are not escaped.
std::string quoted_line(const std::string& label, const std::string& value) {
  return label + ": \"" + value + "\" \n";
}

// The facts of the request as one user text.
std::string o1_user_input(const state::AIGraphState& state) {
  // The order of these three reads decides which key an exception names when several are missing.
  const utils::FilesDict& reviewed_files = required_files_dict(state.reviewed_files, "reviewed_files");
  const std::string& project_description = required_state_key(state.project_description, "project_description");
  const std::string& feature_prompt = required_state_key(state.feature_prompt, "feature_prompt");
  const std::string error_applying_changes = state.error_applying_changes.value_or("");

  std::string input = quoted_line("Project description", project_description) +
                      quoted_line("Reviewed files", reviewed_files.to_chat()) +
                      "Do not change files that you did not review. \n" + quoted_line("Feature", feature_prompt);
  // The previous diff is quoted only along with its errors; a last_diff_content without errors
  // stays out of the request.
  if (!error_applying_changes.empty())
    input += "Last generated diff had errors: \"" + state.last_diff_content.value_or("") + "\".\n" + "Errors: \"" +
             error_applying_changes + "\"";
  return input;
}

}  // namespace

ChatClientFactory openai_chat_client_factory(std::shared_ptr<http::HttpClient> http) {
  // The closure shares ownership of http and copies that pointer into each client, so it can be
  // called repeatedly.
  return [http = std::move(http)](chat::ChatModelOptions options) -> std::unique_ptr<chat::ChatModel> {
    // Replaces any on_secret the caller put in the options.
    options.on_secret = utils::register_secret;
    return std::make_unique<chat::ChatOpenAI>(http, std::move(options));
  };
}

AiChangesGeneratorWithGPTo1::AiChangesGeneratorWithGPTo1(std::shared_ptr<chat::ChatModel> llm,
                                                         ChatClientFactory make_client)
    : AiNodeAction(std::move(llm)), make_client_(std::move(make_client)) {}

state::AIGraphState AiChangesGeneratorWithGPTo1::invoke(const state::AIGraphState& state, const graph::RunConfig&) {
  helper::console_ui::console_handler().print_node_action("---GENERATING CHANGES with GPT-o1---");
  // Built ahead of the client, so a missing key costs no client.
  const std::string user_input = o1_user_input(state);

  chat::ChatModelOptions options;
  options.model = kO1Model;
  options.temperature = kO1Temperature;
  options.streaming = false;
  // Owned by this call alone and destroyed on return or on a throw.
  const std::unique_ptr<chat::ChatModel> client = make_client_(std::move(options));
  const auto prompts = reviewer_prompts();
  const chat::Message reply = client->invoke(prompts->changes_generator_prompt_with_gpt_01.format({{"input", user_input}}));
  logging::root_logger().log_text(logging::DEBUG, reply.content);

  state::AIGraphState update;
  update.messages = answer_entry(reply.content);
  update.diff_content = reply.content;
  return update;
}

}  // namespace rirorer::workflow::node_action
