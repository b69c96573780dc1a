/*
 * Checks the contract of a workflow node: it gets the state and a run configuration and returns
 * either the fields it changed or a whole state. Three small nodes cover the result forms, called
 * directly and through a one-node graph, where the engine merges what they return into the running
 * state. A last graph loops back to its node until a counter in the state ends it.
 */
#include "workflow/node_action/base_node_action.hpp"

#include <type_traits>

#include "workflow/state/failure_markers.hpp"
#include "workflow/state/run_test_cases_state.hpp"

namespace rirorer::workflow::node_action {
namespace {

using state::FixIssueGraphState;

// Stays abstract because it does not override invoke; the assertions check this at compile time.
class WithoutInvoke : public BaseNodeAction<FixIssueGraphState> {};
static_assert(std::is_abstract_v<WithoutInvoke>);
static_assert(std::is_abstract_v<BaseNodeAction<FixIssueGraphState>>);

// Changes one key.
class CountStartRetries : public BaseNodeAction<FixIssueGraphState> {
 public:
  explicit CountStartRetries(std::string retry_key) : retry_key_(std::move(retry_key)) {}
  using graph::Node<FixIssueGraphState>::invoke;
  // Returns a partial update: a fresh state with one field set, so the other fields stay absent
  // and leave the graph's values alone. A missing count is taken as 0, so the first run gives 1.
  FixIssueGraphState invoke(const FixIssueGraphState& state, const graph::RunConfig& config) override {
    last_thread_ = config.thread_id;
    FixIssueGraphState update;
    update.start_app_retry_count = state.start_app_retry_count.value_or(0) + 1;
    return update;
  }
  const std::string& last_thread() const { return last_thread_; }

 private:
  std::string retry_key_;
  std::string last_thread_;
};

// Changes nothing and hands the state back.
class SkipWork : public BaseNodeAction<FixIssueGraphState> {
 public:
  using graph::Node<FixIssueGraphState>::invoke;
  FixIssueGraphState invoke(const FixIssueGraphState& state, const graph::RunConfig&) override {
    return state;
  }
};

// Hands back a merged copy.
class MergeCopy : public BaseNodeAction<FixIssueGraphState> {
 public:
  using graph::Node<FixIssueGraphState>::invoke;
  FixIssueGraphState invoke(const FixIssueGraphState& state, const graph::RunConfig&) override {
    FixIssueGraphState changes;
    changes.cleanup_attempted = true;
    // The result holds the whole input with the change laid over it, so fields the node never
    // touched come back too.
    return state::merge_fix_issue_state(state, changes);
  }
};

// Starts with a count and a critical failure already set, so that a field lost in a merge shows up
// in the comparisons.
FixIssueGraphState initial() {
  FixIssueGraphState s;
  s.issue_id = "42";
  s.start_app_retry_count = 1;
  s.failure_state = state::FailureStateFields{.critical_failure = state::FailureEntry{"Start App", "down"}};
  return s;
}

// Runs the node between START and END, under a thread id that the node can report back.
FixIssueGraphState run_one(std::shared_ptr<graph::Node<FixIssueGraphState>> node, const FixIssueGraphState& input) {
  graph::StateGraph<FixIssueGraphState> g;
  g.add_node("node", std::move(node));
  g.add_edge(graph::START, "node");
  g.add_edge("node", graph::END);
  return g.compile()->invoke(input, graph::RunConfig{.thread_id = "t-1"});
}

TEST(BaseNodeActionTest, InvokeWorksWithTheStateAlone) {
  CountStartRetries node("start_app_retry_count");
  // The call through the base and the call on the concrete type both need the one-argument
  // overload; the using declaration in the node keeps its own override from hiding it.
  BaseNodeAction<FixIssueGraphState>& as_base = node;
  EXPECT_EQ(as_base.invoke(initial()).start_app_retry_count, 2);
  EXPECT_EQ(node.invoke(initial()).start_app_retry_count, 2);
  // Without a configuration the node sees an empty thread id.
  EXPECT_EQ(node.last_thread(), "");
}

TEST(BaseNodeActionTest, TheEngineRunsANodeWithItsConfiguration) {
  auto node = std::make_shared<CountStartRetries>("start_app_retry_count");
  FixIssueGraphState out = run_one(node, initial());
  EXPECT_EQ(node->last_thread(), "t-1");
  FixIssueGraphState expected = initial();
  expected.start_app_retry_count = 2;
  EXPECT_EQ(out, expected);  // every other key as it was
}

TEST(BaseNodeActionTest, ThreeResultFormsHaveTheSameEffect) {
  EXPECT_EQ(run_one(std::make_shared<SkipWork>(), initial()), initial());
  FixIssueGraphState expected = initial();
  expected.cleanup_attempted = true;
  EXPECT_EQ(run_one(std::make_shared<MergeCopy>(), initial()), expected);

  // ... but whole-state results carry an earlier critical failure, partial ones do not.
  EXPECT_EQ(state::get_critical_failure(SkipWork().invoke(initial())), "[Start App] down");
  EXPECT_EQ(state::get_critical_failure(MergeCopy().invoke(initial())), "[Start App] down");
  // The update carries no failure fields, so reading it alone finds no failure, although the input
  // had one.
  EXPECT_EQ(state::get_critical_failure(CountStartRetries("k").invoke(initial())), std::nullopt);
}

TEST(BaseNodeActionTest, ANodeMayBeInvokedAgainEachTimeTheGraphReachesIt) {
  graph::StateGraph<FixIssueGraphState> g;
  g.add_node("retry", std::make_shared<CountStartRetries>("start_app_retry_count"));
  g.add_edge(graph::START, "retry");
  g.add_conditional_edges("retry", [](const FixIssueGraphState& s) {
    // The counter goes from absent to 1, 2 and 3. The edge leads back while it is below 3, so the
    // node runs three times.
    return s.start_app_retry_count.value_or(0) < 3 ? std::string("retry") : std::string(graph::END);
  });
  EXPECT_EQ(g.compile()->invoke(FixIssueGraphState{}).start_app_retry_count, 3);
}

}  // namespace
}  // namespace rirorer::workflow::node_action
