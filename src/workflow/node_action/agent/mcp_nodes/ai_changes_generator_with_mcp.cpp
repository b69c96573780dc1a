/*
 * Drives a tool-calling agent until it has edited files and says it is done. invoke turns the
 * state's issue, proposed changes and reviewed names into two opening messages, and
 * generate_changes runs the agent on them in a loop. After an unfinished run, the returned
 * messages and a follow-up request are added to the conversation, and distinct_messages drops the
 * repeats before the next run. That works on the identity of the shared message objects, not on
 * their text. The final messages are only logged.
 */
#include "workflow/node_action/agent/mcp_nodes/ai_changes_generator_with_mcp.hpp"

#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "helper/console_ui/console_handler.hpp"
#include "support/chat/messages.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/logging.hpp"
#include "utils/files_dict.hpp"
#include "workflow/graph/utils.hpp"
#include "workflow/model/message.hpp"
#include "workflow/node_action/agent/ai_node_state.hpp"
#include "workflow/node_action/agent/mcp_nodes/utils.hpp"
#include "workflow/state/rirorer_context.hpp"

namespace rirorer::workflow::node_action {

namespace {

using graph_utils::AgentMessages;

constexpr int kMaxRetries = 10;
constexpr const char* kModifyFileTool = "modify_file";
// The mark is also spelled out in kFollowUpText and human_text. The three have to change together,
// or the model would be asked for a word that check_is_finished does not accept.
constexpr std::string_view kDoneMark = "DONE_CHANGES";

constexpr const char* kSystemText =
    "\n        "
    "You are a senior Software Engineer, specialist in NodeJs/Js applications. you want to review which files are "
    "relevant to implement a feature."
    "\n        "
    "If you are accessing objects imported from other files, make sure to review the file that contains the object "
    "before apply changes."
    "\n        ";

constexpr const char* kFollowUpText =
    "Please continue applying changes. Make sure modify all files that are relevant to the feature/issue using "
    "modify_file tool. Reply DONE_CHANGES if you are done.";

std::string human_text(const std::string& issue_description, const std::string& proposed_changes,
                       const std::string& reviewed_files) {
  return "Perform all the changes to fix issue: \"" + issue_description +
         "\". \n        Make sure follow reviewer proposed changes as guideline:\n        \"" + proposed_changes +
         "\"" +
         "\n        Make sure to review all necessary files before make any change."
         "\n        Make sure to reason about the issue you are trying to solve, and provide a summary of the feature "
         "you are implementing."
         "\n        \n        If you need to read files, use file reader tool. Make sure provide correct relative file "
         "path."
         "\n        Reviewed files: " +
         reviewed_files +
         "\n        \n        You must call all functions you create."
         "\n        Make sure modify all files that are relevant to the feature you are implementing."
         "\n        Reply with DONE_CHANGES if you have applied all changes.";
}

// The reviewed files' names as a set display, in the map's order.
std::string reviewed_files_text(const std::optional<state::FilesDictPtr>& reviewed_files) {
  // Three kinds of nothing give the same text: no entry, a null pointer and an empty map. The
  // pointer is tested before it is followed.
  if (!reviewed_files || !*reviewed_files || (*reviewed_files)->empty()) return "set()";
  std::string text;
  for (const auto& [name, content] : **reviewed_files)
    text += (text.empty() ? "{" : ", ") + core::py_repr(utils::key_text(name));
  return text + "}";
}

// Looks at what the model asked for, not at the tool's reply, so a modify_file call counts
// whatever its result was.
bool check_modify_file_tool_was_called(const AgentMessages& messages) {
  for (const state::MessagePtr& message : messages) {
    if (message->role != chat::Role::AI) continue;
    for (const chat::ToolCall& call : message->tool_calls)
      if (call.name == kModifyFileTool) return true;
  }
  return false;
}

// The mark alone is not enough: a model that says it is done without a modify_file call gets
// another attempt. "All set. DONE_CHANGES" passes the text test, while "DONE_CHANGES." or a
// trailing line break does not.
bool check_is_finished(const AgentMessages& messages) {
  if (!check_modify_file_tool_was_called(messages)) {
    logging::root_logger().debug("No modify_file tool was called in the messages.");
    return false;
  }
  if (messages.empty() || messages.back()->content.empty()) return false;
  return std::string_view(messages.back()->content).ends_with(kDoneMark);
}

// Each message once, at its first place: a retry's input holds the earlier
// input again at the head of what the earlier run returned.
AgentMessages distinct_messages(const AgentMessages& messages) {
  // Compares addresses, so two messages with equal text both stay. The follow-up request depends
  // on this: it is made anew for each attempt and has to remain at its own place in the
  // conversation. The raw pointers are valid because `messages` keeps the objects alive.
  AgentMessages distinct;
  std::unordered_set<const model::Message*> seen;
  for (const state::MessagePtr& message : messages)
    if (seen.insert(message.get()).second) distinct.push_back(message);
  return distinct;
}

}  // namespace

AgentMessages AiChangesGeneratorWithMCP::generate_changes(const chat::ChatModel& llm, const AgentMessages& messages,
                                                          const std::optional<std::string>& project_path) const {
  auto& log = logging::root_logger();
  log.debug("Applying changes...");
  // Has to live as long as the loop, since the tools come from it. Being a local, it is released
  // on the normal returns and on an exception alike.
  const McpClientScope scope = file_reader_and_writer_mcp_client(project_path);
  const std::vector<graph_utils::AgentTool> tools = scope.get_tools();
  const graph::RunConfig config{.recursion_limit = 1000, .thread_id = "1"};

  // With an opening of [S, H], a first run may return [S, H, A]. The conversation then holds [S,
  // H, S, H, A, F], where F is the follow-up, and the second run is given [S, H, A, F].
  AgentMessages conversation = messages;
  AgentMessages returned;
  for (int attempt = 1; attempt <= kMaxRetries; ++attempt) {
    returned = graph_utils::run_tool_agent(llm, tools, {}, distinct_messages(conversation), config);
    if (check_is_finished(returned)) {
      log.debug("Finished");
      return returned;
    }
    log.debug("Attempt {}: modify_file tool not called, retrying...", attempt);
    conversation.insert(conversation.end(), returned.begin(), returned.end());
    conversation.push_back(graph_utils::shared_message(chat::human_message(kFollowUpText)));
  }
  // Reached only when no attempt was finished; the caller gets the last run's messages and cannot
  // tell from the return type that the mark never came.
  log.debug("Failed to call modify_file tool after {} attempts", kMaxRetries);
  return returned;
}

state::RirorerAgentMCPGraphState AiChangesGeneratorWithMCP::invoke(const state::RirorerAgentMCPGraphState& state,
                                                                   const graph::RunConfig&) {
  helper::console_ui::console_handler().print_node_action("---CHANGES GENERATOR---");
  const std::string proposed_changes = state.proposed_changes_mcp.value_or("None");
  const state::RirorerContext& context = required_rirorer_context(state);

  const AgentMessages messages = {
      graph_utils::shared_message(chat::system_message(kSystemText)),
      graph_utils::shared_message(chat::human_message(
          human_text(context.issue_description, proposed_changes, reviewed_files_text(state.reviewed_files))))};
  // node_model is evaluated before generate_changes is entered, so a failure over the model comes
  // before the file servers are opened.
  const AgentMessages result = generate_changes(node_model(get_llm()), messages, context.project_path);

  auto& log = logging::root_logger();
  log.debug("CHANGES GENERATOR Result ---: {}", graph_utils::messages_to_text(graph_utils::plain_messages(result)));
  // back() is called only on a non-empty result, as an agent run's list is not assumed to hold a
  // message.
  log.debug("Last message content: {}", result.empty() ? std::string() : result.back()->content);
  return state;
}

}  // namespace rirorer::workflow::node_action
