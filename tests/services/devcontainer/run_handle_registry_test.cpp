// The registry of background runs over real `sleep` children, each leading
// a session of its own; time and pauses are the fake command tools', the
// group signals recorded (and delivered).
#include "services/devcontainer/run_handle_registry.hpp"

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <regex>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/json_map.hpp"
#include "support/core/json_value.hpp"
#include "testing/fakes/services/devcontainer/helpers/fake_command_tools.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::devcontainer {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A new session makes the child the leader of its own process group, so its pid is also its pgid.
// The tests rely on this when they pass the pid as the group to `register_run`, and a group signal
// then reaches the child without touching the test process.
process::Process start_child(const std::vector<std::string>& argv) {
  process::SpawnOptions options;
  options.argv = argv;
  options.stdout_mode = process::OutputMode::Null;
  options.stderr_mode = process::OutputMode::Null;
  options.group = process::GroupMode::NewSession;
  return process::spawn(std::move(options));
}

class RunHandleRegistryTest : public ::testing::Test {
 protected:
  // A run of `argv`; with `ended`, registered once it has ended (not reaped).
  std::shared_ptr<RunHandle> add(const std::vector<std::string>& argv = {"sleep", "1000"}, bool ended = false) {
    auto child = start_child(argv);
    // The pid is read before the child is moved into the registry, since the moved-from object
    // can't be relied on for it afterwards.
    const pid_t pid = child.pid();
    if (ended) {
      // Waiting through a separate handle leaves the exit status in place, so the registry can
      // still collect it on its own poll.
      EXPECT_TRUE(process::ProcessHandle::open(pid).wait(10s));
    }
    return registry.register_run(std::move(child), pid, "/w/.pelverin/run_logs/api/bg-" + std::to_string(pid) + ".log");
  }

  testing::FakeCommandTools time;
  std::stop_source exit;
  // The registry is built from `time` and `exit`, so it has to be declared after them. It is also
  // destroyed before them.
  RunHandleRegistry registry{time.tools(), exit.get_token()};
  testing::LogCapture log{"rirorer.services.devcontainer.run_handle_registry"};
};

TEST_F(RunHandleRegistryTest, IdsAreTheirPrefixAndEightHexDigitsListedInRegistrationOrder) {
  EXPECT_THAT(registry.list_handle_ids(), IsEmpty());
  const auto a = add();
  const auto b = add();
  const auto c = add();
  const auto listed = registry.list_handle_ids();
  EXPECT_THAT(listed, ElementsAre(a->handle_id, b->handle_id, c->handle_id));
  for (const auto& id : listed) EXPECT_TRUE(std::regex_match(id, std::regex("h_[0-9a-f]{8}"))) << id;
  EXPECT_EQ(registry.get(b->handle_id), b) << "the registered record itself";
  EXPECT_EQ(a->started_at, 1735689599.0);
  EXPECT_TRUE(log.contains("RunHandleRegistry: registered " + a->handle_id + " (pid=" + std::to_string(a->pid()) +
                           ", pgid=" + std::to_string(a->pgid) + ", log=" + a->output_file + ")"));

  registry.kill_all(0.0);
  EXPECT_EQ(listed.size(), 3u) << "a copy";
  EXPECT_THAT(registry.list_handle_ids(), IsEmpty());
}

TEST(RunHandleRegistryIdTest, ASecondDrawReplacesATakenIdAndTwoTakenDrawsFail) {
  testing::FakeCommandTools time;
  // The first run takes 0000abcd. The second draws 0000abcd, which is taken, then 0000beef. The
  // third draws both taken ids and fails. That uses up all five draws, so one more draw anywhere
  // would read from an empty deque.
  std::deque<std::string> draws = {"0000abcd", "0000abcd", "0000beef", "0000abcd", "0000beef"};
  RunHandleRegistry registry(time.tools(), {}, [&] {
    auto next = draws.front();
    draws.pop_front();
    return next;
  });
  auto first = start_child({"sleep", "1000"});
  const pid_t first_pid = first.pid();
  auto second = start_child({"sleep", "1000"});
  const pid_t second_pid = second.pid();
  EXPECT_EQ(registry.register_run(std::move(first), first_pid, "a.log")->handle_id, "h_0000abcd");
  EXPECT_EQ(registry.register_run(std::move(second), second_pid, "b.log")->handle_id, "h_0000beef");

  auto third = start_child({"sleep", "1000"});
  const pid_t third_pid = third.pid();
  try {
    registry.register_run(std::move(third), third_pid, "c.log");
    FAIL() << "no error";
  } catch (const core::RuntimeError& error) {
    EXPECT_STREQ(error.what(), "Could not allocate a unique handle_id");
  }
  // The failed registration leaves the two earlier runs listed under their own ids.
  EXPECT_THAT(registry.list_handle_ids(), ElementsAre("h_0000abcd", "h_0000beef"));
  registry.kill_all(0.0);
}

TEST_F(RunHandleRegistryTest, AnUnknownIdIsAnsweredNeverSignalled) {
  // Fields not named here keep their defaults, so the comparison also demands an empty output file
  // and no exit code.
  EXPECT_EQ(registry.wait("h_00000000", 10), (RunWaitResult{.status = RunStatus::UNKNOWN_HANDLE,
                                                            .handle_id = "h_00000000"}));
  EXPECT_FALSE(registry.kill("h_00000000"));
  EXPECT_EQ(registry.get("h_00000000"), nullptr);
  EXPECT_THAT(time.signals.sent(), IsEmpty());
  EXPECT_THAT(log.messages(), IsEmpty());
}

TEST_F(RunHandleRegistryTest, AnEndedRunIsCompletedAtTheFirstPollThenUnknown) {
  const auto run = add({"sh", "-c", "exit 3"}, /*ended=*/true);

  const auto waited = registry.wait(run->handle_id, 10);

  EXPECT_EQ(waited, (RunWaitResult{.status = RunStatus::COMPLETED,
                                   .handle_id = run->handle_id,
                                   .output_file = run->output_file,
                                   .exit_code = 3}));
  // No pause means the run is polled before the first sleep, so an ended run is answered without
  // delay.
  EXPECT_THAT(time.sleeper.pauses(), IsEmpty());
  EXPECT_THAT(registry.list_handle_ids(), IsEmpty());
  // Reporting completion drops the run from the registry, so its exit code can be had from `wait`
  // only once.
  EXPECT_EQ(registry.wait(run->handle_id, 10).status, RunStatus::UNKNOWN_HANDLE);
}

TEST_F(RunHandleRegistryTest, ARunKilledFromOutsideIsCompletedWithMinusNine) {
  const auto run = add();
  ::kill(run->pid(), SIGKILL);
  // The signal is delivered asynchronously. Waiting for the end here makes sure that the
  // registry's first poll finds the run ended.
  process::ProcessHandle::open(run->pid()).wait(10s);

  const auto waited = registry.wait(run->handle_id, 60);

  EXPECT_EQ(waited.status, RunStatus::COMPLETED);
  // Death by a signal is reported as the negated signal number, so SIGKILL, which is 9, gives -9.
  EXPECT_EQ(waited.exit_code, -9);
  // The test's own `::kill` bypasses the fake, so the recorder would show only signals sent by the
  // registry.
  EXPECT_THAT(time.signals.sent(), IsEmpty());
}

struct ZeroTimeoutCase {
  const char* name;
  bool ended;
  std::vector<int> signals;
};

class ZeroTimeoutTest : public RunHandleRegistryTest, public ::testing::WithParamInterface<ZeroTimeoutCase> {};

// A time-out of zero goes straight to the kill without asking for the run's state. Even a run that
// has already ended is therefore answered as a timeout without an exit code, but it gets no
// signal.
TEST_P(ZeroTimeoutTest, KillsWithoutPollingAndAnswersTimeout) {
  time.signals.awaits_end_after(SIGTERM);
  const auto run = add();
  if (GetParam().ended) {
    ::kill(run->pid(), SIGKILL);
    process::ProcessHandle::open(run->pid()).wait(10s);
  }

  const auto waited = registry.wait(run->handle_id, 0);

  EXPECT_EQ(waited, (RunWaitResult{.status = RunStatus::TIMEOUT,
                                   .handle_id = run->handle_id,
                                   .output_file = run->output_file}));
  EXPECT_FALSE(core::to_dict(waited).contains("exit_code"));
  EXPECT_EQ(time.signals.sent(), GetParam().signals);
  EXPECT_THAT(registry.list_handle_ids(), IsEmpty());
}

// The names become part of the test names, where spaces are not allowed, hence the underscore in
// already_ended.
INSTANTIATE_TEST_SUITE_P(Runs, ZeroTimeoutTest,
                         ::testing::Values(ZeroTimeoutCase{"running", false, {SIGTERM}},
                                           ZeroTimeoutCase{"already_ended", true, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunHandleRegistryTest, ARunEndingDuringTheLastSleepIsATimeoutAndGetsNoSignal) {
  const auto run = add();
  time.sleeper.on_sleep([&](core::Seconds pause) {
    // The hook sees every pause made through the fake sleeper. Acting only on the 2.0 second one
    // ties the run's end to the polling sleep.
    if (pause.count() != 2.0) return;
    ::kill(run->pid(), SIGKILL);
    process::ProcessHandle::open(run->pid()).wait(10s);
  });

  const auto waited = registry.wait(run->handle_id, 2);

  // The single pause of 2 seconds uses up the whole time-out, and no poll follows it. The run's
  // end is noticed only on the way to the kill, so the status stays a timeout with no exit code
  // and no signal is needed.
  EXPECT_EQ(waited.status, RunStatus::TIMEOUT);
  EXPECT_EQ(waited.exit_code, std::nullopt);
  EXPECT_THAT(time.sleeper.pauses(), ElementsAre(2.0));
  EXPECT_THAT(time.signals.sent(), IsEmpty());
}

TEST_F(RunHandleRegistryTest, PollsEveryIntervalUntilTheRunEnds) {
  const auto run = add();
  int polls = 0;
  time.sleeper.on_sleep([&](core::Seconds pause) {
    // The counter moves only for pauses of the polling interval. The run ends within the third
    // one, so the poll after it finds the end at 1.5 of the 60 seconds, and exactly three pauses
    // are recorded.
    if (pause.count() == 0.5 && ++polls == 3) {
      ::kill(run->pid(), SIGTERM);
      process::ProcessHandle::open(run->pid()).wait(10s);
    }
  });

  const auto waited = registry.wait(run->handle_id, 60, 0.5);

  EXPECT_EQ(waited.status, RunStatus::COMPLETED);
  EXPECT_EQ(waited.exit_code, -SIGTERM);
  EXPECT_THAT(time.sleeper.pauses(), ElementsAre(0.5, 0.5, 0.5));
}

TEST_F(RunHandleRegistryTest, TheWorkersExitEndsAWaitAtOnce) {
  time.signals.awaits_end_after(SIGTERM);
  const auto run = add();
  time.sleeper.on_sleep([&](core::Seconds pause) {
    // The stop arrives inside the first sleep. The wait then gives up its remaining time, answers
    // as a timeout and removes the run, just as if the 3600 seconds had passed.
    if (pause.count() == 2.0) exit.request_stop();
  });

  const auto waited = registry.wait(run->handle_id, 3600);

  EXPECT_EQ(waited.status, RunStatus::TIMEOUT);
  EXPECT_THAT(time.sleeper.pauses(), ElementsAre(2.0)) << "no further poll or sleep";
  EXPECT_THAT(registry.list_handle_ids(), IsEmpty());
}

TEST_F(RunHandleRegistryTest, KillIsFalseThenTrueWithoutASignalForAnEndedRunThenFalse) {
  const auto run = add({"true"}, /*ended=*/true);
  EXPECT_FALSE(registry.kill("h_ffffffff"));
  // True means that the id was registered, not that a signal was sent. The run had already ended,
  // so it is only removed, and the second kill no longer knows it.
  EXPECT_TRUE(registry.kill(run->handle_id));
  EXPECT_FALSE(registry.kill(run->handle_id));
  EXPECT_THAT(time.signals.sent(), IsEmpty());
  EXPECT_THAT(registry.list_handle_ids(), IsEmpty());
}

TEST_F(RunHandleRegistryTest, KillEndsTheWholeGroup) {
  // The fake waits for the child's end after SIGTERM, so the run is gone when the registry looks
  // again and a single signal is enough.
  time.signals.awaits_end_after(SIGTERM);
  const auto run = add();
  EXPECT_TRUE(registry.kill(run->handle_id));
  EXPECT_THAT(time.signals.sent(), ElementsAre(SIGTERM));
  EXPECT_THAT(time.signals.groups(), ElementsAre(run->pgid));
  EXPECT_EQ(run->poll(), -SIGTERM) << "ended and reaped";
}

TEST_F(RunHandleRegistryTest, KillAllEmptiesTheMapFirstAndGoesOnPastAFailingKill) {
  registry.kill_all();
  EXPECT_THAT(time.signals.sent(), IsEmpty());

  testing::FakeCommandTools failing;
  failing.signals.awaits_end_after(SIGTERM);
  auto tools = failing.tools();
  // The original sender is copied before the member is replaced. The lambda passes signals on to
  // this copy; calling `tools.send_signal` would lead back to itself.
  const auto recorded = tools.send_signal;
  pid_t refused_group = 0;
  std::vector<std::size_t> listed_at_signals;
  // The lambda needs the registry, but the registry is built from the tools that hold the lambda.
  // The pointer breaks that circle and must be set before the first signal.
  RunHandleRegistry* self = nullptr;
  tools.send_signal = [&](pid_t pgid, int sig) {
    listed_at_signals.push_back(self->list_handle_ids().size());
    // A refused signal returns its error number without reaching the recorder, which is why the
    // recorded groups below name only the second and third run.
    if (pgid == refused_group) return EINVAL;
    return recorded(pgid, sig);
  };
  RunHandleRegistry runs(tools);
  self = &runs;
  std::vector<std::shared_ptr<RunHandle>> handles;
  for (int i = 0; i < 3; ++i) {
    auto child = start_child({"sleep", "1000"});
    const pid_t pid = child.pid();
    handles.push_back(runs.register_run(std::move(child), pid, "run.log"));
  }
  // The group is known only after registration. Until then the value is 0, which matches none of
  // the runs.
  refused_group = handles[0]->pgid;

  runs.kill_all();

  // There is one entry for each signal tried, and each is zero: all three runs had left the map
  // before the first signal went out. The refused run is tried once, with no second signal after
  // the failure.
  EXPECT_THAT(listed_at_signals, ElementsAre(0u, 0u, 0u));
  EXPECT_THAT(failing.signals.groups(), ElementsAre(handles[1]->pgid, handles[2]->pgid));
  EXPECT_THAT(log.messages(), ::testing::Contains(::testing::StartsWith(
                                  "RunHandleRegistry: kill_all error for " + handles[0]->handle_id + ": killpg(SIGTERM) failed")));
  // The last run was still ended after the first one's failure. The first never received a signal
  // and is no longer listed, so the test has to end its group directly, or the child would sleep
  // on.
  EXPECT_EQ(handles[2]->poll(), -SIGTERM);
  ::killpg(handles[0]->pgid, SIGKILL);
}

}  // namespace
}  // namespace rirorer::services::devcontainer

namespace rirorer::services::devcontainer {
namespace {

// An exit code of 0 must still appear in the JSON, because the key depends on whether a code is
// present and not on its value. The second result names only its id, which shows that the default
// status is unknown_handle and that a missing code leaves the key out instead of writing null.
TEST(RunWaitResultTest, TheJsonFormKeepsItsKeyOrderAndAnExitCodeOnlyWhenCompleted) {
  const RunWaitResult completed{.status = RunStatus::COMPLETED,
                                .handle_id = "h_0000abcd",
                                .output_file = "/w/bg.log",
                                .output_tail = "ok",
                                .total_lines = 1,
                                .exit_code = 0};
  EXPECT_EQ(core::to_dict(completed).dump(),
            R"({"status":"completed","handle_id":"h_0000abcd","output_file":"/w/bg.log","output_tail":"ok",)"
            R"("total_lines":1,"output_truncated":false,"exit_code":0})");
  EXPECT_EQ(core::to_dict(RunWaitResult{.handle_id = "h_1"}).dump(),
            R"({"status":"unknown_handle","handle_id":"h_1","output_file":"","output_tail":"",)"
            R"("total_lines":0,"output_truncated":false})");
}

}  // namespace
}  // namespace rirorer::services::devcontainer
