#pragma once
// The tree of a tree search: every candidate answer of a chat model is a
// node holding its messages and the grade a model gave them (a Reflection).
// A node keeps the statistics of its subtree (visits and the running mean of
// the normalised scores created below it) and passes a solved grade up to
// the root when it is made.
//
//   Node::create              solved marking, then the reward up to the root;
//                             the caller appends the node to its parent
//   upper_confidence_bound    on a root -> core::InvalidValueError
//   best_child                every descendant competes, the first in
//                             breadth-first order wins a tie
//   get_best_solution         the solved leaf of highest value, else the
//                             node itself
// Nothing is cached: every read walks the subtree anew.
#include <memory>
#include <string>
#include <vector>

#include "support/chat/chat_model.hpp"
#include "support/chat/messages.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::ai_v2 {

// A model's grade of one candidate, filled in through the "Reflection" tool.
// The score's bounds (0 to 10) are declared to the model only: nothing here
// clamps or tests it.
struct Reflection {
  std::string reflections;
  long long score = 0;
  bool found_solution = false;

  // A human message giving the reasoning, then the score on a line of its own.
  chat::Message as_message() const;
  double normalized_score() const { return static_cast<double>(score) / 10.0; }
  // The three fields as one line of name=value pairs, for logs.
  std::string text() const;

  // The arguments of a "Reflection" tool call: each field present and of its
  // type, else core::InvalidValueError naming it.
  static Reflection from_tool_arguments(const core::Json& args);
};

// The tool a grading model is made to call.
chat::ToolSpec reflection_tool();

class Node {
 public:
  // A new node under `parent` (null for a root), not yet among its children.
  static std::unique_ptr<Node> create(std::vector<chat::Message> messages, Reflection reflection,
                                      Node* parent = nullptr);

  bool is_solved() const { return is_solved_; }
  bool is_terminal() const { return children.empty(); }
  int height() const;
  Node* best_child() const;
  Node* best_child_score() const;
  double upper_confidence_bound(double exploration_weight = 1.0) const;
  void backpropagate(double reward);
  std::vector<chat::Message> get_messages(bool include_reflections = true) const;
  // The messages from the root down to this node.
  std::vector<chat::Message> get_trajectory(bool include_reflections = true) const;
  // Every descendant, level by level, each node's children in order.
  std::vector<Node*> get_all_children() const;
  const Node* get_best_solution() const;
  // A one-line tag of the value, visits, solution messages and grade, for logs.
  std::string text() const;

  std::vector<chat::Message> messages;
  Node* parent = nullptr;  // not owned: a node owns its children
  std::vector<std::unique_ptr<Node>> children;
  double value = 0;
  int visits = 0;
  Reflection reflection;
  int depth = 1;

 private:
  Node(std::vector<chat::Message> messages, Reflection reflection, Node* parent);
  // Every ancestor solved (create's step for a solved node).
  void mark_tree_as_solved();

  bool is_solved_ = false;
};

}  // namespace rirorer::ai_v2
