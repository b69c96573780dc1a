/*
 * Runs small graphs through run and checks the pair it returns: an exception pointer and the last
 * item the graph produced. An ordinary node error is logged, followed by a process clean-up, and
 * comes back as the pointer together with the last item before it. A stop signal leaves run as a
 * thrown ExitRequest instead, without the failure lines. The captured log therefore shows which of
 * the two paths was taken.
 */
#include "workflow/runner/workflow_runner.hpp"

#include <csignal>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/run_folder_test_support.hpp"
#include "task_loop_doubles.hpp"

namespace rirorer::workflow::runner {
namespace {

using run_folder_test::LoggedLine;
using run_folder_test::RootLogCapture;
using test_doubles::chain;
using test_doubles::FixTaskState;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Gives a state in which just issue_id is set, so the id in the final state tells which node's
// update it came from.
FixTaskState with_issue(const std::string& issue_id) {
  FixTaskState state;
  state.issue_id = issue_id;
  return state;
}

class Runner : public ::testing::Test {
 protected:
  ProcessRegistry registry;
  // Collects the lines of the run and of the process clean-up in one list, so that their order can
  // be compared as well as their text.
  RootLogCapture log;

  std::vector<std::string> messages() const { return log.messages(); }
};

// An item carries the node's name, the path of subgraphs around it and the update the node
// returned. Each new item replaces the one before, so after "first" and "second" just the item of
// "second" is left.
TEST_F(Runner, KeepsTheLastItemAsTheFinalState) {
  auto graph = chain({{"first", [](const FixTaskState&) { return with_issue("1"); }},
                      {"second", [](const FixTaskState&) { return with_issue("2"); }}});
  auto [error, final_state] = run(*graph, FixTaskState{}, registry);
  EXPECT_FALSE(error);
  ASSERT_TRUE(final_state);
  EXPECT_EQ(final_state->node, "second");
  // An empty path means the node belongs to the outermost graph; a node inside a subgraph carries
  // that subgraph's node name here.
  EXPECT_THAT(final_state->ns, IsEmpty());
  EXPECT_EQ(final_state->update.issue_id, "2");
  EXPECT_THAT(messages(), IsEmpty());  // a normal end leaves the registry alone
}

TEST_F(Runner, AnItemWithAnEmptyUpdateStillReplacesTheFinalState) {
  auto graph = chain({{"first", [](const FixTaskState&) { return with_issue("1"); }},
                      {"quiet", [](const FixTaskState&) { return FixTaskState{}; }}});
  auto [error, final_state] = run(*graph, FixTaskState{}, registry);
  ASSERT_TRUE(final_state);
  EXPECT_EQ(final_state->node, "quiet");
  // The final state is the last update and not the merged state: the id "1" set by the first node
  // does not show up in it.
  EXPECT_EQ(final_state->update, FixTaskState{});
}

// Nodes inside a subgraph produce items of their own. The items are setup, then inner_ok under the
// path "sub"; inner_fails throws, so the outer node "sub" never completes and adds no item after
// inner_ok.
TEST_F(Runner, TheLastItemMayComeFromASubgraph) {
  auto inner = chain({{"inner_ok", [](const FixTaskState&) { return with_issue("inner"); }},
                      {"inner_fails", [](const FixTaskState&) -> FixTaskState { throw std::runtime_error("inner"); }}});
  graph::StateGraph<FixTaskState> outer;
  outer.add_node("setup", [](const FixTaskState&) { return with_issue("outer"); });
  outer.add_node("sub", inner);
  outer.add_edge(graph::START, "setup");
  outer.add_edge("setup", "sub");
  outer.add_edge("sub", graph::END);
  auto [error, final_state] = run(*outer.compile(), FixTaskState{}, registry);
  ASSERT_TRUE(error);
  ASSERT_TRUE(final_state);
  EXPECT_THAT(final_state->ns, ElementsAre("sub"));
  EXPECT_EQ(final_state->node, "inner_ok");
  EXPECT_EQ(final_state->update.issue_id, "inner");
}

// Here the subgraph completes, so the outer node "sub" adds its own item after the inner one. That
// item has an empty path and carries the id the subgraph set.
TEST_F(Runner, AfterASubgraphEndsItsNodeIsTheLastItem) {
  auto inner = chain({{"inner", [](const FixTaskState&) { return with_issue("inner"); }}});
  graph::StateGraph<FixTaskState> outer;
  outer.add_node("sub", inner);
  outer.add_edge(graph::START, "sub");
  outer.add_edge("sub", graph::END);
  auto [error, final_state] = run(*outer.compile(), FixTaskState{}, registry);
  ASSERT_TRUE(final_state);
  EXPECT_THAT(final_state->ns, IsEmpty());
  EXPECT_EQ(final_state->node, "sub");
  EXPECT_EQ(final_state->update.issue_id, "inner");
}

TEST_F(Runner, AnErrorOfTheFirstNodeIsReturnedAndCleanedUpOnce) {
  auto graph = chain({{"boom", [](const FixTaskState&) -> FixTaskState { throw core::InvalidValueError("boom"); }}});
  auto [error, final_state] = run(*graph, FixTaskState{}, registry);
  ASSERT_TRUE(error);
  EXPECT_THROW(std::rethrow_exception(error), core::InvalidValueError);  // the same kind, unchanged
  // The first node failed before anything was produced, so there is no last item to report next to
  // the error.
  EXPECT_FALSE(final_state);
  // The list of running processes is logged ahead of the clean-up, while it can still show what
  // was running at the failure. Comparing the complete list also proves that the clean-up ran
  // once.
  EXPECT_THAT(messages(), ElementsAre("Exception occurred during workflow execution: boom",
                                      "Running processes at time of failure: {'app_managers': [], 'script_runners': "
                                      "[], 'child_pids': [], 'registered_ports': []}",
                                      "Cleaning up processes due to workflow failure...", "Starting process cleanup...",
                                      "Process cleanup completed"));
  EXPECT_EQ(log.lines()[0].level, logging::ERROR);
}

TEST_F(Runner, AnErrorAfterSeveralItemsKeepsTheLastItemBeforeIt) {
  auto graph = chain({{"a", [](const FixTaskState&) { return with_issue("a"); }},
                      {"b", [](const FixTaskState&) { return with_issue("b"); }},
                      {"c", [](const FixTaskState&) -> FixTaskState { throw std::runtime_error("c failed"); }}});
  auto [error, final_state] = run(*graph, FixTaskState{}, registry);
  ASSERT_TRUE(error);
  ASSERT_TRUE(final_state);
  // The failing node produces no item, so the result still points at the last node that finished.
  EXPECT_EQ(final_state->node, "b");
}

TEST_F(Runner, AGraphThatNeverEndsHitsTheStepLimit) {
  graph::StateGraph<FixTaskState> g;
  int steps = 0;
  g.add_node("again", [&steps](const FixTaskState&) {
    ++steps;
    return FixTaskState{};
  });
  g.add_edge(graph::START, "again");
  // The edge back to the same node leaves the graph no way to its end; the step limit is what
  // makes run return.
  g.add_edge("again", "again");
  auto [error, final_state] = run(*g.compile(), FixTaskState{}, registry);
  ASSERT_TRUE(error);
  EXPECT_THROW(std::rethrow_exception(error), graph::GraphRecursionError);
  // Each step runs the single node once, so the counter equals the number of steps allowed before
  // the error.
  EXPECT_EQ(steps, RECURSION_LIMIT);
  EXPECT_THAT(messages(), ::testing::Contains("Process cleanup completed"));
}

TEST_F(Runner, EveryRunGetsAFreshConfiguration) {
  std::vector<std::pair<std::string, int>> seen;
  graph::StateGraph<FixTaskState> g;
  // A node may take the run's configuration as a second parameter; this one uses it to record what
  // run passed in.
  g.add_node("look", [&seen](const FixTaskState&, const graph::RunConfig& config) {
    seen.emplace_back(config.thread_id, config.recursion_limit);
    return FixTaskState{};
  });
  g.add_edge(graph::START, "look");
  g.add_edge("look", graph::END);
  // Compiled once and run twice, so anything the first run left in the configuration would show in
  // the second entry.
  auto compiled = g.compile();
  run(*compiled, FixTaskState{}, registry);
  run(*compiled, FixTaskState{}, registry);
  EXPECT_THAT(seen, ElementsAre(std::pair<std::string, int>{"1", 1000}, std::pair<std::string, int>{"1", 1000}));
}

TEST_F(Runner, TheFinalStateIsTracedWithSecretsMasked) {
  // The final state is logged at TRACE, so the logger has to be opened up before the runs.
  logging::get_logger("rirorer.workflow.runner.workflow_runner").set_level(logging::TRACE);
  data::RirorerTask task;
  data::RepositoryIntegration repo;
  // The token sits several levels down, in a repository within the settings of the task, so
  // masking has to reach nested data and not just the top fields of the state.
  repo.personal_access_token = "ghp_secret_value";
  task.settings.emplace();
  task.settings->repositories = {repo};
  auto graph = chain({{"set", [task](const FixTaskState&) {
                        FixTaskState update;
                        update.rirorer_task = std::make_shared<const data::RirorerTask>(task);
                        return update;
                      }}});
  run(*graph, FixTaskState{}, registry);
  // An update without a set field is traced as an empty object, which pins that unset fields are
  // left out of the text.
  auto empty = chain({{"nothing", [](const FixTaskState&) { return FixTaskState{}; }}});
  run(*empty, FixTaskState{}, registry);
  // Comes before the fatal ASSERT_EQ on purpose: that one returns from the test when it fails, and
  // the logger would stay at TRACE for the tests after it.
  logging::get_logger("rirorer.workflow.runner.workflow_runner").set_level(logging::NOTSET);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0].level, logging::TRACE);
  EXPECT_THAT(log.lines()[0].message, HasSubstr("Final state: {\"set\":{\"rirorer_task\""));
  EXPECT_THAT(log.lines()[0].message, ::testing::Not(HasSubstr("ghp_secret_value")));
  EXPECT_EQ(log.lines()[1].message, "Final state: {\"nothing\":{}}");
}

// ---- the exit request of a signal ----

TEST_F(Runner, AnExitRequestDuringANodeLeavesWithoutTheFailurePath) {
  int after = 0;
  // The first node handles the signal and still returns normally, so the exit request does not
  // come from the node's own code. It is raised before "after" gets its turn, which the counter
  // confirms.
  auto graph = chain({{"signalled",
                       [this](const FixTaskState&) {
                         registry.handle_signal(SIGTERM);  // what the signal thread does
                         return with_issue("x");
                       }},
                      {"after", [&after](const FixTaskState&) {
                         ++after;
                         return FixTaskState{};
                       }}});
  try {
    run(*graph, FixTaskState{}, registry);
    FAIL() << "returned";
  } catch (const ExitRequest& request) {
    EXPECT_EQ(request.signal, SIGTERM);
  }
  EXPECT_EQ(after, 0);
  // Only the signal's own clean-up: no failure line, no second clean-up.
  EXPECT_THAT(messages(), ElementsAre("Received signal 15, cleaning up processes...", "Starting process cleanup...",
                                      "Process cleanup completed"));
}

// The signal's clean-up may kill a child process a node is waiting for, and the node then fails
// with an error of its own. Since the stop came first, run throws ExitRequest and does not return
// the runtime_error as a workflow failure.
TEST_F(Runner, AFailureCausedByTheSignalsCleanUpIsTheExitRequest) {
  auto graph = chain({{"child_killed", [this](const FixTaskState&) -> FixTaskState {
                         registry.handle_signal(SIGINT);
                         throw std::runtime_error("child process ended by signal");
                       }}});
  EXPECT_THROW(run(*graph, FixTaskState{}, registry), ExitRequest);
  EXPECT_THAT(messages(), ::testing::Not(::testing::Contains(HasSubstr("Exception occurred"))));
}

}  // namespace
}  // namespace rirorer::workflow::runner
