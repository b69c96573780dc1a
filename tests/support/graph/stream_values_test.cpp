// The whole state of a run after each of its steps, a subgraph counting as
// one step.
#include "support/graph/stream_values.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace rirorer::graph {
namespace {

using ::testing::ElementsAre;

struct Trail {
  std::optional<std::vector<std::string>> names;  // the nodes that ran, appended by each
  bool operator==(const Trail&) const = default;
  static constexpr auto state_schema() { return StateSchema<Trail>().key("names", &Trail::names, Merge::Append); }
};

auto visit(const std::string& name) {
  return [name](const Trail&) { return Trail{.names = std::vector<std::string>{name}}; };
}

TEST(StreamValues, GivesTheStartingStateThenTheWholeStateAfterEachStep) {
  StateGraph<Trail> sub;
  sub.add_node("s1", visit("s1")).add_node("s2", visit("s2"));
  sub.add_edge(START, "s1").add_edge("s1", "s2").add_edge("s2", END);
  StateGraph<Trail> top;
  top.add_node("pre", visit("pre")).add_node("sub", sub.compile()).add_node("post", visit("post"));
  top.add_edge(START, "pre").add_edge("pre", "sub").add_edge("sub", "post").add_edge("post", END);

  using V = std::vector<std::string>;
  std::vector<V> states;
  const Trail out = stream_values<Trail>(*top.compile(), Trail{.names = V{"start"}}, RunConfig(),
                                         [&](const Trail& state) { states.push_back(state.names.value_or(V{})); });
  // The subgraph is one step: its inner nodes show in the state after it.
  EXPECT_THAT(states, ElementsAre(V{"start"}, V{"start", "pre"}, V{"start", "pre", "s1", "s2"},
                                  V{"start", "pre", "s1", "s2", "post"}));
  EXPECT_EQ(out.names, states.back());
}

}  // namespace
}  // namespace rirorer::graph
