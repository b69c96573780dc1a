/*
 * Starts real processes that carry a marker variable in their environment and checks that they can
 * be found by it and ended, while processes without that exact value live on. A case gives shell
 * lines that leave holders behind, and the signal that should end them. The parameterised test
 * starts the bystanders, runs the lines, reads the holders' ids from a temporary folder, ends the
 * holders and compares the report with the processes themselves. The ids must be on disk before
 * the shell returns, since the test reads them right after.
 */
#include "support/process/process_marker.hpp"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "process_test_util.hpp"
#include "support/process/process.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::process {
namespace {

using namespace std::chrono_literals;
using test::ends_within;
using test::seconds_since;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

TEST(ProcessMarkerTest, EachMarkerHasAValueOfItsOwn) {
  const ProcessMarker first = make_process_marker("RIRORER_TEST_MARKER");
  // Both calls get the same name, so only the value can tell the two markers apart.
  const ProcessMarker second = make_process_marker("RIRORER_TEST_MARKER");
  EXPECT_EQ(first.variable, "RIRORER_TEST_MARKER");
  EXPECT_THAT(first.value, MatchesRegex("[0-9a-f]{32}"));
  EXPECT_NE(first.value, second.value);
}

// What a run under the marker leaves: shell lines run with the marker in
// their environment, each holder writing its id into $DIR/<its name> (the
// lines return once every name is written).
struct EndCase {
  const char* name;
  std::string leave;
  std::vector<std::string> holders;
  // 20 s where SIGTERM should do, so that waiting it out shows as a slow run; 150 ms where the
  // wait is bound to happen.
  std::chrono::milliseconds grace;
  enum class By { Term, Kill, Either } by;  // what ends the holders: SIGTERM, or SIGKILL after the grace
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class EndProcessesHoldingTest : public ::testing::TestWithParam<EndCase> {};

// Processes that must be left alone: another value of the marker's
// variable, a longer value, none.
std::vector<Process> bystanders(const ProcessMarker& marker) {
  std::vector<Process> started;
  // The fixed value has the shape of a real one, 32 hex digits; the other is the marker's own
  // value with one character more, which a comparison by prefix would take for a holder.
  for (const std::string& value : {std::string("0123456789abcdef0123456789abcdef"), marker.value + "0"})
    started.push_back(spawn({.argv = {"sleep", "300"}, .env = {{marker.variable, value}},
                             .group = GroupMode::NewSession}));
  started.push_back(spawn({.argv = {"sleep", "300"}, .group = GroupMode::NewSession}));
  return started;
}

TEST_P(EndProcessesHoldingTest, EndsEveryHolderWhereverItWentAndNothingElse) {
  const EndCase& c = GetParam();
  rirorer::testing::TempDir dir;
  const ProcessMarker marker = make_process_marker("RIRORER_TEST_MARKER");
  std::vector<Process> others = bystanders(marker);
  std::string script = c.leave + "\n";
  // Waits for a file with something in it: the redirection creates the file before echo writes the
  // id, so a check for mere existence could let the test read an empty one.
  for (const std::string& holder : c.holders)
    script += "while [ ! -s \"$DIR/" + holder + "\" ]; do sleep 0.01; done\n";
  // Its output goes nowhere: what it leaves would hold a pipe open.
  RunResult left = run({.argv = {"sh", "-c", script},
                        .env = {{"DIR", dir.path().string()}, {marker.variable, marker.value}},
                        .stdout_mode = OutputMode::Null,
                        .stderr_mode = OutputMode::Null},
                       30s);
  ASSERT_TRUE(left.ok()) << left.status.describe();
  std::vector<pid_t> holders;
  for (const std::string& holder : c.holders) {
    long id = 0;
    std::ifstream(dir.path() / holder) >> id;
    holders.push_back(static_cast<pid_t>(id));
  }
  // A superset, as other processes may hold the marker too, such as the short sleep in the loop of
  // the spawner case.
  ASSERT_THAT(processes_holding(marker), ::testing::IsSupersetOf(holders));

  const auto start = std::chrono::steady_clock::now();
  const MarkedProcessesEnd ended = end_processes_holding(marker, c.grace);
  const double took = seconds_since(start);

  for (pid_t holder : holders) {
    // The limit is zero: a holder has to be gone by the time end_processes_holding() returns.
    EXPECT_TRUE(ends_within(holder, 0ms)) << holder << " still runs";
    EXPECT_THAT(ended.terminated, Contains(holder));
    if (c.by == EndCase::By::Kill) {
      EXPECT_THAT(ended.force_killed, Contains(holder));
    }
  }
  if (c.by == EndCase::By::Term) {
    EXPECT_THAT(ended.force_killed, IsEmpty());
  }
  if (c.by != EndCase::By::Kill) {
    EXPECT_LT(took, test::kQuickly) << "the grace was waited out";
  }
  EXPECT_THAT(ended.left, IsEmpty());
  // A fresh search, which also covers the sleep that the spawner case starts from its trap: no
  // file holds its id.
  EXPECT_THAT(processes_holding(marker), IsEmpty());
  for (Process& other : others) {
    EXPECT_FALSE(other.wait(0ms).has_value()) << "a process without the marker was ended";
    other.kill_tree(0ms);
  }
}

// exec keeps the process id, so the id echoed by the shell is later that of the sleep. An ignored
// SIGTERM stays ignored across exec, which makes the stubborn sleep outlast the grace.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndProcessesHoldingTest,
    ::testing::Values(
        EndCase{"ServerInASessionOfItsOwn", "setsid -f sh -c 'echo $$ > \"$DIR/server\"; exec sleep 300'", {"server"},
                20s, EndCase::By::Term},
        EndCase{"OrphanWhoseParentEndedFirst", "( sh -c 'echo $$ > \"$DIR/orphan\"; exec sleep 300' & )", {"orphan"},
                20s, EndCase::By::Term},
        EndCase{"SeveralDetachedAtOnce",
                "setsid -f sh -c 'echo $$ > \"$DIR/one\"; exec sleep 300'; "
                "setsid -f sh -c 'echo $$ > \"$DIR/two\"; exec sleep 300'",
                {"one", "two"}, 20s, EndCase::By::Term},
        EndCase{"IgnoringTermIsKilledAfterTheGrace",
                "setsid -f sh -c 'trap \"\" TERM; echo $$ > \"$DIR/stubborn\"; exec sleep 300'", {"stubborn"}, 150ms,
                EndCase::By::Kill},
        // What it starts on its way out holds the marker too, and is found again.
        EndCase{"StartingAnotherHolderOnItsWayOut",
                "setsid -f sh -c 'trap \"setsid -f sleep 300; exit 0\" TERM; echo $$ > \"$DIR/spawner\"; "
                "while :; do sleep 0.05; done'",
                {"spawner"}, 20s, EndCase::By::Either}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rirorer::process
