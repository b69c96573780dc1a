/*
 * Builds small state graphs, compiles them and runs them by invoke or stream, then checks which
 * nodes ran, what they left in the state and which errors came out. Most nodes append their own
 * name to one shared list in the state, so that list doubles as a record of the path taken. A
 * builder first collects nodes and edges, compile() checks them and returns a shared graph, and
 * only that graph can run. A node returns an update which is merged into the state, and routers
 * then choose the next node from the merged result. Faults are expected at three moments: while
 * adding, while compiling and while running.
 */
#include "support/graph/graph.hpp"

#include <atomic>
#include <ostream>
#include <thread>
#include <tuple>

#include "support/graph/state_json.hpp"

namespace rirorer::graph {
namespace {

using ::testing::ElementsAre;

// Serves both as the whole state and as a node's update. An empty optional in an update means that
// the node says nothing about that key, so the held value stays.
struct RunState {
  std::optional<std::vector<std::string>> trail;  // the nodes that ran, appended by each
  std::optional<int> counter;
  std::optional<std::string> route;
  std::optional<std::string> thread;
  std::optional<std::string> setting;

  bool operator==(const RunState&) const = default;

  // Only trail is appended to; the other keys take the update's value. Without Append each node
  // would overwrite the record of those before it, and the path checks would see just the last
  // name.
  static constexpr auto state_schema() {
    return StateSchema<RunState>()
        .key("trail", &RunState::trail, Merge::Append)
        .key("counter", &RunState::counter)
        .key("route", &RunState::route)
        .key("thread", &RunState::thread)
        .key("setting", &RunState::setting);
  }
};

using Graph = StateGraph<RunState>;

// An update with one name and no other key, so merging it adds a single entry to the trail and
// leaves counter, route and the rest as they were.
RunState visited(const std::string& name) { return RunState{.trail = std::vector<std::string>{name}}; }
// The name is captured by value because the lambda lives on in the graph after the argument is
// gone.
auto visit(const std::string& name) {
  return [name](const RunState&) { return visited(name); };
}
std::vector<std::string> trail_of(const RunState& s) { return s.trail.value_or(std::vector<std::string>{}); }
// An absent route becomes an empty string, so a case that uses this router has to set route in its
// input.
std::string route_of(const RunState& s) { return s.route.value_or(""); }

// The two-argument override would hide the other invoke overloads of the base class; the using
// line keeps them visible here.
class CounterNode : public Node<RunState> {
 public:
  using Node<RunState>::invoke;
  // Returns just the new counter, not a changed copy of the state. An absent counter counts as 0,
  // so the first run gives 1.
  RunState invoke(const RunState& state, const RunConfig&) override {
    return RunState{.counter = state.counter.value_or(0) + 1};
  }
};

// ---- Small graphs ------------------------------------------------------------

struct GraphCase {
  std::string name;
  // Fills an empty builder; the test itself compiles and runs it.
  std::function<void(Graph&)> build;
  RunState input;
  std::vector<std::string> trail;
  // nullopt expects that no counter is in the final state at all, which differs from expecting 0.
  std::optional<int> counter;
  friend void PrintTo(const GraphCase& c, std::ostream* os) { *os << c.name; }
};

class SmallGraphTest : public ::testing::TestWithParam<GraphCase> {};

// One body serves all the shapes. The counter is compared as an optional, so a node that set it by
// mistake would fail the cases that expect nullopt.
TEST_P(SmallGraphTest, RunsTheExpectedNodes) {
  Graph g;
  GetParam().build(g);
  RunState out = g.compile()->invoke(GetParam().input);
  EXPECT_EQ(trail_of(out), GetParam().trail);
  EXPECT_EQ(out.counter, GetParam().counter);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SmallGraphTest,
    ::testing::Values(
        GraphCase{"PlainEdges",
                  [](Graph& g) {
                    g.add_node("a", visit("a")).add_node("b", visit("b")).add_node("c", visit("c"));
                    g.add_edge(START, "a").add_edge("a", "b").add_edge("b", "c").add_edge("c", END);
                  },
                  {}, {"a", "b", "c"}, std::nullopt},
        GraphCase{"ConditionalWithPathMap",
                  [](Graph& g) {
                    g.add_node("a", visit("a")).add_node("b", visit("b")).add_node("c", visit("c"));
                    g.add_edge(START, "a");
                    // The router returns a label, not a node: "right" is looked up in the map and
                    // leads to c, so b never runs.
                    g.add_conditional_edges("a", route_of, PathMap{{"left", "b"}, {"right", "c"}});
                    g.add_edge("b", END).add_edge("c", END);
                  },
                  RunState{.route = "right"}, {"a", "c"}, std::nullopt},
        GraphCase{"ConditionalWithoutPathMapNamesTheNode",
                  [](Graph& g) {
                    g.add_node("a", visit("a")).add_node("b", visit("b")).add_node("c", visit("c"));
                    // With no path map the router's return value is itself the name of the next
                    // node, here "b".
                    g.add_edge(START, "a").add_conditional_edges("a", route_of);
                    g.add_edge("b", END).add_edge("c", END);
                  },
                  RunState{.route = "b"}, {"a", "b"}, std::nullopt},
        GraphCase{"RouterReturnsEnd",
                  [](Graph& g) {
                    g.add_node("a", visit("a")).add_node("b", visit("b"));
                    // A router may end the run directly. Node b has no edge leading to it, and the
                    // graph still compiles.
                    g.add_edge(START, "a").add_conditional_edges("a", [](const RunState&) { return END; });
                    g.add_edge("b", END);
                  },
                  {}, {"a"}, std::nullopt},
        GraphCase{"PathMapLeadsToEnd",
                  [](Graph& g) {
                    g.add_node("a", visit("a")).add_node("b", visit("b"));
                    // END may also stand as a target in a path map: "done" ends the run after a,
                    // and the other label goes unused.
                    g.add_edge(START, "a").add_conditional_edges("a", route_of, PathMap{{"done", END}, {"more", "b"}});
                    g.add_edge("b", END);
                  },
                  RunState{.route = "done"}, {"a"}, std::nullopt},
        GraphCase{"ConditionalEntry",
                  [](Graph& g) {
                    g.add_node("a", visit("a")).add_node("b", visit("b"));
                    // The first node can be chosen by a router too. It reads the input state,
                    // since no node has run yet.
                    g.add_conditional_edges(START, route_of).add_edge("a", END).add_edge("b", END);
                  },
                  RunState{.route = "b"}, {"b"}, std::nullopt},
        GraphCase{"CycleWithACounter",
                  [](Graph& g) {
                    // The counter rises from absent to 1, 2 and 3, and each pass puts its number
                    // into the trail as inc1, inc2, inc3.
                    g.add_node("inc", [](const RunState& s) {
                      int count = s.counter.value_or(0) + 1;
                      RunState u = visited("inc" + std::to_string(count));
                      u.counter = count;
                      return u;
                    });
                    // The router sees the state after the node's update was merged. With 1 and 2
                    // it goes round again; with 3 the test 3 < 3 fails and the run ends, so the
                    // node runs three times.
                    g.add_edge(START, "inc").add_conditional_edges("inc", [](const RunState& s) {
                      return s.counter.value_or(0) < 3 ? "inc" : END;
                    });
                  },
                  {}, {"inc1", "inc2", "inc3"}, 3},
        GraphCase{"NodeReturningNothingChangesNothing",
                  [](Graph& g) {
                    // An update with no key present must leave both kinds of key alone: the
                    // appended trail keeps "before" and the replaced counter keeps 7.
                    g.add_node("quiet", [](const RunState&) { return RunState{}; }).add_node("a", visit("a"));
                    g.add_edge(START, "quiet").add_edge("quiet", "a").add_edge("a", END);
                  },
                  RunState{.trail = std::vector<std::string>{"before"}, .counter = 7}, {"before", "a"}, 7},
        GraphCase{"NodeObject",
                  [](Graph& g) {
                    // A node may be an object instead of a function. It finds counter 1 in the
                    // input and returns 2; the trail stays empty because it adds no name.
                    g.add_node("count", std::make_shared<CounterNode>());
                    g.add_edge(START, "count").add_edge("count", END);
                  },
                  RunState{.counter = 1}, {}, 2},
        GraphCase{"WholeStateReturnedIsNotAppendedTwice",
                  [](Graph& g) {
                    g.add_node("a", visit("a"));
                    // This node returns the full state instead of a bare update. The held trail is
                    // {a} and the returned one {a, whole}; since the returned list starts with the
                    // held one, only "whole" is added. Dereferencing trail relies on a having run
                    // first.
                    g.add_node("whole", [](const RunState& s) {
                      RunState out = s;
                      out.trail->push_back("whole");
                      out.counter = 1;
                      return out;
                    });
                    // Returns the state untouched, so its trail equals the held one and nothing is
                    // added. Appending blindly would repeat the whole path here.
                    g.add_node("same", [](const RunState& s) { return s; });
                    g.add_node("b", visit("b"));
                    g.add_edge(START, "a").add_edge("a", "whole").add_edge("whole", "same");
                    g.add_edge("same", "b").add_edge("b", END);
                  },
                  {}, {"a", "whole", "b"}, 1}),
    [](const auto& info) { return info.param.name; });

// ---- Subgraphs and streaming ---------------------------------------------------

using Seen = std::tuple<std::vector<std::string>, std::string, std::vector<std::string>>;  // ns, node, update trail

class SubgraphTest : public ::testing::Test {
 protected:
  // Chains the names in the order given, from START through each node to END.
  static std::shared_ptr<const CompiledGraph<RunState>> linear(const std::vector<std::string>& names) {
    Graph g;
    // Holds the source of the next edge. It begins as START, so the first name gets the entry
    // edge, and after the loop it is the last node, which gets the edge to END.
    std::string previous = START;
    for (const auto& name : names) {
      g.add_node(name, visit(name)).add_edge(previous, name);
      previous = name;
    }
    g.add_edge(previous, END);
    return g.compile();
  }

  // pre -> sub (s1 -> s2) -> post
  static std::shared_ptr<const CompiledGraph<RunState>> parent() {
    Graph g;
    // A compiled graph is handed to add_node like any other node.
    g.add_node("pre", visit("pre")).add_node("sub", linear({"s1", "s2"})).add_node("post", visit("post"));
    g.add_edge(START, "pre").add_edge("pre", "sub").add_edge("sub", "post").add_edge("post", END);
    return g.compile();
  }

  // Gathers the items in the order the callback receives them. Only the update's trail is kept,
  // not the merged state, so the tests can see what each node itself contributed.
  std::vector<Seen> stream(const CompiledGraph<RunState>& graph, const RunState& input = {}) {
    std::vector<Seen> seen;
    graph.stream(input, RunConfig(), [&](const StreamItem<RunState>& item) {
      seen.emplace_back(item.ns, item.node, trail_of(item.update));
    });
    return seen;
  }
};

// The subgraph starts from the parent's state and returns its own final trail, {start, pre, s1,
// s2}. The merge recognises the two held names at the front and adds just s1 and s2.
TEST_F(SubgraphTest, SubgraphRunsAsOneNodeAndItsOutputMergesWithoutRepeats) {
  RunState out = parent()->invoke(RunState{.trail = std::vector<std::string>{"start"}});
  EXPECT_THAT(trail_of(out), ElementsAre("start", "pre", "s1", "s2", "post"));
}

// Items from inside carry the namespace {sub} and arrive while the subgraph runs; the item of sub
// itself follows once it is done. Its update is the subgraph's whole trail, so "pre" appears there
// again although the merged state holds it once.
TEST_F(SubgraphTest, StreamDeliversNestedItemsWithTheirNamespaceBeforeTheSubgraphNode) {
  using V = std::vector<std::string>;
  EXPECT_THAT(stream(*parent()), ElementsAre(Seen{V{}, "pre", V{"pre"}}, Seen{V{"sub"}, "s1", V{"s1"}},
                                             Seen{V{"sub"}, "s2", V{"s2"}}, Seen{V{}, "sub", V{"pre", "s1", "s2"}},
                                             Seen{V{}, "post", V{"post"}}));
}

// Namespaces are read from the outside in: leaf runs under {mid, inner}, inner under {mid}, and
// mid at the top with an empty one. The items come in the opposite order, because a graph finishes
// after the nodes within it.
TEST_F(SubgraphTest, NamespaceOfADeeperGraphListsEverySubgraphNode) {
  Graph middle;
  middle.add_node("inner", linear({"leaf"})).add_edge(START, "inner").add_edge("inner", END);
  Graph top;
  top.add_node("mid", middle.compile()).add_edge(START, "mid").add_edge("mid", END);
  using V = std::vector<std::string>;
  EXPECT_THAT(stream(*top.compile()),
              ElementsAre(Seen{V{"mid", "inner"}, "leaf", V{"leaf"}}, Seen{V{"mid"}, "inner", V{"leaf"}},
                          Seen{V{}, "mid", V{"leaf"}}));
}

// Streaming only adds the callback; the returned state must not depend on which of the two calls
// ran the graph.
TEST_F(SubgraphTest, StreamReturnsTheSameFinalStateAsInvoke) {
  auto graph = parent();
  RunState streamed = graph->stream(RunState{}, RunConfig(), [](const StreamItem<RunState>&) {});
  EXPECT_EQ(streamed, graph->invoke(RunState{}));
}

// ---- Recursion limit -------------------------------------------------------------

std::shared_ptr<const CompiledGraph<RunState>> endless(std::atomic<int>* runs) {
  Graph g;
  g.add_node("loop", [runs](const RunState&) {
    ++*runs;
    return RunState{};
  });
  // The loop edge is the node's one outgoing edge, so compile() accepts the graph although END
  // can't be reached. Only the limit stops it.
  g.add_edge(START, "loop").add_edge("loop", "loop");
  return g.compile();
}

// With a limit of 5 the node runs five times and five items are delivered; the error comes instead
// of a sixth step. Work done before the limit is therefore already seen by the callback.
TEST(RecursionLimit, EndlessCycleStopsWithTheEnginesErrorAfterTheLimit) {
  std::atomic<int> runs = 0;
  int items = 0;
  try {
    endless(&runs)->stream(RunState{}, RunConfig{.recursion_limit = 5}, [&](const auto&) { ++items; });
    // Without this line the test would pass silently if the run ended normally.
    FAIL() << "expected GraphRecursionError";
  } catch (const GraphRecursionError& e) {
    EXPECT_STREQ(e.what(), "Recursion limit of 5 reached without hitting a stop condition.");
    EXPECT_STREQ(e.kind(), "GraphRecursionError");
  }
  EXPECT_EQ(runs.load(), 5);
  EXPECT_EQ(items, 5);
}

// The error is caught here by its base class, so code that handles core::Error in general also
// gets this one. The config is left out to let the default limit apply.
TEST(RecursionLimit, DefaultLimitIs1000AndTheErrorIsACoreError) {
  std::atomic<int> runs = 0;
  try {
    endless(&runs)->invoke(RunState{});
    FAIL() << "expected an error";
  } catch (const core::Error& e) {
    EXPECT_STREQ(e.what(), "Recursion limit of 1000 reached without hitting a stop condition.");
  }
  EXPECT_EQ(runs.load(), 1000);
}

// The outer graph takes three steps, pre, sub and post, and the inner one also takes three. A
// limit of 3 is enough for all five names in the trail, so inner steps aren't charged to the outer
// count. A limit of 2 is too low for either graph.
TEST(RecursionLimit, ExactlyTheLimitIsAllowedAndASubgraphCountsItsOwnSteps) {
  Graph inner;
  inner.add_node("s1", visit("s1")).add_node("s2", visit("s2")).add_node("s3", visit("s3"));
  inner.add_edge(START, "s1").add_edge("s1", "s2").add_edge("s2", "s3").add_edge("s3", END);
  Graph outer;
  outer.add_node("pre", visit("pre")).add_node("sub", inner.compile()).add_node("post", visit("post"));
  outer.add_edge(START, "pre").add_edge("pre", "sub").add_edge("sub", "post").add_edge("post", END);
  auto graph = outer.compile();
  EXPECT_EQ(trail_of(graph->invoke({}, RunConfig{.recursion_limit = 3})).size(), 5U);
  EXPECT_THROW(graph->invoke({}, RunConfig{.recursion_limit = 2}), GraphRecursionError);
}

// ---- Exceptions --------------------------------------------------------------------

class HaltError : public std::runtime_error {
 public:
  HaltError(std::string message, int status) : std::runtime_error(std::move(message)), status(status) {}
  // A field beyond the message: it survives only if the very exception object type comes through,
  // not a wrapper or a copy of its base part.
  int status;
};

struct ExitRequest {  // not an exception class at all
  int code;
};

struct ThrowCase {
  std::string name;
  bool stream;
  // Puts the failing graph inside another one as a subgraph.
  bool nested;
  // Moves the throw from the node to the router behind it, by which time the node has finished.
  bool from_router;
  friend void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.name; }
};

class ExceptionTest : public ::testing::TestWithParam<ThrowCase> {
 protected:
  // pre -> [sub: fail] -> END, or pre -> fail -> END; the failure is in the
  // node itself or in the router after it.
  std::shared_ptr<const CompiledGraph<RunState>> graph() const {
    const auto& c = GetParam();
    Graph failing;
    if (c.from_router) {
      failing.add_node("fail", visit("fail"));
      // The return type has to be written out: a lambda that only throws would otherwise be
      // deduced to return void and not fit as a router. The node lambda below needs it for the
      // same reason.
      failing.add_conditional_edges("fail", [](const RunState&) -> std::string { throw HaltError("halted", 7); });
    } else {
      failing.add_node("fail", [](const RunState&) -> RunState { throw HaltError("halted", 7); });
      failing.add_edge("fail", END);
    }
    failing.add_edge(START, "fail");
    Graph g;
    g.add_node("pre", visit("pre"));
    if (c.nested) {
      g.add_node("sub", failing.compile()).add_edge("pre", "sub").add_edge("sub", END);
      g.add_edge(START, "pre");
      return g.compile();
    }
    // Without nesting the failing graph runs alone and starts at fail, so the outer builder isn't
    // used.
    return failing.compile();
  }
};

// The handler names the exact type and reads its status, so an engine that translated or wrapped
// exceptions would fail here.
TEST_P(ExceptionTest, NodeAndRouterExceptionsLeaveUnchanged) {
  auto compiled = graph();
  std::vector<std::string> seen;
  try {
    if (GetParam().stream) {
      compiled->stream(RunState{}, RunConfig(), [&](const StreamItem<RunState>& item) { seen.push_back(item.node); });
    } else {
      compiled->invoke(RunState{});
    }
    FAIL() << "expected HaltError";
  } catch (const HaltError& e) {
    EXPECT_STREQ(e.what(), "halted");
    EXPECT_EQ(e.status, 7);
  }
  // The items expected before the throw. "pre" exists only in the nested graph. "fail" is
  // delivered only when its router throws, since a node that throws has no update to report. The
  // node "sub" never finishes, so it is never listed. RouterStreamThroughSubgraph thus expects
  // {pre, fail}.
  std::vector<std::string> expected;
  if (GetParam().stream) {
    if (GetParam().nested) expected.push_back("pre");
    if (GetParam().from_router) expected.push_back("fail");
  }
  EXPECT_EQ(seen, expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, ExceptionTest,
                         ::testing::Values(ThrowCase{"Invoke", false, false, false},
                                           ThrowCase{"Stream", true, false, false},
                                           ThrowCase{"InvokeThroughSubgraph", false, true, false},
                                           ThrowCase{"StreamThroughSubgraph", true, true, false},
                                           ThrowCase{"RouterInvoke", false, false, true},
                                           ThrowCase{"RouterStreamThroughSubgraph", true, true, true}),
                         [](const auto& info) { return info.param.name; });

TEST(Exceptions, ANonStandardThrownValuePassesThroughASubgraph) {
  Graph inner;
  // ExitRequest has no std::exception base, so a handler for standard exceptions would not match
  // it; it has to pass both graph levels by itself.
  inner.add_node("exit", [](const RunState&) -> RunState { throw ExitRequest{3}; });
  inner.add_edge(START, "exit").add_edge("exit", END);
  Graph outer;
  outer.add_node("sub", inner.compile()).add_edge(START, "sub").add_edge("sub", END);
  try {
    outer.compile()->invoke(RunState{});
    FAIL() << "expected ExitRequest";
  } catch (const ExitRequest& e) {
    EXPECT_EQ(e.code, 3);
  }
}

// ---- Validation --------------------------------------------------------------------

struct InvalidCase {
  std::string name;
  // Adds only edges; nodes a and b are already in the builder when it is called.
  std::function<void(Graph&)> build;
  std::string message;
  friend void PrintTo(const InvalidCase& c, std::ostream* os) { *os << c.name; }
};

class CompileValidationTest : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(CompileValidationTest, CompileRefusesWithAMessageNamingTheNode) {
  Graph g;
  g.add_node("a", visit("a")).add_node("b", visit("b"));
  // Runs outside the try block, so a wrong edge must be accepted while it is added and refused
  // only by compile(). Nodes may be added after the edges that name them, so the check can't come
  // sooner.
  GetParam().build(g);
  try {
    g.compile();
    FAIL() << "expected InvalidValueError";
  } catch (const core::InvalidValueError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

// A plain C string, which is why the cases below wrap their first part in std::string before
// adding it.
const auto kSequential = "; execution is sequential, so each node has exactly one successor";

// Some cases hold more than one fault and so fix the order of the checks.
// ConditionalFromUnknownNode, EdgeFromEnd and EdgeToStart have no entry edge either, yet the bad
// end of the edge is reported. EdgeToUnknownNode also leaves b without an outgoing edge, and again
// the unknown node comes first.
INSTANTIATE_TEST_SUITE_P(
    Faults, CompileValidationTest,
    ::testing::Values(
        InvalidCase{"NoEntryEdge", [](Graph& g) { g.add_edge("a", "b").add_edge("b", END); },
                    "The graph has no entry point: add an edge from START to the first node"},
        InvalidCase{"EdgeToUnknownNode", [](Graph& g) { g.add_edge(START, "a").add_edge("a", "ghost"); },
                    "Edge 'a' -> 'ghost' leads to unknown node 'ghost'"},
        InvalidCase{"EdgeFromUnknownNode",
                    [](Graph& g) { g.add_edge(START, "a").add_edge("a", "b").add_edge("ghost", "b"); },
                    "Edge 'ghost' -> 'b' starts at unknown node 'ghost'"},
        InvalidCase{"PathMapNamesUnknownNode",
                    [](Graph& g) { g.add_edge(START, "a").add_conditional_edges("a", route_of, PathMap{{"go", "ghost"}}); },
                    "The conditional edge from 'a' (label 'go') leads to unknown node 'ghost'"},
        InvalidCase{"ConditionalFromUnknownNode", [](Graph& g) { g.add_conditional_edges("ghost", route_of); },
                    "The conditional edge from 'ghost' starts at unknown node 'ghost'"},
        InvalidCase{"EdgeFromEnd", [](Graph& g) { g.add_edge(END, "a"); }, "Edge '__end__' -> 'a' cannot start at END"},
        InvalidCase{"EdgeToStart", [](Graph& g) { g.add_edge("a", START); },
                    "Edge 'a' -> '__start__' cannot lead to START"},
        InvalidCase{"NodeWithoutOutgoingEdge", [](Graph& g) { g.add_edge(START, "a").add_edge("a", "b"); },
                    "Node 'b' has no outgoing edge: add an edge to the next node or to END"},
        InvalidCase{"TwoPlainEdges",
                    [](Graph& g) { g.add_edge(START, "a").add_edge("a", "b").add_edge("a", END).add_edge("b", END); },
                    std::string("Node 'a' has more than one outgoing edge (an edge to 'b', an edge to '__end__')") +
                        kSequential},
        InvalidCase{"PlainAndConditionalEdge",
                    [](Graph& g) {
                      // A router counts as an outgoing edge like any other, so it can't serve as a
                      // fallback beside a plain edge.
                      g.add_edge(START, "a").add_edge("a", "b").add_conditional_edges("a", route_of).add_edge("b", END);
                    },
                    std::string("Node 'a' has more than one outgoing edge (an edge to 'b', a conditional edge)") +
                        kSequential},
        InvalidCase{"TwoEntryEdges",
                    [](Graph& g) { g.add_edge(START, "a").add_edge(START, "b").add_edge("a", END).add_edge("b", END); },
                    std::string("START has more than one outgoing edge (an edge to 'a', an edge to 'b')") +
                        kSequential}),
    [](const auto& info) { return info.param.name; });

// Unlike faults in the edges, these are refused by the add call itself, before compile() is
// reached.
TEST(AddNodeValidation, RepeatedReservedEmptyAndNullNodesAreRefused) {
  Graph g;
  g.add_node("a", visit("a"));
  // Turns the outcome into text, so each check below fits on one line. Another type of exception
  // isn't caught and fails the test.
  auto message = [&](const std::function<void()>& add) {
    try {
      add();
    } catch (const core::InvalidValueError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { g.add_node("a", visit("a")); }), "Node 'a' is already in the graph");
  EXPECT_EQ(message([&] { g.add_node(START, visit("x")); }), "Node name '__start__' is reserved");
  EXPECT_EQ(message([&] { g.add_node(END, visit("x")); }), "Node name '__end__' is reserved");
  EXPECT_EQ(message([&] { g.add_node("", visit("x")); }), "A node name must not be empty");
  // The null pointer is given the node type, so it picks the overload for node objects.
  EXPECT_EQ(message([&] { g.add_node("n", std::shared_ptr<Node<RunState>>()); }),
            "The node object given for 'n' is empty");
  EXPECT_EQ(message([&] { g.add_conditional_edges("a", Router<RunState>()); }), "The router given for 'a' is empty");
  // Refused calls must leave nothing behind: after all these attempts the builder still holds just
  // the first node.
  EXPECT_EQ(g.node_names(), std::vector<std::string>{"a"});
}

struct LabelCase {
  std::string name;
  // nullopt means the router's answer is taken as a node name; otherwise it must be one of the
  // map's labels.
  std::optional<PathMap> path_map;
  std::string message;
  friend void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }
};

class RouterLabelTest : public ::testing::TestWithParam<LabelCase> {};

// A router's answer is known only once it runs, so compile() accepts both graphs and the error
// comes from invoke.
TEST_P(RouterLabelTest, UnknownLabelFailsTheRun) {
  Graph g;
  g.add_node("a", visit("a")).add_node("b", visit("b"));
  g.add_edge(START, "a").add_conditional_edges("a", route_of, GetParam().path_map).add_edge("b", END);
  try {
    g.compile()->invoke(RunState{.route = "sideways"});
    FAIL() << "expected InvalidValueError";
  } catch (const core::InvalidValueError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Labels, RouterLabelTest,
    ::testing::Values(LabelCase{"NotInPathMap", PathMap{{"left", "b"}, {"right", END}},
                                "The router after 'a' returned 'sideways', which its path map does not hold "
                                "(labels: 'left', 'right')"},
                      LabelCase{"NamesNoNode", std::nullopt,
                                "The router after 'a' returned 'sideways', which names no node of the graph"}),
    [](const auto& info) { return info.param.name; });

// ---- Run configuration, reuse, shape ---------------------------------------------

TEST(RunConfiguration, NodesOfTheGraphAndItsSubgraphsSeeThreadIdAndSettings) {
  // The subgraph's node reads the config that was given to the outer graph's invoke. What it
  // stores in thread and setting reaches the final state through the merge of the subgraph's
  // result.
  Graph inner;
  inner.add_node("read", [](const RunState&, const RunConfig& config) {
    // at() throws when the setting is missing, so a config that got lost on the way down would not
    // pass as an empty value.
    return RunState{.thread = config.thread_id, .setting = config.configurable.at("model")};
  });
  inner.add_edge(START, "read").add_edge("read", END);
  Graph outer;
  outer.add_node("first", [](const RunState&, const RunConfig& config) {
    // Writes the thread id into the trail to show that a node of the outer graph sees it as well.
    return RunState{.trail = std::vector<std::string>{config.thread_id}};
  });
  outer.add_node("sub", inner.compile()).add_edge(START, "first").add_edge("first", "sub").add_edge("sub", END);
  RunState out = outer.compile()->invoke({}, RunConfig{.thread_id = "1", .configurable = {{"model", "small"}}});
  EXPECT_THAT(trail_of(out), ElementsAre("1"));
  EXPECT_EQ(out.thread, "1");
  EXPECT_EQ(out.setting, "small");
}

TEST(RunConfiguration, NodeObjectCanBeCalledWithTheStateAlone) {
  // Held by its base type, so the one-argument call is looked up in Node and still has to reach
  // the override: 4 becomes 5.
  std::shared_ptr<Node<RunState>> node = std::make_shared<CounterNode>();
  EXPECT_EQ(node->invoke(RunState{.counter = 4}).counter, 5);
}

std::shared_ptr<const CompiledGraph<RunState>> counting_cycle() {
  Graph g;
  // The name uses the counter before the step and the update stores it after, so the passes give
  // inc0 to inc3 with counters 1 to 4. At 4 the router answers "stop".
  g.add_node("inc", [](const RunState& s) {
    RunState u = visited("inc" + std::to_string(s.counter.value_or(0)));
    u.counter = s.counter.value_or(0) + 1;
    return u;
  });
  g.add_edge(START, "inc").add_conditional_edges(
      "inc", [](const RunState& s) { return s.counter.value_or(0) < 4 ? "again" : "stop"; },
      PathMap{{"again", "inc"}, {"stop", END}});
  return g.compile();
}

// Both runs start from an empty state. A counter or trail left in the compiled graph by the first
// would change the second.
TEST(Reuse, ACompiledGraphRunTwiceGivesTheSameResult) {
  auto graph = counting_cycle();
  RunState first = graph->invoke(RunState{});
  RunState second = graph->invoke(RunState{});
  EXPECT_EQ(first, second);
  EXPECT_THAT(trail_of(first), ElementsAre("inc0", "inc1", "inc2", "inc3"));
}

// Four threads make 25 runs each on one shared graph, 100 in all, and compare them with a run made
// beforehand.
TEST(Reuse, ACompiledGraphRunsOnSeveralThreadsAtOnce) {
  auto graph = counting_cycle();
  RunState expected = graph->invoke(RunState{});
  // The workers only count; the check is made once on the main thread. It is atomic because
  // several threads may add to it at once.
  std::atomic<int> mismatches = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i)
        if (!(graph->invoke(RunState{}) == expected)) ++mismatches;
    });
  }
  // Joining must come before the count is read and before the locals that the threads hold by
  // reference go away.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(Shape, BuilderAndCompiledGraphListNodesAndEdgesInTheOrderAdded) {
  Graph g;
  // This edge names a before the node exists, which the builder allows.
  g.add_edge(START, "a");
  g.add_node("a", visit("a")).add_node("b", visit("b"));
  g.add_conditional_edges("a", route_of, PathMap{{"next", "b"}}).add_edge("b", END);
  auto compiled = g.compile();
  EXPECT_EQ(compiled->node_names(), (std::vector<std::string>{"a", "b"}));
  // Conditional edges have a list of their own, so a's router doesn't appear among the plain
  // edges.
  EXPECT_EQ(compiled->edges(), (std::vector<Edge>{{START, "a"}, {"b", END}}));
  EXPECT_EQ(compiled->conditional_edges(), (std::vector<ConditionalEdge>{{"a", PathMap{{"next", "b"}}}}));
  // Compiling leaves the builder's edges in place.
  EXPECT_EQ(g.edges(), compiled->edges());
}

}  // namespace
}  // namespace rirorer::graph
