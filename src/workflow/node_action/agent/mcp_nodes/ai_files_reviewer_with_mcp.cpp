/*
 * Lets a chat model read project files through tools, note what matters in a memory store, and end
 * with a proposal for the change. The graph starts at the model and then loops through tools,
 * summary and model until an answer leads to the end. Two things outlive a shortened conversation:
 * the requested paths, kept as a JSON list in the state's context, and the memories, kept in a
 * store shared by the memory tool, the summary node and the final result. invoke packs proposal,
 * memories and paths into the workflow state.
 */
#include "workflow/node_action/agent/mcp_nodes/ai_files_reviewer_with_mcp.hpp"

#include <chrono>
#include <set>
#include <string>
#include <utility>

#include "helper/console_ui/console_handler.hpp"
#include "support/chat/chat_model.hpp"
#include "support/chat/trim_messages.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext_json.hpp"
#include "support/graph/graph.hpp"
#include "support/graph/topology.hpp"
#include "support/logging/logging.hpp"
#include "utils/files_dict.hpp"
#include "workflow/model/message.hpp"
#include "workflow/node_action/agent/ai_node_state.hpp"
#include "workflow/node_action/agent/mcp_nodes/utils.hpp"
#include "workflow/state/rirorer_context.hpp"

namespace rirorer::workflow::node_action {
namespace {

using ReviewedSet = std::set<std::string>;

constexpr char kReviewedFilesKey[] = "reviewed_files";
constexpr char kNotEnoughMessages[] =
    "Not enough messages to summarize. At least one system message and one AIMessage are required.";

// Both graph nodes choose their branch by this test on the last message, so the role and the
// tool's name must both match.
bool is_tool_result(const chat::Message& message, const char* tool_name) {
  return message.role == chat::Role::Tool && message.name == tool_name;
}

// The reference points into an object owned by the message list, so it must not be kept longer
// than that list.
const chat::Message& last_message(const std::vector<state::MessagePtr>& messages) {
  if (messages.empty()) throw core::InvalidValueError("The review conversation is empty");
  return *messages.back();
}

// The set kept in the context; empty without a context or without the entry.
ReviewedSet reviewed_set(const std::optional<core::Json>& context) {
  ReviewedSet reviewed;
  if (!context) return reviewed;
  if (!context->is_object()) throw core::TypeError("The review's context is no map");
  if (!context->contains(kReviewedFilesKey)) return reviewed;
  const core::Json& held = context->at(kReviewedFilesKey);
  if (!held.is_array()) throw core::TypeError("The review's reviewed files are no list");
  for (const core::Json& path : held) {
    if (!path.is_string()) throw core::TypeError("A reviewed file's path is no text: " + path.dump());
    reviewed.insert(path.get<std::string>());
  }
  return reviewed;
}

core::Json reviewed_json(const ReviewedSet& reviewed) {
  core::Json list = core::Json::array();
  for (const std::string& path : reviewed) list.push_back(path);
  return list;
}

// A path counts as reviewed once the model has asked for it, whatever the tool answered. The whole
// conversation is scanned at each call; inserting a known path again changes nothing.
void add_requested_paths(const std::vector<state::MessagePtr>& messages, ReviewedSet& reviewed) {
  for (const state::MessagePtr& message : messages) {
    if (message->role != chat::Role::AI) continue;
    for (const chat::ToolCall& call : message->tool_calls) {
      if (call.name != GET_CONTENT_FUNCTION_NAME) continue;
      // Arguments that are no object are treated like a missing key, so at() below is reached only
      // when the entry exists.
      if (!call.args.is_object() || !call.args.contains("relative_path")) throw core::KeyError("'relative_path'");
      const core::Json& path = call.args.at("relative_path");
      if (!path.is_string()) throw core::TypeError("relative_path is no text: " + path.dump());
      reviewed.insert(path.get<std::string>());
    }
  }
}

std::string answer_text(const chat::Message& answer) { return graph_utils::messages_to_text({answer}); }

// The memories as the summary and its debug line show them: the list of
// the items' values (None for an item without one).
std::string memory_values_text(const std::vector<MemoryItem>& items) {
  core::Json values = core::Json::array();
  for (const MemoryItem& item : items) values.push_back(item.value ? *item.value : core::Json());
  return core::py_repr(values);
}

std::string summary_text(const ReviewedSet& reviewed, const std::string& memories) {
  const std::string line16 = "\n" + std::string(16, ' ');
  std::string paths;
  for (const std::string& path : reviewed) paths += (paths.empty() ? "" : ", ") + path;
  return line16 + "In summary," + line16 + "I already reviewed files: " + paths + ". So, I wont check them again" +
         line16 + "I considered following files relevant: " + memories + ".\n" + std::string(12, ' ');
}

// The summary enters the conversation as an AI message. Its id counts whole seconds: a clock at
// 1700000000.9 seconds gives "summary_1700000000", so two summaries within one second get the same
// id.
chat::Message summary_message(std::string text, const core::Clock& clock) {
  chat::Message summary = chat::ai_message(std::move(text));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch());
  summary.id = "summary_" + std::to_string(seconds.count());
  return summary;
}

// Passes the same shared messages back and leaves the context unset in the update.
ReviewFilesAgentState unchanged(const std::vector<state::MessagePtr>& messages) {
  return ReviewFilesAgentState{.messages = messages};
}

constexpr char kIndent[] = "\n        ";

std::string opening_system_text() {
  return std::string(kIndent) +
         "You are a senior Software Engineer, specialist in NodeJs/Js applications. you want to review which files "
         "are relevant to implement a feature." +
         kIndent +
         "If you are accessing objects imported from other files, make sure to review the file that contains the "
         "object before apply changes." +
         kIndent + "Make sure to review all necessary files before make any change." + kIndent +
         "Make sure to reason about the files you are reviewing, and provide a summary of each file." + kIndent +
         "Make sure to reason about the issue you are trying to solve, and provide a summary of the feature you are "
         "implementing." +
         kIndent;
}

// A project without a tree shows the word None in its place.
std::string opening_human_text(const std::string& issue_description, const std::optional<std::string>& project_tree) {
  return "Can you provide all the changes to fix issue: \"" + issue_description + "\". " + kIndent +
         "Make sure to review all necessary files before make any change." + kIndent +
         "You cannot change a file that you did not review." + kIndent +
         "Avoid asking for the same file twice, you already have its content." + kIndent +
         "Here is the tree of files for the project: " + project_tree.value_or("None") + "\n";
}

std::string paths_text(const std::vector<std::string>& paths) {
  core::Json list = core::Json::array();
  for (const std::string& path : paths) list.push_back(path);
  return core::py_repr(list);
}

// The start leads straight to the model, so the opening messages are not summarized before the
// first call; after that, each round of tools passes through the summary node. The same tool list
// is offered to the model and used to run its calls, so the two cannot drift apart. The clock is
// held by reference and must outlive the graph.
std::shared_ptr<const graph::CompiledGraph<ReviewFilesAgentState>> review_graph(
    std::shared_ptr<const chat::ChatModel> llm, const std::vector<graph_utils::AgentTool>& tools,
    std::shared_ptr<const MemoryStore> store, const core::Clock& clock) {
  graph::StateGraph<ReviewFilesAgentState> graph;
  graph.add_node("summarize_node", build_summarization_node(std::move(store), clock));
  graph.add_node("call_model", build_call_model(std::move(llm), tools));
  // The last message is taken unchecked: this node is entered only from call_model, which has just
  // added its answer.
  graph.add_node("tools", [tools](const ReviewFilesAgentState& state) {
    return ReviewFilesAgentState{.messages = graph_utils::run_tool_calls(tools, *state.messages->back())};
  });
  graph.add_edge("summarize_node", "call_model");
  graph.add_edge(graph::START, "call_model");
  graph.add_conditional_edges("call_model", graph_utils::should_continue<ReviewFilesAgentState>,
                              graph::PathMap{{graph_utils::TOOLS_ROUTE, "tools"}, {graph::END, graph::END}});
  graph.add_edge("tools", "summarize_node");
  return graph.compile();
}

}  // namespace

// Only the tools' descriptions are kept, copied once when the node is built; running the calls is
// the work of the graph's "tools" node.
ReviewNode build_call_model(std::shared_ptr<const chat::ChatModel> model, std::vector<graph_utils::AgentTool> tools) {
  std::vector<chat::ToolSpec> specs;
  for (const graph_utils::AgentTool& tool : tools) specs.push_back(tool.spec);
  return [model = std::move(model), specs = std::move(specs)](const ReviewFilesAgentState& state) {
    auto& log = logging::root_logger();
    const auto& messages = required_state_key(state.messages, "messages");
    log.debug("Updating reviewed files");
    // The stored set comes first and the paths in the messages are added to it. Reading the
    // messages alone would forget files whose requests a summary has removed. Paths asked for in
    // the answer made below are picked up at the next call: a request for a.js in round one is
    // recorded in round two.
    ReviewedSet reviewed = reviewed_set(state.context);
    add_requested_paths(messages, reviewed);

    log.debug("Calling model with messages:");
    const std::vector<chat::Message> conversation = graph_utils::plain_messages(messages);
    chat::Message answer;
    // After a file's content has arrived, the model is bound to manage_memory, so it notes its
    // finding before it goes on. Only the last message decides: when one round brings several
    // results, those before it have no say. In the other case the model may pick a tool or answer
    // in plain text.
    if (is_tool_result(last_message(messages), GET_CONTENT_FUNCTION_NAME)) {
      log.debug("Last message is a ToolMessage, asking to update memory");
      answer = model->bind_tools(specs, MANAGE_MEMORY_TOOL_NAME)->invoke(conversation);
      log.debug("Response from model forcing [manage_memory]: {}", answer_text(answer));
    } else {
      answer = model->bind_tools(specs)->invoke(conversation);
      log.debug("Response from model: {}", answer_text(answer));
    }

    // Works on a copy of the context, so other entries stay as they were and only the reviewed
    // list is replaced.
    core::Json context = state.context ? *state.context : core::Json::object();
    context[kReviewedFilesKey] = reviewed_json(reviewed);
    // The messages of the update hold the new answer alone, not the conversation it was given.
    return ReviewFilesAgentState{
        .messages = std::vector<state::MessagePtr>{graph_utils::shared_message(std::move(answer))},
        .context = std::move(context)};
  };
}

// The store is shared with the node, but the clock is captured by reference, so the caller's clock
// has to live as long as the node does.
ReviewNode build_summarization_node(std::shared_ptr<const MemoryStore> store, const core::Clock& clock) {
  return [store = std::move(store), &clock](const ReviewFilesAgentState& state) {
    auto& log = logging::root_logger();
    const auto& messages = required_state_key(state.messages, "messages");
    // A fresh memory result ends the node before any tokens are counted, so the model sees that
    // result in full at its next call, even in a long conversation.
    if (is_tool_result(last_message(messages), MANAGE_MEMORY_TOOL_NAME)) {
      log.debug("Found tool call to manage_memory, skipping summarization.");
      return unchanged(messages);
    }
    const std::vector<chat::Message> conversation = graph_utils::plain_messages(messages);
    const long total = chat::count_tokens_approximately(conversation);
    // The limit itself is already too much: a total equal to SUMMARIZATION_TOKENS goes on to
    // trimming.
    if (total < SUMMARIZATION_TOKENS) {
      log.debug("Total tokens are less than {}, skipping summarization.", SUMMARIZATION_TOKENS);
      return unchanged(messages);
    }
    log.debug("Total tokens: {}, proceeding with summarization.", total);

    const std::vector<chat::Message> kept = graph_utils::trim_messages_tool_calls(
        conversation, SUMMARIZATION_TOKENS, chat::ListTokenCounter(chat::count_tokens_approximately),
        MANAGE_MEMORY_TOOL_NAME);
    // The first message is carried over and the last one decides what follows, so the two must be
    // different messages.
    if (kept.size() < 2) throw core::InvalidValueError(kNotEnoughMessages);
    const std::string memories = memory_values_text(store->search({MEMORY_NAMESPACE}));
    log.debug("Relevant files from memory: {}", memories);

    // The removal marker has to stand first, so that what follows replaces the history instead of
    // being added to it. A trimmed [S, H, A, T] gives [marker, S, H, A, T] when it is kept, and
    // [marker, S, summary] when it is summed up.
    std::vector<state::MessagePtr> update{graph_utils::remove_all_messages(),
                                          graph_utils::shared_message(kept.front())};
    // A conversation that itself ends in a manage_memory result has returned above, so the summary
    // is made only when the trimmed list ends with a different message than the conversation did.
    if (!is_tool_result(kept.back(), MANAGE_MEMORY_TOOL_NAME)) {
      log.debug("Memory not yet updated, adding manage_memory tool call.");
      // Starts at 1 because the front message is already in the update.
      for (std::size_t i = 1; i < kept.size(); ++i) update.push_back(graph_utils::shared_message(kept[i]));
      return ReviewFilesAgentState{.messages = std::move(update)};
    }
    // From here one message stands in for everything after the first. It is built from the
    // context's paths and the store's memories, not from the text of the dropped messages.
    const ReviewedSet reviewed = reviewed_set(state.context);
    log.debug("Reviewed files: {}", core::py_repr(reviewed_json(reviewed)));
    update.push_back(graph_utils::shared_message(summary_message(summary_text(reviewed, memories), clock)));
    return ReviewFilesAgentState{.messages = std::move(update)};
  };
}

// An absent or empty list gives the "No memories found." text, while a list whose items hold no
// usable content gives an empty string. Items with the contents "x", "" and "y" give "x\n\ny":
// skipped ones leave no extra gap.
std::string extract_all_memories_content(const std::optional<std::vector<MemoryItem>>& memories) {
  if (!memories || memories->empty()) return "No memories found.";
  std::string joined;
  bool first = true;
  for (const MemoryItem& item : *memories) {
    if (!item.value || !item.value->is_object()) continue;
    const auto content = item.value->find("content");
    if (content == item.value->end() || !content->is_string() || content->get<std::string>().empty()) continue;
    joined += (first ? "" : "\n\n") + content->get<std::string>();
    first = false;
  }
  return joined;
}

ReviewResult review_files(std::shared_ptr<const chat::ChatModel> llm, const std::vector<state::MessagePtr>& messages,
                          const std::optional<std::string>& project_path, const core::Clock& clock) {
  auto& log = logging::root_logger();
  // Must stay open until the graph has finished, because the file tools come from it.
  const McpClientScope scope = file_reader_mcp_client(project_path);
  // A new store for each call, so memories from one review do not reach the next. The tool writes
  // to it, the summary node reads it during the run, and the result is taken from it at the end.
  auto store = std::make_shared<MemoryStore>();
  std::vector<graph_utils::AgentTool> tools = scope.get_tools();
  tools.push_back(create_manage_memory_tool({MEMORY_NAMESPACE}, MEMORY_INSTRUCTIONS, store));

  const ReviewFilesAgentState final_state = review_graph(std::move(llm), tools, store, clock)
                                                ->invoke(ReviewFilesAgentState{.messages = messages},
                                                         graph::RunConfig{.recursion_limit = 1000, .thread_id = "1"});

  const ReviewedSet reviewed = reviewed_set(final_state.context);
  // The paths come out sorted and without duplicates, as the set holds them; the two texts are
  // filled in below.
  ReviewResult result{"", {reviewed.begin(), reviewed.end()}, ""};
  log.debug("Reviewed files: {}", paths_text(result.reviewed_files));
  log.debug("Result ---: messages:\n{}\ncontext: {}",
            graph_utils::messages_to_text(graph_utils::plain_messages(*final_state.messages)),
            final_state.context ? core::py_repr(*final_state.context) : "None");
  // The graph ends on an answer of the model, and the text of that last message is taken as the
  // proposal.
  result.proposed_changes = last_message(*final_state.messages).content;
  result.memories = extract_all_memories_content(store->search({MEMORY_NAMESPACE}));
  log.debug("Memories: {}", result.memories);
  return result;
}

state::RirorerAgentMCPGraphState AiFilesReviewerWithMCP::invoke(const state::RirorerAgentMCPGraphState& state,
                                                                const graph::RunConfig&) {
  helper::console_ui::console_handler().print_node_action("---REVIEWING FILES WITH MCP---");
  const state::RirorerContext& context = required_rirorer_context(state);
  auto& log = logging::root_logger();
  log.debug("Project path: {}", context.project_path.value_or("None"));
  // The context is read through a reference into the incoming state, and these messages are
  // finished texts, so nothing in them changes during the review.
  const std::vector<state::MessagePtr> opening{graph_utils::shared_message(chat::system_message(opening_system_text())),
                                               graph_utils::shared_message(chat::human_message(opening_human_text(
                                                   context.issue_description, context.project_tree)))};

  node_model(get_llm());  // a node built without a model fails before the server starts
  const ReviewResult review = review_files(get_llm(), opening, context.project_path, *clock_);
  log.debug("Proposed changes MCP: {}", review.proposed_changes);
  log.debug("Reviewed files: {}", paths_text(review.reviewed_files));
  log.debug("Memories: {}", review.memories);
  // A proposal "Edit a.js" with the memory "uses b.js" becomes "Edit a.js\n<memories>\nuses
  // b.js\n</memories>\n". The tags are there even without memories, then around "No memories
  // found.".
  const std::string proposed_changes_mcp =
      review.proposed_changes + "\n<memories>\n" + review.memories + "\n</memories>\n";
  log.debug("Proposed changes MCP: {}", proposed_changes_mcp);

  // The reviewed set travels in the declared file map: the names with empty
  // texts, which is all its reader takes from it.
  std::vector<utils::FilesDict::Entry> names;
  for (const std::string& path : review.reviewed_files) names.emplace_back(path, "");
  // Starts from a copy, so fields not set below keep their incoming values. The messages become
  // the two opening ones; the turns of the review itself are not carried in the returned state.
  state::RirorerAgentMCPGraphState returned = state;
  returned.messages = opening;
  returned.proposed_changes_mcp = proposed_changes_mcp;
  returned.reviewed_files = std::make_shared<const utils::FilesDict>(std::move(names));
  return returned;
}

}  // namespace rirorer::workflow::node_action
