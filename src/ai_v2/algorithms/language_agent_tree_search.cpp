/*
 * Runs the tree search as a small state graph: one node builds and grades the root, the other
 * grows the tree under one chosen node, and should_loop picks the next step after each. The state
 * holds a shared pointer to the root, so its copies refer to one tree and an expansion shows
 * through all of them. Grades come from a second model handle bound to the Reflection tool; they
 * are computed before new nodes are built from them, and the loop ends on what the graded tree
 * then reports.
 */
#include "ai_v2/algorithms/language_agent_tree_search.hpp"

#include <algorithm>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/graph/stream_values.hpp"
#include "support/logging/logging.hpp"

namespace rirorer::ai_v2 {
namespace {

logging::Logger& tree_search_log() { return logging::root_logger(); }

// The result refers into the optional itself, so it is valid only while the state it came from
// lives.
template <class T>
const T& required_key(const std::optional<T>& value, const char* name) {
  if (!value) throw core::KeyError(name);
  return *value;
}

// The key can be absent or hold a null pointer; both end in the same KeyError, so callers may
// dereference the result twice without a check.
const std::shared_ptr<Node>& required_root(const TreeState& state) {
  const std::shared_ptr<Node>& root = required_key(state.root, "root");
  if (!root) throw core::KeyError("root");
  return root;
}

// The candidates asked for in one expansion.
long long candidate_count(const graph::RunConfig& config) {
  const auto setting = config.configurable.find("N");
  if (setting == config.configurable.end()) return 3;
  const std::optional<long long> count = core::py_int(setting->second);
  if (!count) throw core::InvalidValueError("The candidate count N is not a whole number: " + setting->second);
  // No candidate would leave the tree as it is until the engine's step bound.
  if (*count < 1) throw core::InvalidValueError("The candidate count N must be at least 1: " + setting->second);
  return *count;
}

}  // namespace

std::shared_ptr<const chat::ChatPromptTemplate> default_prompt_template() {
  // Built once on the first call and shared by every search. The `messages` list is optional
  // because the root is rendered without it, while expand fills it with a trajectory.
  static const auto made = std::make_shared<const chat::ChatPromptTemplate>(std::vector<chat::PromptEntry>{
      chat::message_template("system", "You are an AI assistant."),
      chat::message_template("user", "{input}"),
      chat::messages_placeholder("messages", true),
  });
  return made;
}

std::shared_ptr<const chat::ChatPromptTemplate> default_reflection_prompt_template() {
  static const auto made = std::make_shared<const chat::ChatPromptTemplate>(std::vector<chat::PromptEntry>{
      chat::message_template("system", "Reflect and grade the assistant response to the user question below."),
      chat::message_template("user", "{input}"),
      chat::messages_placeholder("candidate", false),
  });
  return made;
}

TreeSearch::TreeSearch(std::shared_ptr<const chat::ChatModel> llm, TreeSearchOptions options)
    : llm_(std::move(llm)), options_(std::move(options)) {
  // Tests the member, since the parameter was moved from, and must come before bind_tools
  // dereferences it.
  if (!llm_) throw core::InvalidValueError("A tree search needs a chat model");
  grader_ = llm_->bind_tools({reflection_tool()}, "Reflection");
}

std::vector<Reflection> TreeSearch::reflection_llm_chain(const GradingInput& inputs) const {
  chat::PromptValues values = {{"input", inputs.input}};
  // The outer optional decides whether the key exists, the inner one whether it has text: an outer
  // nullopt sets no key, an empty inner value gives "None". The text reaches the model only
  // through a template that names `feedback`.
  if (inputs.feedback) values["feedback"] = inputs.feedback->value_or("None");
  const std::vector<chat::Message> prompt =
      options_.reflection_prompt_template->format(values, {{"candidate", inputs.candidate}});
  // One prompt goes in, so front() is its answer. Calls to tools of another name are skipped, and
  // the order of the rest is kept for reflection_chain, which takes the first.
  const std::vector<chat::ChatResult> answers = grader_->generate({prompt}, {options_.callbacks, "Reflection"});
  std::vector<Reflection> grades;
  for (const chat::ToolCall& call : answers.front().message.tool_calls) {
    if (call.name == "Reflection") grades.push_back(Reflection::from_tool_arguments(call.args));
  }
  return grades;
}

Reflection TreeSearch::reflection_chain(const GradingInput& inputs) const {
  std::vector<Reflection> grades = reflection_llm_chain(inputs);
  if (grades.empty()) throw core::InvalidValueError("The grading model called no Reflection tool");
  // Guards the back() below.
  if (inputs.candidate.empty()) throw core::InvalidValueError("The graded candidate holds no message");
  Reflection grade = std::move(grades.front());
  // Only a model's answer can solve the question.
  if (inputs.candidate.back().role != chat::Role::AI) grade.found_solution = false;
  return grade;
}

// Asks for no answer: the root's messages are the rendered prompt itself, and the only model call
// is the grading. With the default template the last message is the user's, so the root cannot
// count as solved and an expansion follows. System messages are left out, as expand's template
// renders them anew ahead of the trajectory.
TreeState TreeSearch::generate_initial_response(const TreeState& state) const {
  const std::string& input = required_key(state.input, "input");
  std::vector<chat::Message> messages;
  for (chat::Message& message : options_.prompt_template->format({{"input", input}})) {
    if (message.role != chat::Role::System) messages.push_back(std::move(message));
  }
  tree_search_log().debug("Generating initial response");
  // The empty inner optional makes the feedback key present as "None", unlike the std::nullopt in
  // expand. The messages are copied here because the next line moves them into the node.
  Reflection grade = reflection_chain({input, messages, std::optional<std::string>()});
  std::shared_ptr<Node> root = Node::create(std::move(messages), std::move(grade));
  return TreeState{.root = std::move(root), .input = input};
}

std::vector<chat::Message> TreeSearch::generate_candidates(const std::vector<chat::Message>& prompt_messages,
                                                           const graph::RunConfig& config) const {
  const long long count = candidate_count(config);
  // One copy of the same prompt per candidate: N = 3 sends three equal prompts in a single
  // generate call.
  const std::vector<std::vector<chat::Message>> prompts(static_cast<std::size_t>(count), prompt_messages);
  tree_search_log().debug("Generating {} candidates", count);
  std::vector<chat::Message> candidates;
  for (chat::ChatResult& result : llm_->generate(prompts, {options_.callbacks, "GenerateCandidates"})) {
    candidates.push_back(std::move(result.message));
  }
  return candidates;
}

TreeState TreeSearch::expand(const TreeState& state, const graph::RunConfig& config) const {
  const std::shared_ptr<Node>& root = required_root(state);
  const std::string& input = required_key(state.input, "input");
  // A root without children has no child to choose from, so the first expansion grows the root
  // itself. The raw pointer stays owned by the tree.
  Node* best_candidate = root->children.empty() ? root.get() : root->best_child();
  const std::vector<chat::Message> prompt =
      options_.prompt_template->format({{"input", input}}, {{"messages", best_candidate->get_trajectory()}});
  const std::vector<chat::Message> candidates = generate_candidates(prompt, config);
  tree_search_log().debug("Expanding candidates");

  std::vector<GradingInput> gradings;
  for (const chat::Message& candidate : candidates) {
    // Each candidate is graded alone against the question, without the trajectory that led to it.
    GradingInput grading{input, {candidate}, std::nullopt};
    if (std::optional<std::string> feedback = options_.feedback_candidate(candidate)) grading.feedback = feedback;
    gradings.push_back(std::move(grading));
  }
  // Every grade first: a failing one leaves the tree as it was.
  std::vector<Reflection> grades;
  for (const GradingInput& grading : gradings) grades.push_back(reflection_chain(grading));

  std::vector<std::unique_ptr<Node>> children;
  for (std::size_t i = 0; i < std::min(candidates.size(), grades.size()); ++i) {
    children.push_back(Node::create({candidates[i]}, std::move(grades[i]), best_candidate));
  }
  // create was given only a raw pointer to the parent; ownership of the children passes to it
  // here.
  for (auto& child : children) best_candidate->children.push_back(std::move(child));
  return state;
}

std::string TreeSearch::should_loop(const TreeState& state) const {
  const std::shared_ptr<Node>& root = required_root(state);
  // One expansion adds children under a single node, so the height grows by at most one and an
  // unsolved search stops at 6. Expanding a shallower node may leave the height unchanged, so more
  // than five expansions can run.
  if (root->is_solved() || root->height() > 5) {
    tree_search_log().debug("Tree search finished");
    return graph::END;
  }
  tree_search_log().debug("Tree search continues");
  return "expand";
}

std::vector<chat::Message> TreeSearch::run_search(const std::string& question) const {
  graph::StateGraph<TreeState> builder;
  builder.add_node("generate_initial_response", [this](const TreeState& state) { return generate_initial_response(state); })
      .add_node("expand", [this](const TreeState& state, const graph::RunConfig& config) { return expand(state, config); });
  builder.add_edge(graph::START, "generate_initial_response");
  // The same router follows both nodes, so a finished tree ends the run before another expansion.
  // The lambdas capture `this`, which is fine as the graph runs within this call.
  const graph::Router<TreeState> router = [this](const TreeState& state) { return should_loop(state); };
  builder.add_conditional_edges("generate_initial_response", router).add_conditional_edges("expand", router);
  const auto compiled = builder.compile();

  tree_search_log().debug("Tree search started");
  // Overwritten with each streamed state, so the final one remains. Its shared pointer also keeps
  // the tree alive while the trajectory is read below.
  std::optional<TreeState> last;
  graph::stream_values<TreeState>(*compiled, TreeState{.input = question}, graph::RunConfig(),
                                  [&last](const TreeState& state) {
                                    last = state;
                                    if (!state.root) return;
                                    tree_search_log().debug("rolled out: {} nodes", (*state.root)->height());
                                    tree_search_log().debug("---");
                                  });
  // No state, an absent root key and a null root are ruled out in this order, each test making the
  // next dereference valid.
  if (!last || !last->root || !*last->root) throw core::RuntimeError("The tree search ended without a tree");
  std::vector<chat::Message> trajectory = (*last->root)->get_best_solution()->get_trajectory(false);
  for (const chat::Message& message : trajectory) {
    tree_search_log().debug("{}: {}", chat::role_name(message.role), message.content);
  }
  return trajectory;
}

}  // namespace rirorer::ai_v2
