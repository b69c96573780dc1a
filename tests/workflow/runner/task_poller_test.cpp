/*
 * Drives TaskPoller in both acquisition modes with a scripted fetcher and a scripted deadline, so
 * no test reaches a real platform or really waits. A test queues results in the fetcher, builds a
 * poller through the fixture, calls poll_task, and then compares what was recorded: the fetcher's
 * calls, the deadline's waits and the captured log lines. Queued results are used up in the order
 * they were pushed, so the order of the push_back calls is part of a scenario. The registry is
 * shared by poller and test, which lets a test raise a stop signal before or during a fetch.
 */
#include "workflow/runner/orchestration/task_poller.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/log_capture.hpp"
#include "task_loop_doubles.hpp"
#include "workflow/process_registry.hpp"
#include "workflow/runner/execution/timeout_provider.hpp"

namespace rirorer::workflow::runner {
namespace {

using test_doubles::make_task;
using test_doubles::ScriptedDeadline;
using test_doubles::ScriptedFetcher;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using rirorer::testing::LoggedLine;
using rirorer::testing::LogCapture;

class Poller : public ::testing::Test {
 protected:
  // Shared with the poller: what a test queues here is what poll_task fetches, and the calls the
  // poller made are read back from the same object.
  std::shared_ptr<ScriptedFetcher> fetcher = std::make_shared<ScriptedFetcher>();
  // Captured from DEBUG up, because the "Task available" line comes at that level and the tests
  // compare the complete list of lines.
  LogCapture log{"rirorer.workflow.runner.orchestration.task_poller", logging::DEBUG, rirorer::testing::Propagation::stop};

  // The 300 shows up again as 300.0 in the deadline's waits, one entry for each pause between two
  // fetches.
  TaskPoller poller(TaskAcquisition mode, std::shared_ptr<ScriptedDeadline> deadline) {
    return TaskPoller(fetcher, 300, std::move(deadline), mode, registry);
  }
  // A signal handled here also reaches a poller that is built afterwards, as in
  // NoFetchStartsAfterAStopSignal.
  ProcessRegistry registry;
};

TEST_F(Poller, FetchOnceReturnsAnAvailableTaskAndNeverFetchesAgain) {
  fetcher->available.push_back(make_task("t1", "PENDING"));
  auto deadline = std::make_shared<ScriptedDeadline>();
  TaskPoller p = poller(TaskAcquisition::FETCH_ONCE, deadline);
  EXPECT_EQ(p.poll_task()->id, "t1");
  // The task handed out above used up this fetch-once poller, so the call ends before it reaches
  // the fetcher, even though it now names an id.
  EXPECT_EQ(p.poll_task("t1"), std::nullopt);
  EXPECT_THAT(fetcher->calls, ElementsAre("fetch_available_task"));
  EXPECT_THAT(log.logged_lines(), ElementsAre(LoggedLine{logging::DEBUG, "Task available: t1 (status=PENDING)"},
                                       LoggedLine{logging::INFO, "Poll task already completed, skipping fetch"}));
  EXPECT_THAT(deadline->waits, IsEmpty());
}

TEST_F(Poller, FetchOnceWithNothingAvailableFetchesOnceAndDoesNotWait) {
  auto deadline = std::make_shared<ScriptedDeadline>();
  TaskPoller p = poller(TaskAcquisition::FETCH_ONCE, deadline);
  EXPECT_EQ(p.poll_task(), std::nullopt);
  EXPECT_THAT(fetcher->calls, ElementsAre("fetch_available_task"));
  EXPECT_THAT(log.logged_lines(),
              ElementsAre(LoggedLine{logging::INFO, "Single fetch completed, no actionable task (task: None, status: None)"}));
  EXPECT_THAT(deadline->waits, IsEmpty());
}

// In the waiting mode SUCCESS leads to another round. Fetch-once has no other round, so the task
// goes to the caller as it is, and the log calls it not actionable.
TEST_F(Poller, FetchOnceHandsBackATaskInAKeepPollingStatus) {
  fetcher->available.push_back(make_task("t1", "SUCCESS"));
  TaskPoller p = poller(TaskAcquisition::FETCH_ONCE, std::make_shared<ScriptedDeadline>());
  EXPECT_EQ(p.poll_task()->status, "SUCCESS");
  EXPECT_THAT(log.logged_lines(),
              ElementsAre(LoggedLine{logging::INFO, "Single fetch completed, no actionable task (task: t1, status: SUCCESS)"}));
}

TEST_F(Poller, TheDeadlineComesFirstEvenForAUsedPoller) {
  fetcher->available.push_back(make_task("t1", "NEW"));
  // With 1 the deadline has passed at its first test; the 4 used further down lets three rounds
  // through before it.
  auto deadline = std::make_shared<ScriptedDeadline>(1);
  TaskPoller p = poller(TaskAcquisition::FETCH_ONCE, deadline);
  EXPECT_EQ(p.poll_task(), std::nullopt);
  EXPECT_EQ(p.poll_task("t1"), std::nullopt);
  EXPECT_THAT(fetcher->calls, IsEmpty());
  EXPECT_THAT(log.logged_lines(), ElementsAre(LoggedLine{logging::INFO, "Timeout reached during polling, exiting"},
                                       LoggedLine{logging::INFO, "Timeout reached during polling, exiting"}));
}

TEST_F(Poller, WaitForAvailableWaitsWhileTheTaskIsInAKeepPollingStatus) {
  fetcher->by_id.push_back(make_task("AN_ID", "SUCCESS"));
  fetcher->by_id.push_back(make_task("AN_ID", "UPDATES_REQUESTED"));
  auto deadline = std::make_shared<ScriptedDeadline>();
  TaskPoller p = poller(TaskAcquisition::WAIT_FOR_AVAILABLE, deadline);
  EXPECT_EQ(p.poll_task("AN_ID")->status, "UPDATES_REQUESTED");
  // Two rounds with one test each: test, fetch SUCCESS, wait 300, test, fetch UPDATES_REQUESTED,
  // return. The wait lies between the rounds, so there is one wait for two fetches.
  EXPECT_EQ(deadline->tests, 2);
  EXPECT_THAT(deadline->waits, ElementsAre(300.0));
  EXPECT_THAT(fetcher->calls, ElementsAre("fetch_task(AN_ID)", "fetch_task(AN_ID)"));
  EXPECT_THAT(log.logged_lines(), ElementsAre(LoggedLine{logging::INFO, "Waiting before retry... (task: AN_ID, status: SUCCESS)"},
                                       LoggedLine{logging::DEBUG, "Task available: AN_ID (status=UPDATES_REQUESTED)"}));
}

TEST_F(Poller, WaitForAvailableWithNothingAvailableWaitsUntilTheDeadline) {
  // Tests 1 to 3 pass and are each followed by a fetch and a wait; test 4 reports the end. That
  // gives three fetches, three waits and the timeout line last.
  auto deadline = std::make_shared<ScriptedDeadline>(4);
  TaskPoller p = poller(TaskAcquisition::WAIT_FOR_AVAILABLE, deadline);
  EXPECT_EQ(p.poll_task(""), std::nullopt);  // an empty id asks for any task
  EXPECT_THAT(fetcher->calls, ElementsAre("fetch_available_task", "fetch_available_task", "fetch_available_task"));
  EXPECT_THAT(deadline->waits, ElementsAre(300.0, 300.0, 300.0));
  EXPECT_EQ(log.logged_lines().back(), (LoggedLine{logging::INFO, "Timeout reached during polling, exiting"}));
  EXPECT_EQ(log.logged_lines().front(), (LoggedLine{logging::INFO, "Waiting before retry... (task: None, status: None)"}));
}

// TERMINATED is not a status to keep polling on, so even the waiting mode returns the task after
// one fetch and leaves the decision to the caller.
TEST_F(Poller, ANonProcessableStatusIsReturnedAtOnce) {
  fetcher->by_id.push_back(make_task("t1", "TERMINATED"));
  auto deadline = std::make_shared<ScriptedDeadline>();
  TaskPoller p = poller(TaskAcquisition::WAIT_FOR_AVAILABLE, deadline);
  EXPECT_EQ(p.poll_task("t1")->status, "TERMINATED");
  EXPECT_THAT(deadline->waits, IsEmpty());
}

// Once a stop signal is taken no fetch starts: not the first, and not the
// next one after the wait of a poller whose fetch was under way at the signal.
TEST_F(Poller, NoFetchStartsAfterAStopSignal) {
  registry.handle_signal(15);
  TaskPoller before = poller(TaskAcquisition::WAIT_FOR_AVAILABLE, std::make_shared<ScriptedDeadline>(5));
  // A stop leaves as an exception and not as an empty result, so a caller can tell it from a
  // timeout or from having no task.
  EXPECT_THROW(before.poll_task(), ExitRequest);
  EXPECT_THROW(before.poll_task("t1"), ExitRequest);
  EXPECT_THAT(fetcher->calls, IsEmpty());
}

TEST_F(Poller, AStopDuringAFetchThatBringsNothingEndsThePolling) {
  // The hook runs inside the fetch, so the signal arrives after the checks that precede it. The
  // queue is empty, and without the stop the waiting mode would go on to a second fetch.
  fetcher->on_fetch = [this] { registry.handle_signal(15); };
  auto deadline = std::make_shared<ScriptedDeadline>(5);
  TaskPoller p = poller(TaskAcquisition::WAIT_FOR_AVAILABLE, deadline);
  EXPECT_THROW(p.poll_task(), ExitRequest);
  EXPECT_THAT(fetcher->calls, ElementsAre("fetch_available_task"));
}

class PollerModes : public Poller, public ::testing::WithParamInterface<TaskAcquisition> {};

TEST_P(PollerModes, AFetchErrorIsLoggedAndGivesNoneWithoutWaiting) {
  // An exception in the queue makes that fetch throw; the task behind it is there for the second
  // poll_task call.
  fetcher->available.push_back(std::runtime_error("platform down"));
  fetcher->available.push_back(make_task("t1", "NEW"));
  auto deadline = std::make_shared<ScriptedDeadline>();
  TaskPoller p = poller(GetParam(), deadline);
  EXPECT_EQ(p.poll_task(), std::nullopt);
  // An error ends the call in the waiting mode too, instead of counting as "nothing available" and
  // being retried after a pause. Trying again is up to the caller.
  EXPECT_THAT(deadline->waits, IsEmpty());
  ASSERT_EQ(log.logged_lines().size(), 1u);
  EXPECT_EQ(log.logged_lines()[0], (LoggedLine{logging::ERROR, "Error fetching task: platform down"}));
  // The failed fetch did not use up a fetch-once poller.
  EXPECT_FALSE(p.poll_task_completed());
  EXPECT_EQ(p.poll_task()->id, "t1");
}

INSTANTIATE_TEST_SUITE_P(Modes, PollerModes,
                         ::testing::Values(TaskAcquisition::FETCH_ONCE, TaskAcquisition::WAIT_FOR_AVAILABLE));

TEST(TaskAcquisitionText, MembersCompareEqualToTheirText) {
  EXPECT_TRUE(TaskAcquisition::FETCH_ONCE == "fetch_once");
  EXPECT_TRUE(TaskAcquisition::WAIT_FOR_AVAILABLE == "wait_for_available");
  EXPECT_EQ(core::from_text<TaskAcquisition>("wait_for_available"), TaskAcquisition::WAIT_FOR_AVAILABLE);
  // The conversion is case-sensitive: it takes the member's text, and the spelling of the
  // enumerator is refused.
  EXPECT_THROW(core::from_text<TaskAcquisition>("WAIT_FOR_AVAILABLE"), core::InvalidValueError);
}

}  // namespace
}  // namespace rirorer::workflow::runner
