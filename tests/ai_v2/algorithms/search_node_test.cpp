// The search tree's statistics, bounds, solved marking and the answers it
// picks.
#include "ai_v2/algorithms/search_node.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"

namespace rirorer::ai_v2 {
namespace {

// The score is passed on as given, with no limit to 0-10, so tests can also use values outside
// that range.
Reflection graded(long long score, bool found_solution = false) { return {"thoughts", score, found_solution}; }

std::vector<chat::Message> said(const std::string& text) { return {chat::ai_message(text)}; }

// Makes a child under `parent` and appends it, as the search does.
Node* grow(Node& parent, const std::string& text, long long score, bool found_solution = false) {
  // Node::create already counts the new node in its ancestors' statistics; appending it is what
  // makes it reachable from above. Both steps are needed for a consistent tree. The returned
  // pointer does not own the node, which lives in `children`, and it stays valid when that vector
  // grows because only the smart pointers move.
  parent.children.push_back(Node::create(said(text), graded(score, found_solution), &parent));
  return parent.children.back().get();
}

TEST(SearchNode, StatisticsOfARootAndItsFirstChild) {
  const auto root = Node::create({chat::human_message("question")}, graded(7));
  EXPECT_EQ(root->visits, 1);
  EXPECT_DOUBLE_EQ(root->value, 0.7);
  EXPECT_EQ(root->depth, 1);
  EXPECT_EQ(root->height(), 1);
  EXPECT_TRUE(root->is_terminal());
  EXPECT_EQ(root->best_child(), nullptr);
  EXPECT_EQ(root->best_child_score(), nullptr);

  // Made but not yet appended: the root already counts it.
  const auto child = Node::create(said("answer"), graded(10), root.get());
  EXPECT_EQ(child->visits, 1);
  EXPECT_DOUBLE_EQ(child->value, 1.0);
  EXPECT_EQ(child->depth, 2);
  EXPECT_EQ(root->visits, 2);
  // The mean over both visits: (0.7 + 1.0) / 2.
  EXPECT_DOUBLE_EQ(root->value, 0.85);
  EXPECT_TRUE(root->children.empty());
  // 1.0 / 1 + sqrt(ln 2 / 1), with the root's two visits under the logarithm.
  EXPECT_NEAR(child->upper_confidence_bound(), 1.8326, 1e-4);
}

TEST(SearchNode, TheBoundDividesTheMeanByTheVisitsAgain) {
  const auto root = Node::create({chat::human_message("q")}, graded(0));
  Node* inner = grow(*root, "a", 7);
  grow(*inner, "b", 10);  // inner: visits 2, value 0.85
  grow(*root, "c", 0);    // root: visits 4
  ASSERT_EQ(inner->visits, 2);
  ASSERT_EQ(root->visits, 4);
  // The value 0.85 is already a mean, (0.7 + 1.0) / 2, and is divided by the 2 visits once more,
  // giving 0.425. The second term is sqrt(ln 4 / 2), about 0.8326, with the parent's four visits
  // under the logarithm.
  EXPECT_NEAR(inner->upper_confidence_bound(), 0.425 + std::sqrt(std::log(4.0) / 2), 1e-12);
  EXPECT_NEAR(inner->upper_confidence_bound(), 1.2576, 1e-4);
  // Written as try and catch because the message is checked too, which EXPECT_THROW cannot do.
  // ADD_FAILURE covers the case where nothing is thrown.
  try {
    root->upper_confidence_bound();
    ADD_FAILURE() << "a root has no bound";
  } catch (const core::InvalidValueError& error) {
    EXPECT_STREQ(error.what(), "Cannot obtain UCT from root node");
  }
}

TEST(SearchNode, ASolvedGradeMarksEveryAncestor) {
  const auto root = Node::create({chat::human_message("q")}, graded(1));
  Node* inner = grow(*root, "a", 2);
  // Only this node is graded as solved. Its parent and the root take the mark over when it is
  // created.
  Node* leaf = grow(*inner, "b", 3, true);
  EXPECT_TRUE(leaf->is_solved());
  EXPECT_TRUE(inner->is_solved());
  EXPECT_TRUE(root->is_solved());
  // A solved node with children is no leaf: it keys 0 for the best solution.
  EXPECT_EQ(inner->get_best_solution(), leaf);
  // The new child takes away the solved node's place as a leaf, and the child itself is not
  // solved. No solved leaf is left, every node keys 0, and the search node it started from wins
  // the tie.
  grow(*leaf, "c", 9);
  EXPECT_EQ(root->get_best_solution(), root.get());
}

TEST(SearchNode, BestSolutionAndBestChild) {
  const auto root = Node::create({chat::human_message("q")}, graded(5));
  Node* first = grow(*root, "a", 4);
  grow(*root, "b", 4);
  // No solved leaf: the node itself.
  EXPECT_EQ(root->get_best_solution(), root.get());
  // A solved leaf of score 0 keys 0 and loses to the node.
  grow(*first, "zero", 0, true);
  EXPECT_EQ(root->get_best_solution(), root.get());

  // Equal bounds: the first in breadth-first order.
  const auto tie = Node::create({chat::human_message("q")}, graded(5));
  // Both children have the same score, one visit and the same parent, so their bounds are equal to
  // the last digit and only the order decides.
  Node* left = grow(*tie, "l", 3);
  grow(*tie, "r", 3);
  EXPECT_EQ(tie->best_child(), left);
  EXPECT_EQ(tie->best_child_score(), left);

  // A grandchild can be the best child.
  const auto deep = Node::create({chat::human_message("q")}, graded(0));
  Node* low = grow(*deep, "low", 0);
  grow(*deep, "low too", 0);
  // The two children of `deep` compete with this node. "low" now has 2 visits and the mean 0.5, so
  // its bound is 0.25 + sqrt(ln 4 / 2), about 1.08; "low too" has 0 + sqrt(ln 4), about 1.18. The
  // grandchild starts from 1.0 with a single visit and reaches at least 1.83, so a search among
  // direct children alone would miss it.
  Node* grandchild = grow(*low, "high", 10);
  EXPECT_EQ(deep->best_child(), grandchild);
}

TEST(SearchNode, TrajectoryFromTheRootDown) {
  const auto root = Node::create({chat::human_message("question")}, Reflection{"root grade", 3, false});
  Node* child = grow(*root, "first", 4);
  Node* node = grow(*child, "second", 5);
  EXPECT_EQ(node->get_trajectory(false),
            (std::vector<chat::Message>{chat::human_message("question"), chat::ai_message("first"),
                                        chat::ai_message("second")}));
  // By default each node's messages are followed by its grade, written as a human message. Passing
  // false, as above, leaves the grades out.
  EXPECT_EQ(node->get_trajectory(),
            (std::vector<chat::Message>{chat::human_message("question"),
                                        chat::human_message("Reasoning: root grade\nScore: 3"),
                                        chat::ai_message("first"), chat::human_message("Reasoning: thoughts\nScore: 4"),
                                        chat::ai_message("second"),
                                        chat::human_message("Reasoning: thoughts\nScore: 5")}));
  // The grades are added to the returned trajectory only; the node's own messages stay as they
  // were.
  EXPECT_EQ(node->messages, said("second"));
}

TEST(SearchNode, ReflectionsAreReadAsGivenAndChecked) {
  // 12 / 10: a score above 10 is not cut down, neither here nor when read from tool arguments
  // below.
  EXPECT_DOUBLE_EQ(graded(12).normalized_score(), 1.2);
  const Reflection read = Reflection::from_tool_arguments(
      {{"reflections", "fine"}, {"score", 12}, {"found_solution", true}});
  EXPECT_EQ(read.score, 12);
  EXPECT_TRUE(read.found_solution);
  // Each row breaks one rule: a missing field, a number given as text, a score with a fraction, a
  // truth value given as text, and arguments that are no object. Nothing is converted or filled in
  // with a default.
  const core::Json bad[] = {
      {{"score", 3}, {"found_solution", true}},
      {{"reflections", "x"}, {"score", "3"}, {"found_solution", true}},
      {{"reflections", "x"}, {"score", 3.5}, {"found_solution", true}},
      {{"reflections", "x"}, {"score", 3}, {"found_solution", "true"}},
      core::Json::array(),
  };
  for (const auto& args : bad) EXPECT_THROW(Reflection::from_tool_arguments(args), core::InvalidValueError) << args;

  const auto root = Node::create({chat::human_message("it's")}, Reflection{"ok", 7, false});
  // The quotes follow the text: "it's" holds an apostrophe and is put in double quotes, while 'ok'
  // gets single ones.
  EXPECT_EQ(root->text(), "<Node value=0.7, visits=1, solution=[human(content=\"it's\")] reflection=reflections='ok' "
                          "score=7 found_solution=False/>");
}

}  // namespace
}  // namespace rirorer::ai_v2
