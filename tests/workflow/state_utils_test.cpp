/*
 * Checks the functions that read a workflow state and name the next edge: whether to bisect,
 * whether to stop the app, and how to retry after failed test runs. The routers decide from the
 * state they are given, plus the flags or manager bound when they were made; the retry counters
 * are raised by separate graph nodes between two routings. A shared fixture captures the log, so
 * tests can compare the logged lines as well as the labels. The last retry test joins router and
 * counter nodes in a compiled graph and follows the loop until the retries run out.
 */
#include "workflow/state_utils.hpp"

#include "testing/log_capture.hpp"
#include "support/graph/graph.hpp"

namespace rirorer::workflow {
namespace {

using state::FixIssueGraphState;
using state::RunTestCasesState;
using rirorer::testing::LoggedLine;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using rirorer::testing::LogCapture;

class StateUtils : public ::testing::Test {
 protected:
  // Captures from DEBUG up, because the retry router logs at that level. GoogleTest builds a new
  // fixture for each test and each table row, so captured lines do not carry over from one to the
  // next.
  LogCapture log_{"rirorer.workflow.state_utils", logging::DEBUG, rirorer::testing::Propagation::stop};
};

// allow_https stays optional so that a test can pass an unset value as well as false.
state::RirorerTaskPtr task(data::RirorerTaskType type, std::optional<bool> allow_https) {
  data::RirorerTask t;
  t.type = type;
  t.allowHttps = allow_https;
  return std::make_shared<const data::RirorerTask>(std::move(t));
}

// errors(0) gives a list that is present but empty, which differs from an unset key. The count
// must not be negative, as it is converted to an unsigned vector size.
std::vector<data::Error> errors(int n) { return std::vector<data::Error>(n, data::Error{.error = "e"}); }

// ---- git bisect -------------------------------------------------------------------------

class FakeProjectsManager {
 public:
  explicit FakeProjectsManager(bool start_errors) : start_errors_(start_errors) {}
  // Counts the calls, so a test can tell whether a router asked for start errors at all, not just
  // what it answered.
  bool has_start_errors() {
    ++calls;
    return start_errors_;
  }
  int calls = 0;

 private:
  bool start_errors_;
};

TEST_F(StateUtils, BisectRoutersFollowThePerformFlag) {
  FixIssueGraphState absent;
  FixIssueGraphState off;
  off.perform_git_bisect = false;
  FixIssueGraphState on;
  on.perform_git_bisect = true;
  auto continues = check_if_git_bisect_continues();
  auto manager = std::make_shared<FakeProjectsManager>(false);
  auto baseline = check_app_state_subgraph_baseline(false, manager);
  // A braced list in a range-for needs one type for its elements, so the plain function is wrapped
  // in StateRouter to match what the two factories return.
  for (const auto& router : {StateRouter<FixIssueGraphState>(check_perform_git_bisect), continues, baseline}) {
    EXPECT_EQ(router(absent), "end");
    EXPECT_EQ(router(off), "end");
    EXPECT_EQ(router(on), "bisect");
  }
  // Just the baseline router holds the manager, and it routed three states. A count of 3 therefore
  // means that it asks even when the flag is absent or off.
  EXPECT_EQ(manager->calls, 3);  // asked afresh on every call
  EXPECT_THAT(log_.logged_lines(), IsEmpty());
}

TEST_F(StateUtils, BaselineRouterWithAppAlreadyStartedNeverAsksTheManager) {
  auto manager = std::make_shared<FakeProjectsManager>(true);
  // The manager would report start errors, yet the route is still "bisect": with true as the first
  // argument, the manager is left out of the decision.
  auto router = check_app_state_subgraph_baseline(true, manager);
  FixIssueGraphState on;
  on.perform_git_bisect = true;
  EXPECT_EQ(router(on), "bisect");
  EXPECT_EQ(manager->calls, 0);
}

TEST_F(StateUtils, BaselineRouterEndsOnStartErrors) {
  auto manager = std::make_shared<FakeProjectsManager>(true);
  // Here the first argument is false, so the start errors count and outweigh a bisect flag that is
  // set.
  auto router = check_app_state_subgraph_baseline(false, manager);
  FixIssueGraphState on;
  on.perform_git_bisect = true;
  EXPECT_EQ(router(on), "end");
  EXPECT_EQ(manager->calls, 1);
}

// ---- HTTPS and stopping the app ---------------------------------------------------------------

TEST_F(StateUtils, HasAllowHttps) {
  // The cast gives the null a definite type. A bare nullptr converts to a raw pointer and to a
  // shared pointer alike, so it would not say which form is meant.
  EXPECT_FALSE(has_allow_https(static_cast<const data::RirorerTask*>(nullptr)));
  EXPECT_FALSE(has_allow_https(state::RirorerTaskPtr()));
  EXPECT_FALSE(has_allow_https(task(data::RirorerTaskType::FIX, std::nullopt)));
  EXPECT_FALSE(has_allow_https(task(data::RirorerTaskType::FIX, false)));
  EXPECT_TRUE(has_allow_https(task(data::RirorerTaskType::FIX, true)));
  EXPECT_THAT(log_.logged_lines(), IsEmpty());
}

struct StopAppCase {
  std::string name;
  std::optional<data::RirorerTaskType> type;  // absent: no task in the state
  std::optional<bool> allow_https;
  std::string expected;
  std::vector<rirorer::testing::LoggedLine> lines;
};
void PrintTo(const StopAppCase& c, std::ostream* os) { *os << c.name; }

// StateUtils already derives from ::testing::Test, so just the parameter interface is added.
// TestWithParam would bring in a second Test base.
class ShouldStopApp : public StateUtils, public ::testing::WithParamInterface<StopAppCase> {};

TEST_P(ShouldStopApp, Routes) {
  const StopAppCase& c = GetParam();
  FixIssueGraphState state;
  if (c.type) state.rirorer_task = task(*c.type, c.allow_https);
  EXPECT_EQ(should_stop_app(state), c.expected);
  // The whole list is compared, so an additional line fails the case, as does any line in the rows
  // that expect none.
  EXPECT_EQ(log_.logged_lines(), c.lines);
}

const rirorer::testing::LoggedLine kDocumentation{logging::INFO, "Skipping app stop since this is a documentation task."};
const rirorer::testing::LoggedLine kHttps{logging::INFO, "allowHttps is set. Routing to access_new_feature instead of stopping the app."};

// The documentation type is decided first: with HTTPS on as well, the route is still the end and
// just the documentation line is logged. For the other types listed, allowHttps set to true leads
// to access_new_feature. False, unset and a missing task all lead to stop_app without a log line.
INSTANTIATE_TEST_SUITE_P(
    Table, ShouldStopApp,
    ::testing::Values(
        StopAppCase{"documentation_https", data::RirorerTaskType::DOCUMENTATION, true, graph::END, {kDocumentation}},
        StopAppCase{"documentation", data::RirorerTaskType::DOCUMENTATION, false, graph::END, {kDocumentation}},
        StopAppCase{"feature_https", data::RirorerTaskType::FEATURE, true, "access_new_feature", {kHttps}},
        StopAppCase{"pull_request_https", data::RirorerTaskType::PULL_REQUEST, true, "access_new_feature", {kHttps}},
        StopAppCase{"unknown_https", data::RirorerTaskType::UNKNOWN, true, "access_new_feature", {kHttps}},
        StopAppCase{"fix", data::RirorerTaskType::FIX, false, "stop_app", {}},
        StopAppCase{"fix_https_null", data::RirorerTaskType::FIX, std::nullopt, "stop_app", {}},
        StopAppCase{"no_task", std::nullopt, std::nullopt, "stop_app", {}}),
    [](const auto& info) { return info.param.name; });

// ---- test-run errors ------------------------------------------------------------------------------

TEST_F(StateUtils, HasTestCaseRunErrors) {
  FixIssueGraphState state;
  EXPECT_FALSE(has_test_case_run_errors(state));
  state.test_cases_run_errors = errors(0);
  EXPECT_FALSE(has_test_case_run_errors(state));
  // An absent list and an empty one are treated alike and log the same line, hence two equal
  // entries for the two calls.
  EXPECT_THAT(log_.logged_lines(), ElementsAre(LoggedLine{logging::DEBUG, "No test cases run errors"},
                                        LoggedLine{logging::DEBUG, "No test cases run errors"}));
  // Drops the two earlier lines so that the size check below counts the next call alone.
  log_.clear();
  state.test_cases_run_errors = errors(1);
  EXPECT_TRUE(has_test_case_run_errors(state));
  ASSERT_EQ(log_.logged_lines().size(), 1u);
  // rfind with position 0 returns 0 just when the message starts with this text. The rest of the
  // rendered error is left open.
  EXPECT_EQ(log_.logged_lines()[0].message.rfind("Test cases run errors found: [Error(", 0), 0u) << log_.logged_lines()[0].message;
}

TEST_F(StateUtils, HasTestCaseRunErrorsOnThePullRequestState) {
  state::GitPRState pr;
  EXPECT_FALSE(has_test_case_run_errors(pr));
  // The errors have two optional levels in this state. A present null has to read as no errors, so
  // checking the outer level alone is not enough before the list is used.
  pr.test_cases_run_errors.emplace(std::nullopt);
  EXPECT_FALSE(has_test_case_run_errors(pr));
  pr.test_cases_run_errors.emplace(errors(2));
  EXPECT_TRUE(has_test_case_run_errors(pr));
}

struct RetryCase {
  std::string name;
  bool ignore;
  int error_count;
  std::optional<bool> not_completed;
  std::optional<int> ai_count;
  std::optional<int> rollback_count;
  std::string expected;
  std::vector<std::string> lines;  // DEBUG messages
};
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class RetryStrategy : public StateUtils, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryStrategy, Routes) {
  const RetryCase& c = GetParam();
  RunTestCasesState state;
  // A count of -1 in the table means that the key is absent, while 0 means an empty list. The
  // guard also keeps the negative number away from errors().
  if (c.error_count >= 0) state.test_cases_run_errors = errors(c.error_count);
  state.test_cases_run_not_completed = c.not_completed;
  state.ai_iteration_retry_count = c.ai_count;
  state.rollback_retry_count = c.rollback_count;
  // The factory binds the ignore flag and returns the router, which is called on the state at
  // once.
  EXPECT_EQ(check_test_cases_run_errors_with_retry_strategy(c.ignore)(state), c.expected);
  std::vector<std::string> messages;
  for (const auto& line : log_.logged_lines()) {
    // Checking the level for every line lets the table hold bare message texts.
    EXPECT_EQ(line.level, logging::DEBUG);
    messages.push_back(line.message);
  }
  EXPECT_EQ(messages, c.lines);
}

const std::string kFound = "Test cases run errors found";
const std::string kNotCompleted = "Test case run did not complete after trigger retries";
const std::string kMax = "Max retries reached for test cases run errors";

// Five AI retries and two rollbacks are the limits. Below 5 the AI retry wins whatever the
// rollback count, as in ai_0_rollback_2. From 5 on, a rollback count of 0 or 1 gives another
// rollback, and 2 or more ends the retries; counts past a limit, such as 7 or 3, act like the
// limit itself. Absent counters read as 0. An incomplete run is retried even with an empty error
// list, and its message takes the place of kFound when there are errors too. The ignore flag comes
// before everything else.
INSTANTIATE_TEST_SUITE_P(
    Table, RetryStrategy,
    ::testing::Values(
        RetryCase{"ignore", true, 3, true, 9, 9, "continue", {"Ignoring test cases run errors"}},
        RetryCase{"no_errors_key", false, -1, std::nullopt, 0, 0, "continue", {"No test cases run errors"}},
        RetryCase{"no_errors", false, 0, false, 7, 7, "continue", {"No test cases run errors"}},
        RetryCase{"counters_absent",
                  false,
                  1,
                  std::nullopt,
                  std::nullopt,
                  std::nullopt,
                  "ai_iteration_retry",
                  {kFound, "AI iteration retry count: 0"}},
        RetryCase{"not_completed_only",
                  false,
                  0,
                  true,
                  0,
                  0,
                  "ai_iteration_retry",
                  {kNotCompleted, "AI iteration retry count: 0"}},
        RetryCase{"not_completed_and_errors",
                  false,
                  2,
                  true,
                  1,
                  0,
                  "ai_iteration_retry",
                  {kNotCompleted, "AI iteration retry count: 1"}},
        RetryCase{
            "ai_4_rollback_1", false, 1, false, 4, 1, "ai_iteration_retry", {kFound, "AI iteration retry count: 4"}},
        RetryCase{
            "ai_0_rollback_2", false, 1, false, 0, 2, "ai_iteration_retry", {kFound, "AI iteration retry count: 0"}},
        RetryCase{"ai_5_rollback_0", false, 1, false, 5, 0, "rollback_retry", {kFound, "Rollback retry count: 0"}},
        RetryCase{"ai_5_rollback_1", false, 1, false, 5, 1, "rollback_retry", {kFound, "Rollback retry count: 1"}},
        RetryCase{"ai_7_rollback_0", false, 1, false, 7, 0, "rollback_retry", {kFound, "Rollback retry count: 0"}},
        RetryCase{"ai_5_rollback_2", false, 1, false, 5, 2, "max_tries_reached", {kFound, kMax}},
        RetryCase{"ai_5_rollback_3", false, 1, false, 5, 3, "max_tries_reached", {kFound, kMax}}),
    [](const auto& info) { return info.param.name; });

// The fix-task loop over the real engine: the test run always fails, the
// counter nodes keep the counters, and the router decides.
TEST_F(StateUtils, RetrySequenceOfATaskWhoseRunsAllFail) {
  std::vector<std::string> labels;
  auto router = check_test_cases_run_errors_with_retry_strategy(false);
  graph::StateGraph<RunTestCasesState> g;
  g.add_node("run_testcases", [](const RunTestCasesState&) {
    RunTestCasesState u;
    u.test_cases_run_errors = errors(1);
    return u;
  });
  // The router just reads the counters, so this node has to lie on the retry path. Without the
  // increment, the loop would get the same answer again and again.
  g.add_node("increase_ai_iteration_retry", [](const RunTestCasesState& s) {
    RunTestCasesState u;
    u.ai_iteration_retry_count = s.ai_iteration_retry_count.value_or(0) + 1;
    return u;
  });
  g.add_node("increase_rollback_retry", [](const RunTestCasesState& s) {
    RunTestCasesState u;
    u.rollback_retry_count = s.rollback_retry_count.value_or(0) + 1;
    // Starting the AI count again gives each rollback five more AI retries. If it stayed at 5, the
    // router would choose the second rollback right after the first and then stop, with no AI
    // retry in between.
    u.ai_iteration_retry_count = 0;
    return u;
  });
  // Returns an empty update, so the counters reach the end of the graph unchanged. Both labels
  // that leave the loop lead to this node.
  g.add_node("reconcile_pr_replies_against_drift", [](const RunTestCasesState&) { return RunTestCasesState{}; });
  g.add_edge(graph::START, "run_testcases");
  g.add_conditional_edges(
      "run_testcases",
      [&](const RunTestCasesState& s) {
        // Keeps each label on its way to the engine. The lambda holds labels and router by
        // reference, so both have to stay alive until invoke returns.
        labels.push_back(router(s));
        return labels.back();
      },
      graph::PathMap{{"continue", "reconcile_pr_replies_against_drift"},
                     {"max_tries_reached", "reconcile_pr_replies_against_drift"},
                     {"ai_iteration_retry", "increase_ai_iteration_retry"},
                     {"rollback_retry", "increase_rollback_retry"}});
  g.add_edge("increase_ai_iteration_retry", "run_testcases");
  g.add_edge("increase_rollback_retry", "run_testcases");
  g.add_edge("reconcile_pr_replies_against_drift", graph::END);

  RunTestCasesState final_state = g.compile()->invoke(RunTestCasesState{});

  std::vector<std::string> expected;
  // Three rounds of five AI retries: the first two close with a rollback and the third with the
  // end of the retries. That makes 18 labels, one for each test run.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 5; ++i) expected.emplace_back("ai_iteration_retry");
    expected.emplace_back(round < 2 ? "rollback_retry" : "max_tries_reached");
  }
  EXPECT_EQ(labels, expected);
  // The last routing changes no counter, so the final state still shows the two values that met
  // their limits.
  EXPECT_EQ(final_state.rollback_retry_count, 2);
  EXPECT_EQ(final_state.ai_iteration_retry_count, 5);
  // The counters the router logged, in order.
  std::vector<std::string> counts;
  for (const auto& line : log_.logged_lines())
    if (line.message.find("count: ") != std::string::npos) counts.push_back(line.message);
  // Of the 18 routings, the last logs kMax instead of a count, which leaves 3 x 5 AI lines and 2
  // rollback lines, 17 in all. The rollback lines stand at index 5 and 11, after each of the first
  // two groups of five.
  ASSERT_EQ(counts.size(), 17u);
  EXPECT_EQ(counts[0], "AI iteration retry count: 0");
  EXPECT_EQ(counts[4], "AI iteration retry count: 4");
  EXPECT_EQ(counts[5], "Rollback retry count: 0");
  EXPECT_EQ(counts[6], "AI iteration retry count: 0");
  EXPECT_EQ(counts[11], "Rollback retry count: 1");
  EXPECT_EQ(counts[16], "AI iteration retry count: 4");
  EXPECT_EQ(log_.logged_lines().back().message, kMax);
}

}  // namespace
}  // namespace rirorer::workflow
