#pragma once
// Language-agent tree search: the root is the question as the answer prompt
// renders it; each expansion has the chat model write N candidate answers
// under the most promising node, has a model grade each through the
// "Reflection" tool, and the search stops once a graded answer solves the
// question or the tree is higher than five levels.
//
//   run_search(question)   the messages from the root down to the best
//                          solved leaf, without grades; the question alone
//                          when no leaf was solved
//   generate_candidates    "N" of the step's configurable settings (3 when
//                          absent); a count that is no whole number or
//                          below 1 -> core::InvalidValueError, no request
//   grading                the first Reflection call of the answer; none ->
//                          core::InvalidValueError; a candidate whose last
//                          message is no AI answer is never a solution
// Errors of the model, the grading or the engine pass out unchanged; an
// expansion changes the tree only once every grade is in.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai_v2/algorithms/search_node.hpp"
#include "support/chat/callbacks.hpp"
#include "support/chat/chat_model.hpp"
#include "support/chat/prompt_template.hpp"
#include "support/graph/graph.hpp"

namespace rirorer::ai_v2 {

struct TreeState {
  std::optional<std::shared_ptr<Node>> root;
  std::optional<std::string> input;

  static constexpr auto state_schema() {
    return graph::StateSchema<TreeState>().key("root", &TreeState::root).key("input", &TreeState::input);
  }
};

// The answer prompt: a system line casting the model as an assistant, the
// user's {input}, then the optional message list `messages`.
std::shared_ptr<const chat::ChatPromptTemplate> default_prompt_template();
// The grading prompt: a system line asking to reflect on and grade the
// answer, the user's {input}, then the required message list `candidate`.
std::shared_ptr<const chat::ChatPromptTemplate> default_reflection_prompt_template();

// An outside judgement of a new candidate; nothing means no feedback.
using FeedbackCandidate = std::function<std::optional<std::string>(const chat::Message&)>;

// What one grading is asked with. The feedback key may be absent, or present
// without a value (rendered "None" by a template that names it).
struct GradingInput {
  std::string input;
  std::vector<chat::Message> candidate;
  std::optional<std::optional<std::string>> feedback;
};

struct TreeSearchOptions {
  std::shared_ptr<const chat::ChatPromptTemplate> prompt_template = default_prompt_template();
  std::shared_ptr<const chat::ChatPromptTemplate> reflection_prompt_template = default_reflection_prompt_template();
  FeedbackCandidate feedback_candidate = [](const chat::Message&) { return std::optional<std::string>(); };
  // Handed to every model call of the search.
  chat::Callbacks callbacks;
};

class TreeSearch {
 public:
  explicit TreeSearch(std::shared_ptr<const chat::ChatModel> llm, TreeSearchOptions options = {});

  std::vector<chat::Message> run_search(const std::string& question) const;

  // The graph's pieces.
  TreeState generate_initial_response(const TreeState& state) const;
  TreeState expand(const TreeState& state, const graph::RunConfig& config) const;
  // "expand", or graph::END.
  std::string should_loop(const TreeState& state) const;

  std::vector<chat::Message> generate_candidates(const std::vector<chat::Message>& prompt_messages,
                                                 const graph::RunConfig& config) const;
  Reflection reflection_chain(const GradingInput& inputs) const;
  // The Reflection records of one grading's answer, one per call.
  std::vector<Reflection> reflection_llm_chain(const GradingInput& inputs) const;

 private:
  std::shared_ptr<const chat::ChatModel> llm_;
  std::unique_ptr<chat::ChatModel> grader_;  // llm_ made to call "Reflection"
  TreeSearchOptions options_;
};

}  // namespace rirorer::ai_v2
