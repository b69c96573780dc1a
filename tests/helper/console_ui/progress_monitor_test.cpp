/*
 * Checks how the progress monitor alternates checks and pauses and what it draws meanwhile. A
 * recording sleeper takes the place of real waiting, so the tests compare the list of pauses, and
 * a string stream stands in for the terminal. The drawn text is cut at the erase sequence to
 * recover the successive states of the transient line. A table covers the normal ends of a wait;
 * separate tests cover a throwing callback, a stop request, output without a terminal and lines
 * printed during the wait.
 */
#include "helper/console_ui/progress_monitor.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace rirorer::helper::console_ui {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Returns to the start of the line and clears it; the monitor writes it before a new state and
// once more at the end.
const std::string kErase = "\r\x1b[2K";

// The texts drawn on the transient line, without the spinner frame.
std::vector<std::string> drawn(const std::string& out) {
  // Each piece runs from one erase sequence to the next, and text before the first is ignored. An
  // erase followed directly by another, or by the end of the output, gives an empty piece, which
  // is skipped.
  std::vector<std::string> texts;
  std::size_t pos = 0;
  while ((pos = out.find(kErase, pos)) != std::string::npos) {
    pos += kErase.size();
    std::size_t next = out.find(kErase, pos);
    std::string piece = out.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    if (!piece.empty()) {
      // The spinner frame is whatever stands before the first blank, so it is cut off there and
      // the tests do not depend on which frame was drawn.
      auto space = piece.find(' ');
      EXPECT_NE(space, std::string::npos) << piece;
      EXPECT_GT(space, 0u) << "spinner frame missing: " << piece;
      texts.push_back(piece.substr(space + 1));
    }
  }
  return texts;
}

// One wait with its expected checks, pauses and texts; the name is what a failing case prints.
struct MonitorCase {
  const char* name;
  int total;
  int true_on_call;  // 0: never true; -1: no callback
  int expected_calls;
  std::vector<double> expected_pauses;
  std::vector<std::string> expected_texts;
  friend std::ostream& operator<<(std::ostream& os, const MonitorCase& c) { return os << c.name; }
};

class ProgressMonitorTest : public ::testing::TestWithParam<MonitorCase> {
 protected:
  std::ostringstream out_;
  // Keeps a reference to out_, which is therefore declared before it.
  Console console_{out_, true};
  rirorer::testing::RecordingSleeper sleeper_;
};

TEST_P(ProgressMonitorTest, AttemptsPausesAndDisplay) {
  const auto& c = GetParam();
  ProgressMonitor monitor(c.total, 10, sleeper_, console_);
  std::vector<std::size_t> pauses_before_call;
  // Stays empty for -1, which is the case of a wait without a callback.
  std::function<bool()> callback;
  if (c.true_on_call >= 0)
    callback = [&] {
      // The size is recorded before the answer is given, so the vector serves as both call counter
      // and pause record. After this line it holds at least 1 entry, so a true_on_call of 0 never
      // matches.
      pauses_before_call.push_back(sleeper_.pauses().size());
      return static_cast<int>(pauses_before_call.size()) == c.true_on_call;
    };

  monitor.start("Trying to start the app...", callback);

  EXPECT_EQ(sleeper_.pauses(), c.expected_pauses);
  ASSERT_EQ(static_cast<int>(pauses_before_call.size()), c.expected_calls);
  // Each check comes before its own pause: check k sees k pauses done.
  for (std::size_t k = 0; k < pauses_before_call.size(); ++k) EXPECT_EQ(pauses_before_call[k], k);
  EXPECT_THAT(drawn(out_.str()), ElementsAreArray(c.expected_texts));
  EXPECT_TRUE(out_.str().ends_with(kErase)) << "the display line must be removed at the end";
}

const std::string kDesc = "Trying to start the app...";

// The first text is drawn at the start and one more comes with each pause, which is why "1 of 3"
// appears twice. A condition met on check 2 has had one pause: two texts, then "Completed". Met on
// check 3 of 3, it skips the last pause. With zero or negative attempts the first text still
// appears, but nothing is checked or paused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressMonitorTest,
    ::testing::Values(
        MonitorCase{"NoCallback",
                    3,
                    -1,
                    0,
                    {10, 10, 10},
                    {kDesc + " 1 of 3", kDesc + " 1 of 3", kDesc + " 2 of 3", kDesc + " 3 of 3", "Completed"}},
        MonitorCase{"NeverMet",
                    3,
                    0,
                    3,
                    {10, 10, 10},
                    {kDesc + " 1 of 3", kDesc + " 1 of 3", kDesc + " 2 of 3", kDesc + " 3 of 3", "Completed"}},
        MonitorCase{"MetAtOnce", 3, 1, 1, {}, {kDesc + " 1 of 3", "Completed"}},
        MonitorCase{"MetOnSecondCheck", 3, 2, 2, {10}, {kDesc + " 1 of 3", kDesc + " 1 of 3", "Completed"}},
        MonitorCase{"MetOnLastCheck",
                    3,
                    3,
                    3,
                    {10, 10},
                    {kDesc + " 1 of 3", kDesc + " 1 of 3", kDesc + " 2 of 3", "Completed"}},
        MonitorCase{"ZeroAttempts", 0, 0, 0, {}, {kDesc + " 1 of 0", "Completed"}},
        MonitorCase{"NegativeAttempts", -2, 0, 0, {}, {kDesc + " 1 of -2", "Completed"}}));

TEST(ProgressMonitor, DefaultDescription) {
  std::ostringstream out;
  Console console(out, true);
  rirorer::testing::RecordingSleeper sleeper;
  ProgressMonitor monitor(2, 7, sleeper, console);
  monitor.start();
  EXPECT_EQ(sleeper.pauses(), (std::vector<double>{7, 7}));
  EXPECT_THAT(drawn(out.str()),
              ElementsAre("Processing... 1 of 2", "Processing... 1 of 2", "Processing... 2 of 2", "Completed"));
}

// Without a terminal just the drawing is left out; the pauses are the same.
TEST(ProgressMonitor, DrawsNothingWithoutATerminal) {
  std::ostringstream out;
  Console console(out, false);
  rirorer::testing::RecordingSleeper sleeper;
  ProgressMonitor monitor(2, 3, sleeper, console);
  monitor.start("Waiting");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(sleeper.pauses(), (std::vector<double>{3, 3}));
}

// Check 1 returns false and is followed by a pause; check 2 throws, so there is no second pause
// and no "Completed", but the line is still erased.
TEST(ProgressMonitor, CallbackErrorPassesThroughAndRemovesTheLine) {
  std::ostringstream out;
  Console console(out, true);
  rirorer::testing::RecordingSleeper sleeper;
  ProgressMonitor monitor(5, 1, sleeper, console);
  int calls = 0;
  EXPECT_THROW(monitor.start("Waiting",
                             [&]() -> bool {
                               if (++calls == 2) throw std::runtime_error("probe failed");
                               return false;
                             }),
               std::runtime_error);
  EXPECT_EQ(sleeper.pauses(), (std::vector<double>{1}));
  EXPECT_THAT(drawn(out.str()), ElementsAre("Waiting 1 of 5", "Waiting 1 of 5"));
  EXPECT_TRUE(out.str().ends_with(kErase));
}

TEST(ProgressMonitor, StopEndsTheWaitEarly) {
  std::ostringstream out;
  Console console(out, true);
  rirorer::testing::RecordingSleeper sleeper;
  ProgressMonitor monitor(180, 10, sleeper, console);
  std::stop_source source;
  int calls = 0;
  monitor.start(
      "Waiting",
      [&] {
        // The stop is requested inside the second check, so the pause that would follow it is left
        // out: two checks, one pause. "Completed" is drawn here too.
        if (++calls == 2) source.request_stop();
        return false;
      },
      source.get_token());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(sleeper.pauses(), (std::vector<double>{10}));
  EXPECT_THAT(drawn(out.str()), ElementsAre("Waiting 1 of 180", "Waiting 1 of 180", "Completed"));

  // Already stopped: no check and no pause at all.
  calls = 0;
  // The source stays stopped, so this second wait ends before its first check. The sleeper keeps
  // its list across both waits, hence still one pause below.
  monitor.start(
      "Waiting", [&] { return ++calls > 0; }, source.get_token());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(sleeper.pauses().size(), 1u);
}

TEST(ProgressMonitor, PrintedLinesStayAboveTheDisplay) {
  std::ostringstream out;
  Console console(out, true);
  rirorer::testing::RecordingSleeper sleeper;
  ProgressMonitor monitor(1, 1, sleeper, console);
  monitor.start("Waiting", [&] {
    console.print("note");
    return false;
  });
  std::string text = out.str();
  // The line is erased before the note and drawn again after it, so the note keeps a line of its
  // own.
  EXPECT_NE(text.find(kErase + "note\n" + kErase), std::string::npos) << text;
}

}  // namespace
}  // namespace rirorer::helper::console_ui
