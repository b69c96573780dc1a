/*
 * Grows and reads a tree of graded answers. Node::create builds a node, marks its ancestors solved
 * if its grade says so, then feeds its score into the running mean of itself and its ancestors
 * through the parent links. The selection methods read those figures down through the children
 * lists. A new node therefore counts in its ancestors' means at once, but a walk finds it only
 * after the caller has appended it to its parent.
 */
#include "ai_v2/algorithms/search_node.hpp"

#include <cmath>
#include <deque>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::ai_v2 {
namespace {

// The result refers into args, so it is valid only while args is; from_tool_arguments copies the
// values out.
const core::Json& reflection_field(const core::Json& args, const char* name) {
  if (!args.is_object() || !args.contains(name)) {
    throw core::InvalidValueError(std::string("A Reflection needs the field ") + name);
  }
  return args.at(name);
}

std::string quoted(const std::string& text) { return core::py_repr(text); }

std::string messages_text(const std::vector<chat::Message>& messages) {
  std::string text = "[";
  for (const chat::Message& message : messages) {
    if (text.size() > 1) text += ", ";
    text += std::string(chat::role_name(message.role)) + "(content=" + quoted(message.content) + ")";
  }
  return text + "]";
}

}  // namespace

chat::Message Reflection::as_message() const {
  return chat::human_message("Reasoning: " + reflections + "\nScore: " + std::to_string(score));
}

std::string Reflection::text() const {
  return "reflections=" + quoted(reflections) + " score=" + std::to_string(score) +
         " found_solution=" + std::string(core::py_bool_text(found_solution));
}

// Presence is tested for all three fields before any type, so a missing field is reported ahead of
// a wrong type. Further fields are ignored.
Reflection Reflection::from_tool_arguments(const core::Json& args) {
  const auto& reflections = reflection_field(args, "reflections");
  const auto& score = reflection_field(args, "score");
  const auto& found_solution = reflection_field(args, "found_solution");
  if (!reflections.is_string()) throw core::InvalidValueError("A Reflection's reflections must be a text");
  if (!score.is_number_integer()) throw core::InvalidValueError("A Reflection's score must be a whole number");
  if (!found_solution.is_boolean()) throw core::InvalidValueError("A Reflection's found_solution must be a boolean");
  return {reflections.get<std::string>(), score.get<long long>(), found_solution.get<bool>()};
}

chat::ToolSpec reflection_tool() {
  // The property names must match the ones from_tool_arguments looks up.
  core::Json parameters = {
      {"type", "object"},
      {"properties",
       {{"reflections",
         {{"description",
           "The critique and reflections on the sufficiency, superfluency, and general quality of the response"},
          {"type", "string"}}},
        {"score",
         {{"description", "Score from 0-10 on the quality of the candidate response."},
          {"maximum", 10},
          {"minimum", 0},
          {"type", "integer"}}},
        {"found_solution",
         {{"description", "Whether the response has fully solved the question or task."}, {"type", "boolean"}}}}},
      {"required", {"reflections", "score", "found_solution"}},
  };
  return {"Reflection", "", std::move(parameters)};
}

// The parameters hide the members of the same name, and reflection has been moved from by the time
// is_solved_ is set, hence this->reflection. That member is declared before is_solved_, so it is
// already filled.
Node::Node(std::vector<chat::Message> messages, Reflection reflection, Node* parent)
    : messages(std::move(messages)),
      parent(parent),
      reflection(std::move(reflection)),
      depth(parent ? parent->depth + 1 : 1),
      is_solved_(this->reflection.found_solution) {}

std::unique_ptr<Node> Node::create(std::vector<chat::Message> messages, Reflection reflection, Node* parent) {
  std::unique_ptr<Node> node(new Node(std::move(messages), std::move(reflection), parent));
  if (node->is_solved_) node->mark_tree_as_solved();
  // The first reward gives the node one visit and its own score as value. A score of 8 under a
  // root with value 0.6 and one visit leaves the root at (0.6 * 1 + 0.8) / 2 = 0.7 over two
  // visits.
  node->backpropagate(node->reflection.normalized_score());
  return node;
}

int Node::height() const {
  int highest = 0;
  for (const auto& child : children) highest = std::max(highest, child->height());
  return 1 + highest;
}

Node* Node::best_child() const {
  if (children.empty()) return nullptr;
  Node* best = nullptr;
  double best_bound = 0;
  for (Node* node : get_all_children()) {
    const double bound = node->upper_confidence_bound();
    if (!best || bound > best_bound) {
      best = node;
      best_bound = bound;
    }
  }
  return best;
}

// Only direct children compete, and an unsolved one counts as 0: a solved child at 0.4 beats an
// unsolved one at 0.9. The first child is taken unconditionally, so the result is null only for a
// leaf.
Node* Node::best_child_score() const {
  if (children.empty()) return nullptr;
  Node* best = nullptr;
  double best_key = 0;
  for (const auto& child : children) {
    const double key = (child->is_solved() ? 1.0 : 0.0) * child->value;
    if (!best || key > best_key) {
      best = child.get();
      best_key = key;
    }
  }
  return best;
}

double Node::upper_confidence_bound(double exploration_weight) const {
  if (!parent) throw core::InvalidValueError("Cannot obtain UCT from root node");
  // Guards the divisions by visits below.
  if (visits == 0) return value;
  // `value` is already a mean; dividing it by the visits again is how the
  // search has always weighed a node.
  const double average_reward = value / visits;
  // Rarely visited nodes gain here. With value 0.6, 2 visits and 4 on the parent, the bound is 0.3
  // + sqrt(ln 4 / 2), about 1.13.
  const double exploration_term = std::sqrt(std::log(parent->visits) / visits);
  return average_reward + exploration_weight * exploration_term;
}

void Node::backpropagate(double reward) {
  for (Node* node = this; node; node = node->parent) {
    node->visits += 1;
    // visits is already raised, so value times visits - 1 is the old sum of rewards.
    node->value = (node->value * (node->visits - 1) + reward) / node->visits;
  }
}

std::vector<chat::Message> Node::get_messages(bool include_reflections) const {
  std::vector<chat::Message> result = messages;
  if (include_reflections) result.push_back(reflection.as_message());
  return result;
}

std::vector<chat::Message> Node::get_trajectory(bool include_reflections) const {
  std::vector<const Node*> path;
  for (const Node* node = this; node; node = node->parent) path.push_back(node);
  std::vector<chat::Message> trajectory;
  for (auto at = path.rbegin(); at != path.rend(); ++at) {
    // get_messages returns a copy, so moving out of it leaves the node's own messages intact.
    for (chat::Message& message : (*at)->get_messages(include_reflections)) trajectory.push_back(std::move(message));
  }
  return trajectory;
}

std::vector<Node*> Node::get_all_children() const {
  std::vector<Node*> all;
  std::deque<const Node*> queue{this};
  while (!queue.empty()) {
    const Node* node = queue.front();
    queue.pop_front();
    for (const auto& child : node->children) {
      all.push_back(child.get());
      queue.push_back(child.get());
    }
  }
  return all;
}

// Marking solved spreads to ancestors, so the key also demands a leaf, the node that holds the
// answer itself. The comparison is strict: a leaf must score above the starting node's key to
// replace it, and the first of equals stays.
const Node* Node::get_best_solution() const {
  auto key = [](const Node* node) { return (node->is_terminal() && node->is_solved() ? 1.0 : 0.0) * node->value; };
  const Node* best = this;
  double best_key = key(this);
  for (const Node* node : get_all_children()) {
    if (key(node) > best_key) {
      best = node;
      best_key = key(node);
    }
  }
  return best;
}

// Starts at the parent because the constructor has already set the node's own flag.
void Node::mark_tree_as_solved() {
  for (Node* node = parent; node; node = node->parent) node->is_solved_ = true;
}

std::string Node::text() const {
  return "<Node value=" + core::py_float_repr(value) + ", visits=" + std::to_string(visits) +
         ", solution=" + messages_text(messages) + " reflection=" + reflection.text() + "/>";
}

}  // namespace rirorer::ai_v2
