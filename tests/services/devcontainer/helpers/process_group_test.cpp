/*
 * Runs kill_process_group against real child processes while the signals and grace pauses it asks
 * for go through a fake set of tools. The fake decides what becomes of each signal (delivered,
 * only pretended, refused, or answered as if the group were gone), records the attempts, and lets
 * the pauses pass without real waiting. A test scripts those fates first, then starts a leader in
 * its own session, makes the call, and compares attempts, summed pauses and log lines. The exit
 * signal of the real child shows which signal truly reached it.
 */
#include "services/devcontainer/helpers/process_group.hpp"

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "support/process/process.hpp"
#include "testing/fake_program.hpp"
#include "testing/fakes/services/devcontainer/helpers/fake_command_tools.hpp"
#include "testing/locations.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::devcontainer {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::SignalFate;

constexpr const char* kProcessGroupLogger = "rirorer.services.devcontainer.helpers.process_group";

// A fake `devcontainer up` in a session of its own that says "ready" once
// its scenario is set up.
struct Leader {
  // Callers pass only what differs from the usual scenario, such as ignoring SIGTERM; the ready
  // line and silence are added here. Silence keeps the child alive until a signal ends it, so that
  // a test can also find it still running after the call.
  explicit Leader(const testing::FakeProgram::Json& answer) {
    auto scenario = answer;
    scenario["lines"] = {{{"text", "ready"}}};
    scenario["silent"] = true;
    fake.set_scenario({{"up", scenario}});
    process::SpawnOptions options;
    options.argv = {"devcontainer", "up"};
    options.env = fake.env();
    // A session leader's pid is also its process group id. That is why the same number serves
    // killpg in the destructor and kill_process_group in the tests.
    options.group = process::GroupMode::NewSession;
    child.emplace(process::spawn(std::move(options)));
    // Opened while the child has not been reaped, so the pid cannot yet have passed to another
    // process.
    handle.emplace(process::ProcessHandle::open(child->pid()));
    EXPECT_TRUE(child->expect("ready", 10s));
  }
  ~Leader() {
    // The zero wait only polls. The group is killed only when the child has not been reaped,
    // because a reaped pid may already name someone else's group. Tests that pretend SIGKILL leave
    // their leader running and rely on this.
    if (child && !child->wait(0ns)) ::killpg(child->pid(), SIGKILL);
  }
  pid_t pid() const { return child->pid(); }
  std::optional<pid_t> grandchild() const {
    const auto value = fake.records().at(0)["grandchild"];
    if (value.is_null()) return std::nullopt;
    return value.get<pid_t>();
  }

  testing::FakeProgram fake{testing::fake_program_dir("fake_devcontainer"), "FAKE_DEVCONTAINER"};
  // Both are optional because they can be filled only after the constructor has written the
  // scenario.
  std::optional<process::Process> child;
  std::optional<process::ProcessHandle> handle;
};

GroupKillTools kill_tools(testing::FakeCommandTools& fake) { return fake.tools().kill_tools(); }

// The start value 0.0 makes the sum a double; an integer 0 would cut the fraction at each step.
double total(const std::vector<double>& pauses) { return std::accumulate(pauses.begin(), pauses.end(), 0.0); }

TEST(KillProcessGroupTest, ALeaderThatHasExitedIsNeverSignalled) {
  testing::FakeCommandTools fake;
  testing::LogCapture log(kProcessGroupLogger);
  process::SpawnOptions options;
  options.argv = {"true"};
  options.group = process::GroupMode::NewSession;
  auto child = process::spawn(std::move(options));
  // Opened before the wait below, so it stands for this child even after its pid becomes free. The
  // pid alone could not tell the call that the leader has ended.
  auto handle = process::ProcessHandle::open(child.pid());
  ASSERT_TRUE(child.wait(10s));  // reaped: the group id may be anyone's now

  kill_process_group(child.pid(), handle, 5.0, kill_tools(fake));

  EXPECT_THAT(fake.signals.sent(), IsEmpty());
  EXPECT_THAT(log.messages(), IsEmpty());
}

TEST(KillProcessGroupTest, ALeaderThatEndsOnSigtermGetsNoSigkill) {
  testing::FakeCommandTools fake;
  // Makes the leader's end certain before the grace is checked. Otherwise the number of pauses
  // would depend on how quickly the real child dies, and the empty list expected below could fail.
  fake.signals.awaits_end_after(SIGTERM);
  testing::LogCapture log(kProcessGroupLogger);
  Leader leader({});

  kill_process_group(leader.pid(), *leader.handle, 5.0, kill_tools(fake));

  EXPECT_THAT(fake.signals.sent(), ElementsAre(SIGTERM));
  EXPECT_THAT(fake.signals.groups(), ElementsAre(leader.pid()));
  EXPECT_THAT(fake.sleeper.pauses(), IsEmpty());
  EXPECT_EQ(leader.child->wait(10s)->signal, SIGTERM);
  EXPECT_THAT(log.messages(), IsEmpty());
}

TEST(KillProcessGroupTest, ALeaderIgnoringSigtermGetsSigkillWithItsGroupAfterTheGrace) {
  testing::FakeCommandTools fake;
  fake.signals.awaits_end_after(SIGKILL);
  testing::LogCapture log(kProcessGroupLogger);
  // The leader must survive SIGTERM so that the grace runs out, and the grandchild shows that
  // SIGKILL goes to the group rather than to the leader alone.
  Leader leader({{"ignore_term", true}, {"grandchild", true}});
  const auto grandchild_pid = leader.grandchild();
  ASSERT_TRUE(grandchild_pid);
  // A handle is needed because the grandchild is not a child of this test and cannot be waited for
  // as one. It is opened before the kill, while the pid still names it.
  auto grandchild = process::ProcessHandle::open(*grandchild_pid);

  kill_process_group(leader.pid(), *leader.handle, 5.0, kill_tools(fake));

  EXPECT_THAT(fake.signals.sent(), ElementsAre(SIGTERM, SIGKILL));
  // Comparing the sum leaves the length of a single pause open; the tolerance absorbs rounding
  // from adding fractions.
  EXPECT_NEAR(total(fake.sleeper.pauses()), 5.0, 1e-6);
  EXPECT_EQ(leader.child->wait(10s)->signal, SIGKILL);
  EXPECT_TRUE(grandchild.wait(10s)) << "the grandchild in the group outlived the kill";
  EXPECT_THAT(log.messages(), IsEmpty());
}

struct VanishedCase {
  const char* name;
  SignalFate term;
  SignalFate kill;
  std::vector<int> sent;
};

class GroupVanishedTest : public ::testing::TestWithParam<VanishedCase> {};

TEST_P(GroupVanishedTest, ReturnsSilently) {
  testing::FakeCommandTools fake;
  fake.signals.on(SIGTERM, GetParam().term);
  fake.signals.on(SIGKILL, GetParam().kill);
  testing::LogCapture log(kProcessGroupLogger);
  Leader leader({});

  kill_process_group(leader.pid(), *leader.handle, 5.0, kill_tools(fake));

  // An attempt that finds the group gone is recorded too, so the first row still expects SIGTERM
  // in the list.
  EXPECT_EQ(fake.signals.sent(), GetParam().sent);
  EXPECT_THAT(log.messages(), IsEmpty());
}

// In the first row SIGTERM already finds no group, so SIGKILL is not tried and its fate plays no
// part. In the second SIGTERM is pretended, the leader stays, and the group is gone only when
// SIGKILL is sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupVanishedTest,
    ::testing::Values(VanishedCase{"before_sigterm", SignalFate::GroupGone, SignalFate::Delivered, {SIGTERM}},
                      VanishedCase{"before_sigkill", SignalFate::Pretended, SignalFate::GroupGone, {SIGTERM, SIGKILL}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KillProcessGroupTest, ARefusedSigtermIsLoggedAndTheKillGoesOn) {
  testing::FakeCommandTools fake;
  // The refused signal does not reach the leader, so it lives through the grace and ends by the
  // SIGKILL that follows.
  fake.signals.on(SIGTERM, SignalFate::Refused);
  fake.signals.awaits_end_after(SIGKILL);
  testing::LogCapture log(kProcessGroupLogger);
  Leader leader({});

  kill_process_group(leader.pid(), *leader.handle, 5.0, kill_tools(fake));

  EXPECT_THAT(fake.signals.sent(), ElementsAre(SIGTERM, SIGKILL));
  EXPECT_THAT(log.logged_lines(),
              ElementsAre(testing::LoggedLine{logging::DEBUG_UI, "killpg(SIGTERM) denied for pgid=" +
                                                                      std::to_string(leader.pid()) +
                                                                      ": [Errno 1] Operation not permitted"}));
  EXPECT_EQ(leader.child->wait(10s)->signal, SIGKILL);
}

TEST(KillProcessGroupTest, ARefusedSigkillFallsBackToTheLeaderAlone) {
  testing::FakeCommandTools fake;
  fake.signals.on(SIGTERM, SignalFate::Pretended);
  fake.signals.on(SIGKILL, SignalFate::Refused);
  Leader leader({});
  // Once the group's SIGKILL has been refused, the leader ends by the kill of
  // the leader alone: let the grace see it.
  fake.sleeper.on_sleep([&](core::Seconds) {
    // The count is 1 during the grace after SIGTERM, so those pauses do not wait. At 2 the leader
    // has been killed directly, and the real wait gives it time to end; fake pauses alone could
    // use up the grace first and add a second log line.
    if (fake.signals.count() == 2) leader.handle->wait(10s);
  });
  testing::LogCapture log(kProcessGroupLogger);

  kill_process_group(leader.pid(), *leader.handle, 5.0, kill_tools(fake));

  EXPECT_THAT(log.logged_lines(),
              ElementsAre(testing::LoggedLine{logging::DEBUG_UI, "killpg(SIGKILL) denied for pgid=" +
                                                                      std::to_string(leader.pid()) +
                                                                      ": [Errno 1] Operation not permitted"}));
  EXPECT_EQ(leader.child->wait(10s)->signal, SIGKILL);
}

TEST(KillProcessGroupTest, ALeaderOutlivingSigkillIsLoggedAndTheCallReturns) {
  testing::FakeCommandTools fake;
  fake.signals.on(SIGTERM, SignalFate::Pretended);
  fake.signals.on(SIGKILL, SignalFate::Pretended);
  testing::LogCapture log(kProcessGroupLogger);
  Leader leader({});

  kill_process_group(leader.pid(), *leader.handle, 2.5, kill_tools(fake));

  EXPECT_THAT(fake.signals.sent(), ElementsAre(SIGTERM, SIGKILL));
  // The grace of 2.5 s is spent twice, once after each signal, which gives 5.0 s.
  EXPECT_NEAR(total(fake.sleeper.pauses()), 5.0, 1e-6);
  EXPECT_THAT(log.logged_lines(),
              ElementsAre(testing::LoggedLine{logging::DEBUG_UI, "Process group " + std::to_string(leader.pid()) +
                                                                      " did not exit after SIGKILL within 2.5s"}));
  EXPECT_FALSE(leader.child->wait(0ns)) << "nothing was really sent";
}

}  // namespace
}  // namespace rirorer::services::devcontainer
