// The failure wrapper of the top-level graph's nodes, alone and inside the
// phase middleware as the fix-task graph builder combines them.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/services/quorvelta/phase_middleware_fakes.hpp"
#include "workflow/middleware/phase_update_middleware.hpp"
#include "workflow/middleware/with_error_detection.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/state/run_test_cases_state.hpp"

namespace rirorer::workflow::middleware {
namespace {

using core::ManualWaitClock;
using state::FailureEntry;
using state::FailureStateFields;
using state::RunTestCasesState;
using rirorer::testing::FakeQuorveltaApiService;
using testing::RecordCollector;

// Used to pick the wrapper's own records out of the collector, since records of other loggers may
// be collected too.
constexpr const char* kWithErrorDetectionLogger = "rirorer.workflow.middleware.with_error_detection";
// The expected log lines and reasons below spell this name out as literals, so changing it means
// changing them as well.
const std::string kName = "Start Application";

// Not a std::exception, like the process's exit request.
struct ExitLike {};

// What the scripted node does when invoked. The throwing variants differ in the type or text of
// the exception, because the wrapper treats them differently.
enum class Behaviour { Return, ThrowOrdinary, ThrowEmptyText, ThrowStop, ThrowSystemFailure, ThrowNonStd };
// None means that an empty function is passed as the check, which is not the same as a check that
// answers false.
enum class Check { None, False, True, Throws };

// A node whose single behaviour is chosen at construction, so that each table row can drive the
// wrapper down one path. It ignores the state and the config it is given, so whatever a test finds
// in the returned state beyond start_app_errors was put there by the layers around it.
class ScriptedNode : public node_action::BaseNodeAction<RunTestCasesState> {
 public:
  explicit ScriptedNode(Behaviour behaviour) : behaviour_(behaviour) {}

  using graph::Node<RunTestCasesState>::invoke;
  RunTestCasesState invoke(const RunTestCasesState&, const graph::RunConfig&) override {
    // Counted before the switch, so runs that end in a throw are included.
    ++runs;
    switch (behaviour_) {
      case Behaviour::Return: {
        RunTestCasesState update;
        update.start_app_errors = true;
        return update;
      }
      case Behaviour::ThrowOrdinary:
        throw core::RuntimeError("compose failed");
      case Behaviour::ThrowEmptyText:
        throw std::runtime_error("");
      case Behaviour::ThrowStop:
        // To the failure wrapper a stop raised inside the node is an ordinary error; the table
        // expects it to be turned into a failure marker and not rethrown.
        throw StopExecutionException("Task 42 has been TERMINATED.", StopExecutionStatus::TERMINATED);
      case Behaviour::ThrowSystemFailure:
        // Rethrows the stored exception, not a fresh one, so that a test can compare pointers to
        // prove the same object came out.
        std::rethrow_exception(system_failure);
      case Behaviour::ThrowNonStd:
        throw ExitLike{};
    }
    // Every enumerator above returns or throws; this only gives the function a value on the path
    // after the switch.
    return {};
  }

  int runs = 0;
  // Public so that tests can compare it with what they caught.
  std::exception_ptr system_failure =
      std::make_exception_ptr(SystemFailureException("Docker", "daemon not running"));

 private:
  Behaviour behaviour_;
};

// The graph state the wrapped node is given: an earlier failure and one
// other key.
RunTestCasesState input_state() {
  RunTestCasesState state;
  state.test_cases_uuid = std::vector<std::string>{"tc-1"};
  // The earlier failure is both in the list and the critical one, so a test can see whether a new
  // failure is appended to the list and replaces the critical entry.
  state.failure_state = FailureStateFields{.failures = std::vector<FailureEntry>{{"Clone Repository", "timeout"}},
                                           .critical_failure = FailureEntry{"Clone Repository", "timeout"}};
  return state;
}

// Must stay equal to what ScriptedNode returns for Behaviour::Return, since the table compares
// against it.
RunTestCasesState node_result() {
  RunTestCasesState update;
  update.start_app_errors = true;
  return update;
}

// The possible endings of a wrapped call. ResultWithMarker puts the failure on the node's own
// update, InputWithMarker puts it on a copy of the whole input state, and the last two let the
// exception leave the wrapper.
enum class Outcome { ResultAsIs, ResultWithMarker, InputWithMarker, Rethrown, PassesThrough };

// One row of the outcome table: the node's behaviour and the kind of check go in, the rest is
// expected. A reason of nullopt and a reason of "" are distinct, as the marker stores them
// differently.
struct DetectionCase {
  std::string name;
  Behaviour behaviour;
  Check check;
  Outcome outcome;
  std::optional<std::string> reason;            // of the new failure entry
  std::optional<std::string> critical_failure;  // get_critical_failure of what is returned
  std::vector<std::string> lines;               // of the wrapper's logger, "LEVEL message"
};
// GoogleTest uses this to show the row name when a case fails.
std::ostream& operator<<(std::ostream& os, const DetectionCase& c) { return os << c.name; }

class WithErrorDetectionTest : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(WithErrorDetectionTest, FollowsTheOutcomeTable) {
  const DetectionCase& c = GetParam();
  RecordCollector records;
  auto node = std::make_shared<ScriptedNode>(c.behaviour);
  std::vector<RunTestCasesState> checked;
  CheckNodeFailed<RunTestCasesState> check;
  // For Check::None the function stays empty, which is how the wrapper is told that there is no
  // check.
  if (c.check != Check::None) {
    check = [&checked, mode = c.check](const RunTestCasesState& result) {
      // Recorded before the possible throw, so a check that breaks still counts as having been
      // called once.
      checked.push_back(result);
      if (mode == Check::Throws) throw std::runtime_error("check broke");
      return mode == Check::True;
    };
  }
  NodeFn<RunTestCasesState> wrapped = with_error_detection<RunTestCasesState>(node, kName, check);
  EXPECT_TRUE(records.lines(kWithErrorDetectionLogger).empty()) << "building the wrapper logs nothing";
  // Wrapping alone must not run the node; that happens only when the returned function is called.
  EXPECT_EQ(node->runs, 0);

  const RunTestCasesState input = input_state();
  // At most one of these three is filled by the call, and the switch below looks at the one its
  // outcome predicts.
  std::optional<RunTestCasesState> returned;
  std::exception_ptr thrown;
  bool non_std = false;
  try {
    returned = wrapped(input);
  } catch (const std::exception&) {
    // ExitLike does not derive from std::exception, so it skips this handler and lands in the next
    // one.
    thrown = std::current_exception();
  } catch (const ExitLike&) {
    non_std = true;
  }

  switch (c.outcome) {
    case Outcome::ResultAsIs:
      ASSERT_TRUE(returned);
      EXPECT_EQ(*returned, node_result());
      break;
    // The new list holds a single entry: the earlier "Clone Repository" failure of the input is
    // not carried into the node's update.
    case Outcome::ResultWithMarker: {
      ASSERT_TRUE(returned);
      RunTestCasesState expected = node_result();
      FailureEntry entry{kName, c.reason};
      expected.failure_state = FailureStateFields{.failures = std::vector<FailureEntry>{entry}, .critical_failure = entry};
      EXPECT_EQ(*returned, expected);
      break;
    }
    // Here the history is kept. For ordinary_error the list becomes "Clone Repository"/"timeout"
    // followed by "Start Application"/"compose failed", and the second entry is also the critical
    // failure.
    case Outcome::InputWithMarker: {
      ASSERT_TRUE(returned);
      RunTestCasesState expected = input;
      FailureEntry entry{kName, c.reason};
      expected.failure_state = FailureStateFields{
          .failures = std::vector<FailureEntry>{{"Clone Repository", "timeout"}, entry}, .critical_failure = entry};
      EXPECT_EQ(*returned, expected);
      break;
    }
    case Outcome::Rethrown:
      // Equality of exception pointers means identity, so a copy or a newly built exception with
      // the same text would fail.
      EXPECT_EQ(thrown, node->system_failure) << "the same exception object";
      break;
    case Outcome::PassesThrough:
      EXPECT_TRUE(non_std);
      break;
  }
  if (returned) {
    // With a reason the text is "[Start Application] compose failed"; with an absent or empty
    // reason it falls back to "critical failure from Start Application".
    EXPECT_EQ(state::get_critical_failure(*returned), c.critical_failure);
  }
  // The check sees the node's own result, never the graph state, and only
  // when the node returned.
  if (c.check != Check::None && c.behaviour == Behaviour::Return) {
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0], node_result());
    EXPECT_FALSE(checked[0].test_cases_uuid.has_value());
  } else {
    EXPECT_TRUE(checked.empty());
  }
  // The whole list is compared, so an extra, missing or reordered line fails the row.
  EXPECT_EQ(records.lines(kWithErrorDetectionLogger), c.lines);
  if (c.outcome == Outcome::InputWithMarker) {
    for (const auto& record : records.records())
      if (record.logger == kWithErrorDetectionLogger && record.level == "ERROR") {
        EXPECT_FALSE(record.exc_text.empty()) << "trace attached";
      }
  }
}

const std::string kExecuting = "DEBUG_UI Executing node Start Application";
const std::string kFinished = "INFO Node Start Application finished execution";

// Rows with a throwing node and Check::True show that the check is not consulted after a throw. A
// check that itself throws is logged as a warning and counts as a failure without a reason, so
// "check broke" appears in the log but not in the marker. The exit request leaves just the first
// line, because the wrapper neither handles nor logs it.
INSTANTIATE_TEST_SUITE_P(
    Table, WithErrorDetectionTest,
    ::testing::Values(
        DetectionCase{"returns_without_check", Behaviour::Return, Check::None, Outcome::ResultAsIs, std::nullopt,
                      std::nullopt, {kExecuting, kFinished}},
        DetectionCase{"returns_check_false", Behaviour::Return, Check::False, Outcome::ResultAsIs, std::nullopt,
                      std::nullopt, {kExecuting, kFinished}},
        DetectionCase{"returns_check_true", Behaviour::Return, Check::True, Outcome::ResultWithMarker, std::nullopt,
                      "critical failure from Start Application",
                      {kExecuting, kFinished, "WARNING Node Start Application failed (detected by check_node_failed)"}},
        DetectionCase{"returns_check_throws", Behaviour::Return, Check::Throws, Outcome::ResultWithMarker,
                      std::nullopt, "critical failure from Start Application",
                      {kExecuting, kFinished, "WARNING Error in check_node_failed for Start Application: check broke"}},
        DetectionCase{"ordinary_error", Behaviour::ThrowOrdinary, Check::True, Outcome::InputWithMarker,
                      "compose failed", "[Start Application] compose failed",
                      {kExecuting, "ERROR Exception while executing node Start Application: compose failed"}},
        DetectionCase{"error_with_empty_text", Behaviour::ThrowEmptyText, Check::None, Outcome::InputWithMarker, "",
                      "critical failure from Start Application",
                      {kExecuting, "ERROR Exception while executing node Start Application: "}},
        DetectionCase{"stop_from_inside_the_node", Behaviour::ThrowStop, Check::None, Outcome::InputWithMarker,
                      "Task 42 has been TERMINATED.", "[Start Application] Task 42 has been TERMINATED.",
                      {kExecuting,
                       "ERROR Exception while executing node Start Application: Task 42 has been TERMINATED."}},
        DetectionCase{"system_failure", Behaviour::ThrowSystemFailure, Check::True, Outcome::Rethrown, std::nullopt,
                      std::nullopt,
                      {kExecuting,
                       "ERROR_UI Technical failure while executing node Start Application: Docker - daemon not "
                       "running"}},
        DetectionCase{"exit_request", Behaviour::ThrowNonStd, Check::True, Outcome::PassesThrough, std::nullopt,
                      std::nullopt, {kExecuting}}),
    [](const ::testing::TestParamInfo<DetectionCase>& info) { return info.param.name; });

// The two layers as the fix-task graph builder stacks them: the phase
// middleware outside, the failure wrapper inside, both under the phase name.
class BothLayersTest : public ::testing::Test {
 protected:
  // Leaves out the check argument, so in these tests a failure can only come from an exception of
  // the node. The same name goes to both layers, which is why their messages all speak of Start
  // Application.
  NodeFn<RunTestCasesState> both(std::shared_ptr<ScriptedNode> node) {
    PhaseUpdateMiddlewareFunc<RunTestCasesState> middleware =
        bind_phase_update_middleware(api, PhaseMiddlewareOptions{nullptr, wait_clock});
    return middleware(kName, with_error_detection<RunTestCasesState>(std::move(node), kName));
  }
  static RunTestCasesState task_state() {
    RunTestCasesState state = input_state();
    // Drops the earlier failure so that any critical failure in the result must come from this
    // run.
    state.failure_state.reset();
    auto task = std::make_shared<data::RirorerTask>();
    task->id = "42";
    state.rirorer_task = state::RirorerTaskPtr(task);
    return state;
  }

  // Shared with the middleware, which lets a test read the recorded calls after the node has
  // finished.
  std::shared_ptr<FakeQuorveltaApiService> api = std::make_shared<FakeQuorveltaApiService>();
  std::shared_ptr<ManualWaitClock> wait_clock = std::make_shared<ManualWaitClock>();
};

TEST_F(BothLayersTest, AnOrdinaryErrorBecomesAFailedPhaseAndTheGraphGoesOn) {
  RunTestCasesState result = both(std::make_shared<ScriptedNode>(Behaviour::ThrowOrdinary))(task_state());
  EXPECT_EQ(state::get_critical_failure(result), "[Start Application] compose failed");
  EXPECT_EQ(result.test_cases_uuid, task_state().test_cases_uuid) << "the whole input state comes back";
  const auto calls = api->calls();
  // Guards the index below: with fewer than two calls, size() - 2 would wrap around, as it is
  // unsigned.
  ASSERT_GE(calls.size(), 2u);
  // The failure wrapper has turned the exception into state by now, so the outer layer learns of
  // it from the returned marker. It ships the reason in the second-to-last call and closes the
  // phase with FAILURE in the last.
  EXPECT_EQ(calls[calls.size() - 2].logs.at(0).message,
            "Node Start Application reported failure via state. Reason: [Start Application] compose failed");
  EXPECT_EQ(calls.back().status, "FAILURE");
}

// Both layers react to the exception and let it go on. Their texts differ: the wrapper logs
// "Docker - daemon not running", while the phase layer reports only "daemon not running".
TEST_F(BothLayersTest, ASystemFailurePassesBothLayersAfterAFailedPhase) {
  auto node = std::make_shared<ScriptedNode>(Behaviour::ThrowSystemFailure);
  std::exception_ptr caught;
  try {
    both(node)(task_state());
  } catch (const SystemFailureException&) {
    caught = std::current_exception();
  }
  // The identity must survive two layers of rethrowing, not just one.
  EXPECT_EQ(caught, node->system_failure);
  // The wrapper's ERROR_UI line is one of the phase's shipped lines.
  EXPECT_EQ(api->shipped_messages(),
            (std::vector<std::string>{
                "DEBUG_UI - Starting execution of Start Application", "DEBUG_UI - Executing node Start Application",
                "ERROR_UI - Technical failure while executing node Start Application: Docker - daemon not running",
                "Node Start Application failed with exception: daemon not running"}));
  EXPECT_EQ(api->calls().back().status, "FAILURE");
}

// What a graph builder's test reads to tell the layers of a node apart: the
// phase middleware it was given, and whether the node inside it is wrapped
// by the failure wrapper (top-level graph) or not (rirorer graphs).
TEST_F(BothLayersTest, TheLayersOfAWrappedNodeCanBeTold) {
  auto node = std::make_shared<ScriptedNode>(Behaviour::Return);
  NodeFn<RunTestCasesState> top_level = both(node);
  const PhaseUpdateNode<RunTestCasesState>* phase = phase_update_node_of(top_level);
  ASSERT_NE(phase, nullptr);
  EXPECT_EQ(phase->node_name(), kName);
  // The phase layer holds either a function or a node object. get_if yields null for the
  // alternative not held, so a non-null result shows that a function was wrapped.
  const auto* inner_fn = std::get_if<NodeFn<RunTestCasesState>>(&phase->node());
  ASSERT_NE(inner_fn, nullptr);
  const ErrorDetectionNode<RunTestCasesState>* detection = error_detection_node_of(*inner_fn);
  ASSERT_NE(detection, nullptr);
  EXPECT_EQ(detection->node_name(), kName);
  // Compares shared pointers: the innermost layer must hold the very node that was passed in.
  EXPECT_EQ(detection->node(), node);
  EXPECT_FALSE(detection->has_check());

  PhaseUpdateMiddlewareFunc<RunTestCasesState> middleware = bind_phase_update_middleware(api);
  // The node object goes in directly, without the failure wrapper, so the phase layer should hold
  // the other alternative.
  NodeFn<RunTestCasesState> rirorer_style = middleware("Collect Context", node);
  const PhaseUpdateNode<RunTestCasesState>* plain = phase_update_node_of(rirorer_style);
  ASSERT_NE(plain, nullptr);
  EXPECT_NE(std::get_if<std::shared_ptr<graph::Node<RunTestCasesState>>>(&plain->node()), nullptr)
      << "the node object itself, no failure wrapper";
}

TEST(WithErrorDetectionBuild, ANullNodeIsRefused) {
  // The refusal comes when the wrapper is built, so a bad graph fails during construction and not
  // at its first run.
  EXPECT_THROW(with_error_detection<RunTestCasesState>(nullptr, kName), core::InvalidValueError);
}

}  // namespace
}  // namespace rirorer::workflow::middleware
