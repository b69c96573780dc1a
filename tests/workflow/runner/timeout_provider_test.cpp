/*
 * Checks how TimeoutProvider measures its time limit and how its sleep behaves with and without a
 * terminal. Time comes from a fake clock and pauses go to a recording sleeper, so hours pass at
 * once. The descriptor given to the provider picks the path: a pipe gets a plain pause through the
 * sleeper, while a pseudo-terminal makes the wait watch for a typed line. On the terminal path an
 * empty pause list shows that the sleeper was not used.
 */
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "workflow/runner/execution/timeout_provider.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <stop_token>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/log_capture.hpp"

namespace rirorer::workflow::runner {
namespace {

using ::testing::ElementsAre;
using rirorer::testing::LoggedLine;
using rirorer::testing::LogCapture;

class Timeout : public ::testing::Test {
 protected:
  rirorer::testing::FakeClock clock;
  // Takes the address of clock, so clock has to stay declared before it: members are built in that
  // order and destroyed in reverse.
  rirorer::testing::RecordingSleeper sleeper{&clock};
  LogCapture log{"rirorer.workflow.runner.execution.timeout_provider", logging::DEBUG, rirorer::testing::Propagation::stop};
};

TEST_F(Timeout, ExpiresOnlyOnceStrictlyMoreThanTheLimitHasPassed) {
  TimeoutProvider provider(48, clock, sleeper, -1);
  EXPECT_EQ(provider.start_time(), clock.now());
  EXPECT_EQ(provider.timeout_duration(), std::chrono::hours(48));
  // 47 h and then 1 h make exactly 48 h, which is still inside the limit; the extra microsecond is
  // the first moment past it.
  clock.advance(std::chrono::hours(47));
  EXPECT_FALSE(provider.is_expired());
  clock.advance(std::chrono::hours(1));
  EXPECT_FALSE(provider.is_expired());  // exactly the limit
  clock.advance(std::chrono::microseconds(1));
  EXPECT_TRUE(provider.is_expired());
}

TEST_F(Timeout, ZeroHoursExpiresAtTheFirstCheckAfterAnyTime) {
  TimeoutProvider provider(0, clock, sleeper, -1);
  // Without this step the elapsed time would be 0, which is not more than a limit of 0.
  clock.advance(std::chrono::microseconds(1));
  EXPECT_TRUE(provider.is_expired());
}

TEST_F(Timeout, WithoutATerminalTheWholeWaitIsSlept) {
  // A pipe can have input ready without being a terminal, so the newline written to it must
  // neither shorten the wait nor be read.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "\n", 1), 1);  // Enter on a pipe has no effect
  TimeoutProvider provider(48, clock, sleeper, fds[0]);
  provider.sleep(300);
  provider.sleep(0.5);
  provider.sleep(0);
  EXPECT_THAT(sleeper.pauses(), ElementsAre(300.0, 0.5, 0.0));
  EXPECT_THAT(log.logged_lines(), ElementsAre(LoggedLine{logging::DEBUG, "Sleeping for 300 seconds..."},
                                       LoggedLine{logging::DEBUG, "Sleeping for 0.5 seconds..."},
                                       LoggedLine{logging::DEBUG, "Sleeping for 0 seconds..."}));
  pollfd unread{fds[0], POLLIN, 0};
  EXPECT_EQ(::poll(&unread, 1, 0), 1);  // the line is still there
  ::close(fds[0]);
  ::close(fds[1]);
}

// Bytes written to the master side arrive at the slave side as if typed, which gives the provider
// a real terminal to wait on.
class Terminal : public Timeout {
 protected:
  void SetUp() override { ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  void TearDown() override {
    ::close(master);
    ::close(slave);
  }
  // Stays -1 if openpty fails; TearDown then closes -1, which has no effect beyond an error
  // return.
  int master = -1;
  int slave = -1;
};

TEST_F(Terminal, EnterEndsTheWaitAtOnceAndTheLineIsConsumed) {
  // Two lines of five bytes each. A terminal in its default line mode hands out at most one line
  // per read, which is why "next" can stay behind.
  ASSERT_EQ(::write(master, "poll\nnext\n", 10), 10);
  TimeoutProvider provider(48, clock, sleeper, slave);
  provider.sleep(300);
  EXPECT_TRUE(sleeper.pauses().empty());
  EXPECT_THAT(log.logged_lines(),
              ElementsAre(LoggedLine{logging::DEBUG, "Sleeping for 300 seconds... (press Enter to poll now)"},
                          LoggedLine{logging::INFO, "Input received -> polling now (skipping the remaining wait)."}));
  // Only the first line was taken.
  char rest[16] = {};
  ASSERT_EQ(::read(slave, rest, sizeof rest), 5);
  EXPECT_STREQ(rest, "next\n");
}

// A stop of the worker ends a wait at the terminal at once, without a line;
// what was typed stays unread.
TEST_F(Terminal, AStopEndsTheWaitAtOnce) {
  ASSERT_EQ(::write(master, "x", 1), 1);  // typed, but no Enter yet
  std::stop_source stop;
  // The stop is requested before the wait begins, so sleep has to notice a token that is already
  // set and not just a later change.
  stop.request_stop();
  TimeoutProvider provider(48, clock, sleeper, slave, stop.get_token());
  provider.sleep(3600);
  EXPECT_TRUE(sleeper.pauses().empty());
  EXPECT_THAT(log.logged_lines(),
              ElementsAre(LoggedLine{logging::DEBUG, "Sleeping for 3600 seconds... (press Enter to poll now)"}));
}

TEST_F(Terminal, AZeroWaitReturnsAtOnceWithoutReadingInput) {
  ASSERT_EQ(::write(master, "x\n", 2), 2);
  TimeoutProvider provider(48, clock, sleeper, slave);
  provider.sleep(0);
  EXPECT_THAT(log.logged_lines(), ElementsAre(LoggedLine{logging::DEBUG, "Sleeping for 0 seconds... (press Enter to poll now)"}));
  // The typed line is still readable, so a wait of zero does not swallow input meant for a later
  // one.
  pollfd unread{slave, POLLIN, 0};
  EXPECT_EQ(::poll(&unread, 1, 0), 1);
}

}  // namespace
}  // namespace rirorer::workflow::runner
