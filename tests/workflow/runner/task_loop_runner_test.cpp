/*
 * Drives the task loop from the first poll to the state file with scripted collaborators. A
 * fetcher hands out queued tasks or errors to a poller, the factory turns a claimed task into a
 * context with fake services, and an executor double records each context before returning a
 * numbered final state. A fake clock or a scripted deadline decides when waiting ends. Every fake
 * platform service reports to one shared call list and also keeps its own, so tests can check both
 * the overall order and which service made a call. Scripts and hooks must be set before run(),
 * which drives the loop to its end.
 */
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "workflow/runner/orchestration/task_loop_runner.hpp"

#include <filesystem>
#include <fstream>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/log_capture.hpp"
#include "services/quorvelta/api/constant_task_fetcher.hpp"
#include "services/quorvelta/api/quorvelta_api_service.hpp"
#include "support/core/errors.hpp"
#include "workflow/process_registry.hpp"
#include "task_loop_doubles.hpp"
#include "testing/fakes/services/quorvelta/cli/fake_quorvelta_cli_service.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/runner/execution/single_task_executor.hpp"
#include "workflow/runner/execution/task_execution_context.hpp"
#include "workflow/runner/mock/mock_rirorer_task.hpp"
#include "workflow/runner/orchestration/task_poller.hpp"

namespace rirorer::workflow::runner {
namespace {

using rirorer::testing::FakeQuorveltaApiService;
using rirorer::testing::PlatformCall;
using test_doubles::make_task;
using test_doubles::RecordingResolver;
using test_doubles::ScriptedDeadline;
using test_doubles::ScriptedFetcher;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using rirorer::testing::LoggedLine;
using rirorer::testing::LogCapture;

// What the executor double saw of one context.
struct SeenRun {
  std::string task_id;
  std::string status;
  std::optional<std::string> last_state_node;
  // Kept only to compare identity; the fixture's api_services vector holds the owners, so the
  // address stays valid and is not reused during a test.
  services::quorvelta::QuorveltaApiService* api;
  std::string spec_workdir;
};

// Returns a final state named after the run ("run-1", "run-2" ...); may run
// a hook first (to move the clock, say).
class FakeExecutor : public TaskExecutor {
 public:
  // Records first, then runs the hook, so a hook that throws still leaves its run in the list.
  std::optional<TaskFinalState> execute(const TaskExecutionContext& context) override {
    runs.push_back(SeenRun{context.rirorer_task->id.value_or("None"), context.rirorer_task->status.value_or("None"),
                           context.last_task_state ? std::optional<std::string>(context.last_task_state->node)
                                                   : std::nullopt,
                           context.quorvelta_api_service.get(), context.task_workspace_spec->workdir()});
    if (during_run) during_run();
    TaskFinalState final_state;
    // The count already includes the current run, so the first one returns "run-1" and the next
    // context should carry that name.
    final_state.node = "run-" + std::to_string(runs.size());
    return final_state;
  }
  std::vector<SeenRun> runs;
  std::function<void()> during_run;
};

class Loop : public ::testing::Test {
 protected:
  rirorer::testing::TempDir dir;
  rirorer::testing::FakeClock clock;  // 2024-12-31T23:59:59Z
  // Linked to the clock so that waiting moves time forward; without that, a test using the real
  // TimeoutProvider would never reach its limit.
  rirorer::testing::RecordingSleeper sleeper{&clock};
  std::shared_ptr<const PathManager> path_manager =
      std::make_shared<const PathManager>(dir.str(), dir.str() + "/logs/run.log");
  // Calls of all platform services in the order they happened, whichever service made them.
  std::shared_ptr<std::vector<PlatformCall>> calls = std::make_shared<std::vector<PlatformCall>>();
  // In build order: index 0 is the service that claims the first task, index 1 the one placed in
  // the context.
  std::vector<std::shared_ptr<FakeQuorveltaApiService>> api_services;
  std::vector<std::string> cli_builds;
  std::shared_ptr<RecordingResolver> resolver = std::make_shared<RecordingResolver>(path_manager);
  std::shared_ptr<ScriptedFetcher> fetcher = std::make_shared<ScriptedFetcher>();
  FakeExecutor executor;
  // Shared by the poller and the loop, so a signal handed to it in a hook is seen by both.
  ProcessRegistry registry;
  // Runs after each call of every platform service is recorded.
  std::function<void(const PlatformCall&)> on_platform_call;
  LogCapture log{"rirorer.workflow.runner.orchestration.task_loop_runner", logging::DEBUG, rirorer::testing::Propagation::stop};

  // Declared after the members it copies, because path_manager and resolver must exist when this
  // initializer runs.
  ExecutionContextFactory factory{
      path_manager,
      std::make_shared<WorkflowConfig>(),
      "rirorer-token",
      "suite-token",
      [this](const std::string&, const std::string&, const std::string&) {
        auto api = std::make_shared<FakeQuorveltaApiService>();
        api->on_call = [this, shared = calls](const PlatformCall& call) {
          // Stored before the hook runs, so a call whose hook throws still appears in the list.
          shared->push_back(call);
          if (on_platform_call) on_platform_call(call);
        };
        api_services.push_back(api);
        return api;
      },
      [this](const std::string& temp, const std::string&, const std::string&) {
        cli_builds.push_back(temp);
        return std::make_shared<rirorer::testing::FakeQuorveltaCliService>();
      },
      resolver,
      nullptr};

  // Builds a fresh poller for each call and returns only when the loop ends or throws. The loop
  // gets the fixture's clock, which is why time stamps in the state file can be predicted.
  void run(TaskAcquisition mode, std::shared_ptr<TimeoutProvider> timeout) {
    TaskPoller poller(fetcher, POLLING_INTERVAL_SECONDS, std::move(timeout), mode, registry);
    run_loop_task(poller, factory, executor, clock, registry);
  }

  // Returns nullopt for a missing file and an empty string for an empty one, so tests can tell
  // "never written" from "written with nothing".
  std::optional<std::string> state_file() const {
    const auto path = dir.path() / ".pelverin_state";
    if (!std::filesystem::exists(path)) return std::nullopt;
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Expected file text, compared byte for byte. state("") means the three lines workdir, an empty
  // task_status and the clock's start time; a test that moves the clock or expects an older stamp
  // must pass its own.
  std::string state(const std::string& status, const std::string& stamp = "2024-12-31T23:59:59Z") const {
    return "workdir=" + dir.str() + "\ntask_status=" + status + "\nupdated_at=" + stamp + "\n";
  }
  // Drops the other levels, since the capture also takes debug lines that would make exact
  // comparisons brittle.
  std::vector<std::string> info_lines() const {
    std::vector<std::string> out;
    for (const auto& line : log.logged_lines())
      if (line.level == logging::INFO) out.push_back(line.message);
    return out;
  }
};

TEST_F(Loop, FetchOnceRunsTheTaskOnceAndRecordsAnEmptyStatus) {
  fetcher->available.push_back(make_task("t1", "PENDING"));  // unknown texts are processable
  run(TaskAcquisition::FETCH_ONCE, std::make_shared<ScriptedDeadline>());

  ASSERT_EQ(executor.runs.size(), 1u);
  EXPECT_EQ(executor.runs[0].task_id, "t1");
  // The task was fetched as "PENDING", so this shows that the executor gets the record as it
  // stands after the mark.
  EXPECT_EQ(executor.runs[0].status, "IN_PROGRESS");
  EXPECT_EQ(executor.runs[0].last_state_node, std::nullopt);
  EXPECT_THAT(fetcher->calls, ElementsAre("fetch_available_task"));  // the follow-up poll fetches nothing
  // One service only for the claim, one built into the context.
  EXPECT_EQ(api_services.size(), 2u);
  EXPECT_EQ(executor.runs[0].api, api_services[1].get());
  EXPECT_THAT(*calls, ElementsAre(PlatformCall{"mark_in_progress_rirorer_task", "t1", ""}));
  // The mark is made through the claiming service, not through the one in the context.
  EXPECT_THAT(api_services[0]->calls(), ElementsAre(PlatformCall{"mark_in_progress_rirorer_task", "t1", ""}));
  EXPECT_EQ(cli_builds.size(), 1u);
  EXPECT_THAT(info_lines(),
              ElementsAre("Starting task loop runner...",
                          "No existing context, creating new execution context for initial task",
                          "Starting execution for task ID: t1 with status: IN_PROGRESS", "Checking for next iteration...",
                          "No further iterations required, exiting task loop"));
  // Fetching once ends without a newer status to report, so the status is written empty rather
  // than as the last one seen.
  EXPECT_EQ(state_file(), state(""));
}

TEST_F(Loop, FollowUpsRunUntilTheDeadlineWithTheServicesOfTheFirstRun) {
  fetcher->available.push_back(make_task("AN_ID", "NEW"));
  for (const char* status : {"SUCCESS", "UPDATES_REQUESTED", "SUCCESS", "UPDATES_REQUESTED", "SUCCESS"})
    fetcher->by_id.push_back(make_task("AN_ID", status));
  // Expires at the sixth test: one test precedes each of the five fetches (NEW, SUCCESS,
  // UPDATES_REQUESTED, SUCCESS, UPDATES_REQUESTED), and the sixth stops the loop before the last
  // queued SUCCESS is read. NEW and the two update requests give three runs, the two SUCCESS
  // answers give two waits.
  auto deadline = std::make_shared<ScriptedDeadline>(6);
  run(TaskAcquisition::WAIT_FOR_AVAILABLE, deadline);

  ASSERT_EQ(executor.runs.size(), 3u);
  EXPECT_EQ(deadline->tests, 6);
  EXPECT_THAT(deadline->waits, ElementsAre(300.0, 300.0));
  EXPECT_THAT(fetcher->calls, ElementsAre("fetch_available_task", "fetch_task(AN_ID)", "fetch_task(AN_ID)",
                                          "fetch_task(AN_ID)", "fetch_task(AN_ID)"));
  // create once, then create_next: the same platform service, each follow-up
  // with the previous run's final state and a freshly resolved workspace.
  EXPECT_EQ(api_services.size(), 2u);
  for (const auto& seen : executor.runs) {
    EXPECT_EQ(seen.api, api_services[1].get());
    EXPECT_EQ(seen.status, "IN_PROGRESS");
  }
  EXPECT_EQ(executor.runs[0].last_state_node, std::nullopt);
  EXPECT_EQ(executor.runs[1].last_state_node, "run-1");
  EXPECT_EQ(executor.runs[2].last_state_node, "run-2");
  // Three entries for three runs: services are carried over, but the workspace is resolved each
  // time.
  EXPECT_THAT(resolver->resolved, ElementsAre("AN_ID", "AN_ID", "AN_ID"));
  EXPECT_EQ(cli_builds.size(), 1u);
  EXPECT_THAT(api_services[0]->calls(), ElementsAre(PlatformCall{"mark_in_progress_rirorer_task", "AN_ID", ""}));
  // Marks for the second and third run; the first went through the claiming service checked above.
  EXPECT_THAT(api_services[1]->calls(),
              ElementsAre(PlatformCall{"mark_in_progress_rirorer_task", "AN_ID", ""},
                          PlatformCall{"mark_in_progress_rirorer_task", "AN_ID", ""}));
  EXPECT_EQ(state_file(), state(""));
}

TEST_F(Loop, UpdatesRequestedThenSuccessRunsTwiceThenWaits) {
  fetcher->available.push_back(make_task("t1", "NEW"));
  fetcher->by_id.push_back(make_task("t1", "UPDATES_REQUESTED"));
  fetcher->by_id.push_back(make_task("t1", "SUCCESS"));
  fetcher->by_id.push_back(make_task("t1", "TECHNICAL_FAILURE"));
  // With the default of 0 this deadline never expires, so only the last queued status can end the
  // loop.
  auto deadline = std::make_shared<ScriptedDeadline>();
  run(TaskAcquisition::WAIT_FOR_AVAILABLE, deadline);

  EXPECT_EQ(executor.runs.size(), 2u);
  EXPECT_THAT(deadline->waits, ElementsAre(300.0));  // SUCCESS is waited on, not run
  // A status that ends the loop is itself recorded, unlike the empty one left when the deadline
  // ends it.
  EXPECT_EQ(state_file(), state("TECHNICAL_FAILURE"));
}

TEST_F(Loop, TheDeadlinePassingDuringARunEndsTheLoopWithoutAnotherFetch) {
  fetcher->available.push_back(make_task("t1", "NEW"));
  // Would cause a second run if it were fetched; it stays in the queue because the deadline is
  // tested first.
  fetcher->by_id.push_back(make_task("t1", "UPDATES_REQUESTED"));
  auto timeout = std::make_shared<TimeoutProvider>(TIMEOUT_IN_HOURS, clock, sleeper, -1);
  // 49 hours is just past the 48 hour limit, so the very next deadline test reports expiry.
  executor.during_run = [this] { clock.advance(std::chrono::hours(49)); };
  run(TaskAcquisition::WAIT_FOR_AVAILABLE, timeout);

  EXPECT_EQ(executor.runs.size(), 1u);  // the run under way completed
  EXPECT_THAT(fetcher->calls, ElementsAre("fetch_available_task"));
  // 2024-12-31T23:59:59Z plus 49 hours, which shows that the stamp is taken after the run and not
  // at the start.
  EXPECT_EQ(state_file(), state("", "2025-01-03T00:59:59Z"));
}

TEST_F(Loop, NothingAvailableForTheWholeLimitEndsWithoutAStateFile) {
  auto timeout = std::make_shared<TimeoutProvider>(TIMEOUT_IN_HOURS, clock, sleeper, -1);
  run(TaskAcquisition::WAIT_FOR_AVAILABLE, timeout);

  EXPECT_TRUE(executor.runs.empty());
  // 48 h of 300 s waits; at exactly 48 h the limit has not passed yet.
  EXPECT_EQ(sleeper.pauses().size(), 577u);
  // 48 h is 172800 s, or 576 waits of 300 s. After those the limit is reached but not exceeded, so
  // one more fetch and wait follow, which makes 577 of each.
  EXPECT_EQ(fetcher->calls.size(), 577u);
  EXPECT_EQ(info_lines(), (std::vector<std::string>{"Starting task loop runner...", "No tasks available"}));
  EXPECT_EQ(state_file(), std::nullopt);
}

// The error does not escape run(): once a task has run, a failed poll counts as the end of the
// work, with no wait and no retry.
TEST_F(Loop, AFetchErrorAfterARunEndsTheLoopWithAnEmptyStatus) {
  fetcher->available.push_back(make_task("t1", "NEW"));
  fetcher->by_id.push_back(std::runtime_error("platform unreachable"));
  auto deadline = std::make_shared<ScriptedDeadline>();
  run(TaskAcquisition::WAIT_FOR_AVAILABLE, deadline);

  EXPECT_EQ(executor.runs.size(), 1u);
  EXPECT_THAT(deadline->waits, IsEmpty());
  EXPECT_EQ(state_file(), state(""));
}

TEST_F(Loop, AFetchErrorAtTheFirstPollIsLikeNoTask) {
  fetcher->available.push_back(std::runtime_error("platform unreachable"));
  run(TaskAcquisition::WAIT_FOR_AVAILABLE, std::make_shared<ScriptedDeadline>());
  EXPECT_TRUE(executor.runs.empty());
  EXPECT_EQ(info_lines(), (std::vector<std::string>{"Starting task loop runner...", "No tasks available"}));
  // No task was ever obtained, so there is nothing to record, in contrast to the same error after
  // a run.
  EXPECT_EQ(state_file(), std::nullopt);
}

TEST_F(Loop, NoTasksAvailableLeavesTheStateFileAlone) {
  // Deliberately unlike what the loop would write, with another workdir and no updated_at line, so
  // any rewrite would show.
  std::ofstream(dir.path() / ".pelverin_state") << "workdir=/earlier\ntask_status=\n";
  run(TaskAcquisition::FETCH_ONCE, std::make_shared<ScriptedDeadline>());
  EXPECT_THAT(log.logged_lines(), ElementsAre(LoggedLine{logging::INFO, "Starting task loop runner..."},
                                       LoggedLine{logging::INFO, "No tasks available"}));
  EXPECT_THAT(*calls, IsEmpty());
  EXPECT_EQ(state_file(), "workdir=/earlier\ntask_status=\n");
}

TEST_F(Loop, AFirstTaskThatIsNotProcessableIsRecordedWithoutANewTimeStamp) {
  // The old stamp must survive while workdir and status are replaced: updated_at moves only when
  // something was run.
  std::ofstream(dir.path() / ".pelverin_state") << "workdir=/x\ntask_status=\nupdated_at=2024-06-01T00:00:00Z\n";
  fetcher->available.push_back(make_task("t1", "TERMINATED"));
  run(TaskAcquisition::WAIT_FOR_AVAILABLE, std::make_shared<ScriptedDeadline>());
  EXPECT_TRUE(executor.runs.empty());
  EXPECT_THAT(*calls, IsEmpty());  // nothing marked in progress
  EXPECT_EQ(state_file(), state("TERMINATED", "2024-06-01T00:00:00Z"));
}

// A status that says the task is still being worked on does not make the loop wait. NEW,
// IN_PROGRESS and BUILDING_CODE give three runs, and AI_FAILURE ends the loop.
TEST_F(Loop, StatusesOfAWorkingTaskAreRunAgainAtOnce) {
  fetcher->available.push_back(make_task("t1", "NEW"));
  fetcher->by_id.push_back(make_task("t1", "IN_PROGRESS"));
  fetcher->by_id.push_back(make_task("t1", "BUILDING_CODE"));
  fetcher->by_id.push_back(make_task("t1", "AI_FAILURE"));
  auto deadline = std::make_shared<ScriptedDeadline>();
  run(TaskAcquisition::WAIT_FOR_AVAILABLE, deadline);
  EXPECT_EQ(executor.runs.size(), 3u);
  EXPECT_THAT(deadline->waits, IsEmpty());
  EXPECT_EQ(state_file(), state("AI_FAILURE"));
}

TEST_F(Loop, TheNextPollAsksForTheIdOfTheTaskJustRun) {
  fetcher->available.push_back(make_task("t1", "NEW"));
  // Answers the request for t1 with a task t2, so the following request reveals which id the loop
  // remembers.
  fetcher->by_id.push_back(make_task("t2", "UPDATES_REQUESTED"));
  fetcher->by_id.push_back(make_task("t2", "TERMINATED"));
  run(TaskAcquisition::WAIT_FOR_AVAILABLE, std::make_shared<ScriptedDeadline>());
  EXPECT_THAT(fetcher->calls, ElementsAre("fetch_available_task", "fetch_task(t1)", "fetch_task(t2)"));
}

TEST_F(Loop, AnExecutorErrorEndsTheLoopBeforeTheStateFile) {
  fetcher->available.push_back(make_task("t1", "NEW"));
  // Thrown from inside execute, so the task is already marked and its context built. The error
  // passes through the loop, and the state file, written only at a regular end, never appears.
  executor.during_run = [] { throw std::runtime_error("builder failed"); };
  EXPECT_THROW(run(TaskAcquisition::FETCH_ONCE, std::make_shared<ScriptedDeadline>()), std::runtime_error);
  EXPECT_EQ(state_file(), std::nullopt);
}

// A claimed and marked task whose workspace cannot be resolved gets one
// outcome, the refusal; the loop then goes on as after any refused task,
// unless the error is the worker's own.
struct ContextFailure {
  // Used both as the suffix of the test name and in failure output, so it must be unique and
  // consist of letters, digits and underscores.
  std::string name;
  std::exception_ptr error;
  // True when the error is expected to escape the loop after the refusal, false when the loop
  // should poll again.
  bool leaves;
};
// Lets the test framework print the case by name; an exception pointer has no readable form of its
// own.
std::ostream& operator<<(std::ostream& os, const ContextFailure& c) { return os << c.name; }

class ContextFailureLoop : public Loop, public ::testing::WithParamInterface<ContextFailure> {};

TEST_P(ContextFailureLoop, RefusesTheTaskOnce) {
  fetcher->available.push_back(make_task("t1", "NEW"));
  // Read only in the cases where the loop continues; its status then ends the loop.
  fetcher->by_id.push_back(make_task("t1", "TECHNICAL_FAILURE"));
  // RecordingResolver rethrows this pointer unchanged, so the loop sees the original exception
  // type, which is what separates the cases.
  resolver->failure = GetParam().error;
  if (GetParam().leaves)
    EXPECT_ANY_THROW(run(TaskAcquisition::WAIT_FOR_AVAILABLE, std::make_shared<ScriptedDeadline>()));
  else
    run(TaskAcquisition::WAIT_FOR_AVAILABLE, std::make_shared<ScriptedDeadline>());

  EXPECT_TRUE(executor.runs.empty());
  // Expected in every case, even when the error leaves the loop: the refusal is sent before the
  // error is passed on, and exactly once.
  EXPECT_THAT(*calls, ElementsAre(PlatformCall{"mark_in_progress_rirorer_task", "t1", ""},
                                  PlatformCall{"refuse_rirorer_task", "t1", "Task Setup Failed | bad repo name"}));
  if (GetParam().leaves) {
    // Leaving by exception skips the state file, as with an executor error.
    EXPECT_EQ(state_file(), std::nullopt);
  } else {
    EXPECT_THAT(fetcher->calls, ElementsAre("fetch_available_task", "fetch_task(t1)"));
    EXPECT_EQ(state_file(), state("TECHNICAL_FAILURE"));
  }
}

// All cases carry the same message, so the refusal text is identical and only the exception type
// can change the outcome.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContextFailureLoop,
    ::testing::Values(
        ContextFailure{"task_content", std::make_exception_ptr(core::InvalidValueError("bad repo name")), false},
        ContextFailure{"file_system", std::make_exception_ptr(core::OSError("bad repo name")), false},
        ContextFailure{"programming_error", std::make_exception_ptr(std::logic_error("bad repo name")), true}),
    [](const auto& info) { return info.param.name; });

// A claim that never reached the platform (or whose token it refused) ends
// the run with that error instead of "No tasks available".
TEST_F(Loop, AFailedClaimEndsTheRunWithItsCause) {
  // Sits where a plain runtime_error is taken as "no task", so this exception type must be told
  // apart from other fetch errors.
  fetcher->available.push_back(
      std::make_exception_ptr(services::quorvelta::ClaimFailedError("cannot reach http://x (SETTING): refused")));
  EXPECT_THROW(run(TaskAcquisition::FETCH_ONCE, std::make_shared<ScriptedDeadline>()),
               services::quorvelta::ClaimFailedError);
  EXPECT_TRUE(executor.runs.empty());
  EXPECT_EQ(info_lines(), (std::vector<std::string>{"Starting task loop runner..."}));
}

// A signal between the mark and the run: the run ends in the one "FAILURE"
// finish, and the program leaves instead of polling again.
TEST_F(Loop, ASignalWhileTheContextIsBuiltEndsInOneFailureFinish) {
  fetcher->available.push_back(make_task("t1", "NEW"));
  // The resolver is called while the factory builds the context, which puts the signal after the
  // mark and before the executor. The resolver then returns normally, so the loop itself has to
  // notice the request.
  resolver->on_resolve = [this] { registry.handle_signal(15); };
  EXPECT_THROW(run(TaskAcquisition::WAIT_FOR_AVAILABLE, std::make_shared<ScriptedDeadline>()), ExitRequest);
  EXPECT_TRUE(executor.runs.empty());
  // An exact list: a second finish, or a refusal next to it, would fail the test.
  EXPECT_THAT(*calls, ElementsAre(PlatformCall{"mark_in_progress_rirorer_task", "t1", ""},
                                  PlatformCall{"finish_rirorer_task", "t1", R"({"status":"FAILURE"})"}));
  EXPECT_THAT(fetcher->calls, ElementsAre("fetch_available_task"));
}

// A signal while the claim is under way: the task it brings is marked and
// finished as "FAILURE" without anything of it being built, and nothing is
// fetched after it.
TEST_F(Loop, ASignalWhileTheClaimIsUnderWayEndsTheTaskItBringsInOneFailureFinish) {
  fetcher->available.push_back(make_task("t1", "NEW"));
  // Fires during the fetch, before any mark. The fetch still delivers its task, and that task must
  // not be left without an outcome.
  fetcher->on_fetch = [this] { registry.handle_signal(15); };
  EXPECT_THROW(run(TaskAcquisition::WAIT_FOR_AVAILABLE, std::make_shared<ScriptedDeadline>()), ExitRequest);
  EXPECT_TRUE(executor.runs.empty());
  // Unlike a signal during context building, this one must stop the work before a workspace is
  // resolved.
  EXPECT_THAT(resolver->resolved, IsEmpty());
  EXPECT_THAT(*calls, ElementsAre(PlatformCall{"mark_in_progress_rirorer_task", "t1", ""},
                                  PlatformCall{"finish_rirorer_task", "t1", R"({"status":"FAILURE"})"}));
  EXPECT_THAT(fetcher->calls, ElementsAre("fetch_available_task"));
}

// A signal while the mark is retried: the program's platform client leaves
// the back-off through the exit request, and the task still ends in its one
// "FAILURE" finish.
TEST_F(Loop, ASignalDuringTheMarksRetriesEndsInOneFailureFinish) {
  fetcher->available.push_back(make_task("t1", "NEW"));
  on_platform_call = [this](const PlatformCall& call) {
    // The final finish call passes through this hook too; without the filter it would throw there
    // as well.
    if (call.op != "mark_in_progress_rirorer_task") return;
    registry.handle_signal(15);
    // Throws ExitRequest out of the mark call itself, after the call was recorded, so the loop
    // must send the finish although the mark never returned normally.
    registry.throw_if_exit_requested();
  };
  EXPECT_THROW(run(TaskAcquisition::WAIT_FOR_AVAILABLE, std::make_shared<ScriptedDeadline>()), ExitRequest);
  EXPECT_TRUE(executor.runs.empty());
  EXPECT_THAT(resolver->resolved, IsEmpty());
  EXPECT_THAT(*calls, ElementsAre(PlatformCall{"mark_in_progress_rirorer_task", "t1", ""},
                                  PlatformCall{"finish_rirorer_task", "t1", R"({"status":"FAILURE"})"}));
  EXPECT_THAT(fetcher->calls, ElementsAre("fetch_available_task"));
}

// The testing command's task file: a constant source polled once, even when
// waiting for follow-ups was asked for.
TEST_F(Loop, ATaskFromAFileRunsOnceInsteadOfOverAndOver) {
  auto constant = std::make_shared<services::quorvelta::ConstantTaskFetcher>(make_task("file-task", "NEW"));
  // Built by hand because run() is tied to the scripted fetcher. The deadline never expires and
  // the constant source always has a task, so only the acquisition mode returned by the mapping
  // can end the loop after one run.
  TaskPoller poller(constant, POLLING_INTERVAL_SECONDS, std::make_shared<ScriptedDeadline>(),
                    task_acquisition_for_mock_services(TaskAcquisition::WAIT_FOR_AVAILABLE), registry);
  run_loop_task(poller, factory, executor, clock, registry);
  EXPECT_EQ(executor.runs.size(), 1u);
  EXPECT_EQ(state_file(), state(""));
}

}  // namespace
}  // namespace rirorer::workflow::runner
