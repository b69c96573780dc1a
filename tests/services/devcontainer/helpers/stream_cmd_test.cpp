// The streamed command runner over real children, its limits with fake time,
// and the tool's check.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <future>
#include <string>
#include <vector>

#include "services/devcontainer/helpers/devcontainer_cli.hpp"
#include "support/core/pytext.hpp"
#include "support/process/errors.hpp"
#include "testing/fake_program.hpp"
#include "testing/fakes/services/devcontainer/helpers/fake_command_tools.hpp"
#include "testing/get_within.hpp"
#include "testing/locations.hpp"
#include "testing/log_capture.hpp"
#include "testing/support/process/output_holder.hpp"
#include "testing/services/devcontainer/helpers/scratch_npm.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::services::devcontainer {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kStreamLogger = "rirorer.services.devcontainer.helpers.devcontainer_cli";

// Both ends are included and no line end follows the last line, which is the form of a tail: 51 to
// 53 gives three lines joined by two line ends. The log file expectation adds the final one
// itself.
std::string numbered_lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += (text.empty() ? "" : "\n") + ("line" + std::to_string(i));
  return text;
}

struct RunnerCase {
  const char* name;
  std::string script;  // run by bash -c
  std::size_t tail_lines;
  int exit_code;
  // The newest kept lines joined by line ends, with none after the last.
  std::string tail;
  // Counts kept lines, including those the tail has since let go; blank lines are not counted.
  std::int64_t total_lines;
  std::string log_file;
};
// Lets failure messages show the case name instead of the raw bytes of the struct.
void PrintTo(const RunnerCase& c, std::ostream* os) { *os << c.name; }

class StreamCmdTest : public ::testing::TestWithParam<RunnerCase> {};

TEST_P(StreamCmdTest, KeepsCountsAndWritesTheLinesItShould) {
  const RunnerCase& c = GetParam();
  testing::TempDir dir;
  // The two folders above the file do not exist yet, so the run has to create them before it can
  // write.
  const std::string log_path = (dir.path() / "run_logs" / "api" / "run.log").string();
  CommandContext context{.environment = road_environment("rirorer-test")};

  const StreamResult result =
      stream_cmd({"bash", "-c", c.script}, dir.str(), 10800, "RUN - api", log_path, context, {.tail_lines = c.tail_lines});

  // An end by signal comes back as the negative signal number, so kill -9 gives -9. With a tail of
  // 0 lines the text is empty while the count still goes up.
  EXPECT_EQ(result, (StreamResult{c.exit_code, c.tail, c.total_lines}));
  // The file gets a line end after each kept line, even where the program's output stops without
  // one, as after "20%" in the carriage return case.
  EXPECT_EQ(dir.read("run_logs/api/run.log"), c.log_file);
}

// The first six lines assign to a name with a sensitive word in it. Letter case, a leading
// "export", blanks before the separator and an empty value make no difference. The last five lack
// the separator or have the word only on the value side, as in x=TOKEN.
const std::string kSecretLines =
    "API_KEY=abc\nmy_secret: x\nToken = 1\ndb_password :x\nexport GITHUB_TOKEN=t\nCREDENTIALS=\n"
    "the token is here\nKEY\nPASSWORD file\nx=TOKEN\nurl: https://example.test\n";
// A redacted line is replaced, not dropped, so eleven lines go in and eleven are counted.
const std::string kSecretKept =
    "[REDACTED - sensitive env var]\n[REDACTED - sensitive env var]\n[REDACTED - sensitive env var]\n"
    "[REDACTED - sensitive env var]\n[REDACTED - sensitive env var]\n[REDACTED - sensitive env var]\n"
    "the token is here\nKEY\nPASSWORD file\nx=TOKEN\nurl: https://example.test";

// In the byte-bound case each long line is 614400 bytes. Two of them, 1228800 bytes, are already
// more than the tail holds, so only the third and "end" remain, while the file keeps all three. In
// the last case the line of 1572864 bytes is cut with a note in the file, and even the cut line
// does not fit in the tail beside "end". The carriage return case counts "10%" and "20%" as two
// lines, so progress output that redraws itself yields a line for each redraw.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, StreamCmdTest,
    ::testing::Values(
        RunnerCase{"no_output", "true", TAIL_LINES, 0, "", 0, ""},
        RunnerCase{"250_lines_keep_the_last_200", "for i in $(seq 1 250); do echo line$i; done", TAIL_LINES, 0,
                   numbered_lines(51, 250), 250, numbered_lines(1, 250) + "\n"},
        RunnerCase{"tail_of_0_still_counts_and_writes", "printf 'a\\nb\\n'", 0, 0, "", 2, "a\nb\n"},
        RunnerCase{"secret_assignments_redacted_mentions_kept", "printf '" + kSecretLines + "'", TAIL_LINES, 0,
                   kSecretKept, 11, kSecretKept + "\n"},
        RunnerCase{"blank_lines_dropped_trailing_blanks_cut_leading_kept", "printf 'a\\n   \\n\\t\\n\\nb \\t\\n  c\\n'",
                   TAIL_LINES, 0, "a\nb\n  c", 3, "a\nb\n  c\n"},
        RunnerCase{"cr_and_cr_lf_end_lines", "printf 'a\\rb\\r\\nc\\n10%%\\r20%%'", TAIL_LINES, 0, "a\nb\nc\n10%\n20%",
                   5, "a\nb\nc\n10%\n20%\n"},
        RunnerCase{"a_non_zero_exit_is_returned", "echo failing; exit 3", TAIL_LINES, 3, "failing", 1, "failing\n"},
        RunnerCase{"sigkill_from_outside", "echo going; kill -9 $$", TAIL_LINES, -9, "going", 1, "going\n"},
        // The newest line stays; older ones go once the tail passes its bytes.
        RunnerCase{"the_tail_is_bound_in_bytes",
                   "for i in 1 2 3; do head -c 614400 /dev/zero | tr '\\0' x; echo; done; echo end", TAIL_LINES, 0,
                   std::string(614400, 'x') + "\nend", 4,
                   std::string(614400, 'x') + "\n" + std::string(614400, 'x') + "\n" + std::string(614400, 'x') +
                       "\nend\n"},
        RunnerCase{"a_line_past_its_bound_is_cut_in_the_log", "head -c 1572864 /dev/zero | tr '\\0' x; echo; echo end",
                   TAIL_LINES, 0, "end", 2,
                   std::string(process::MAX_LINE_BYTES, 'x') + process::line_cut_note(process::MAX_LINE_BYTES) +
                       "\nend\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamCmdLogTest, LogsTheCommandTheFileAndEachKeptLineAtDebug) {
  testing::TempDir dir;
  const std::string log_path = (dir.path() / "run.log").string();
  testing::LogCapture log(kStreamLogger);
  CommandContext context{.environment = road_environment("rirorer-test")};

  stream_cmd({"bash", "-c", "printf 'one\\n\\nTOKEN=x\\n'"}, dir.str(), 60, "BUILD", log_path, context);

  // The command and the file are named before output is read. The blank line has no entry and does
  // not change the order, and the assignment is already redacted when it reaches the log.
  EXPECT_THAT(log.logged_lines(),
              ElementsAre(testing::LoggedLine{logging::DEBUG, "[BUILD] Running: bash -c printf 'one\\n\\nTOKEN=x\\n'"},
                          testing::LoggedLine{logging::DEBUG, "[BUILD] Streaming output to: " + log_path},
                          testing::LoggedLine{logging::DEBUG, "[BUILD] one"},
                          testing::LoggedLine{logging::DEBUG, "[BUILD] [REDACTED - sensitive env var]"}));
}

TEST(StreamCmdLogTest, ALogPathWithoutAFolderLiesInTheCurrentFolder) {
  testing::TempDir dir;
  const auto previous = std::filesystem::current_path();
  // The bare file name has no parent folder to create, so it resolves against the working folder,
  // which is therefore moved into the temporary one for the call and put back before the checks.
  std::filesystem::current_path(dir.path());
  CommandContext context{.environment = road_environment("rirorer-test")};
  const auto result = stream_cmd({"bash", "-c", "echo here"}, dir.str(), 60, "RUN", "bare.log", context);
  std::filesystem::current_path(previous);
  EXPECT_EQ(result.total_lines, 1);
  EXPECT_EQ(dir.read("bare.log"), "here\n");
}

TEST(StreamCmdLogTest, AProgramThatCannotStartFailsWithAnEmptyLogFile) {
  testing::TempDir dir;
  // The old text shows that the file is emptied before the program is started: the start fails,
  // yet nothing of the earlier run remains.
  dir.write("run.log", "old output\n");
  CommandContext context{.environment = road_environment("rirorer-test")};
  EXPECT_THROW(stream_cmd({"rirorer-no-such-program"}, dir.str(), 60, "RUN", (dir.path() / "run.log").string(),
                          context),
               process::ProgramNotFoundError);
  EXPECT_EQ(dir.read("run.log"), "");
}

TEST(StreamCmdLogTest, AQuickCommandNeverWaitsOutItsLimits) {
  testing::TempDir dir;
  CommandContext context{.environment = road_environment("rirorer-test")};
  const auto started = std::chrono::steady_clock::now();
  // The waits behind the limits must be woken when the child ends. If one were slept through, the
  // call would take at least as long as that limit.
  const auto result = stream_cmd({"true"}, dir.str(), 10800, "RUN", (dir.path() / "run.log").string(), context);
  EXPECT_EQ(result.exit_code, 0);
  // Well below the 30 s heartbeat, the shortest of its limits, with room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// The tool has exited, leaving a process outside its session that holds
// its output: the run returns with its exit code and lines within the
// output's short bound, while that process still runs.
TEST(StreamCmdLogTest, AProcessLeftHoldingTheOutputIsNotWaitedFor) {
  testing::TempDir dir;
  testing::OutputHolder holder;
  CommandContext context{.environment = road_environment("rirorer-test")};
  // Runs on its own thread so that this one can put a bound on the wait and still end the holder.
  auto run = std::async(std::launch::async, [&] {
    return stream_cmd({"bash", "-c", "echo one; " + holder.shell_command() + "; echo two; exit 3"}, dir.str(), 10800,
                      "RUN", (dir.path() / "run.log").string(), context);
  });
  // Taken before the holder is killed, as is the next value. After the kill the output closes, the
  // run would end in either case, and both values would lose their meaning.
  const bool ended = run.wait_for(20s) == std::future_status::ready;
  const bool held = holder.running();
  // Ends a wait for the holder, so that the test fails rather than hangs.
  holder.kill();
  const StreamResult result = run.get();
  EXPECT_TRUE(ended) << "the run waited for the process holding the output";
  EXPECT_TRUE(held) << "the holder was not running when the run ended";
  // The second line is written after the holder has started, so it shows that output is still read
  // to the end of the tool itself.
  EXPECT_EQ(result, (StreamResult{3, "one\ntwo", 2}));
  EXPECT_EQ(dir.read("run.log"), "one\ntwo\n");
}

// One valid line of 2.4 MB from the tool: cut at the line bound before the
// character that the bound falls in, so that it stays text and the step
// runs to its end.
struct LongLineCase {
  const char* name;
  std::string line;
};
void PrintTo(const LongLineCase& c, std::ostream* os) { *os << c.name; }

std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  // The results are about 2.4 MB, so the space is taken once instead of growing through repeated
  // copies.
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

class StreamCmdLongLineTest : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(StreamCmdLongLineTest, ALongLineOfCharactersIsCutAsTextAndTheRunEndsWell) {
  testing::TempDir dir;
  testing::FakeProgram fake{testing::fake_program_dir("fake_devcontainer"), "FAKE_DEVCONTAINER"};
  // The fake's "build" prints the long line and then "end"; the second line shows that reading
  // goes on after the cut.
  fake.set_scenario({{"build", {{"lines", {{{"text", GetParam().line}}, {{"text", "end"}}}}}}});
  CommandContext context{.environment = fake.env()};

  const StreamResult result =
      stream_cmd({"devcontainer", "build"}, dir.str(), 600, "BUILD", (dir.path() / "build.log").string(), context);

  // Both lines put the bound inside a character: the line is cut before it.
  const std::string kept =
      GetParam().line.substr(0, process::MAX_LINE_BYTES - 1) + process::line_cut_note(process::MAX_LINE_BYTES);
  // The tail's bytes keep only the newest line.
  EXPECT_EQ(result, (StreamResult{0, "end", 2}));
  const std::string log_file = dir.read("build.log");
  // A cut inside a character would leave a broken sequence at the end of the kept part, and the
  // file would no longer be valid text.
  EXPECT_TRUE(core::is_valid_utf8(log_file));
  EXPECT_EQ(log_file, kept + "\nend\n");
}

// Each text makes the byte before the bound the last one of a whole character. After one ASCII
// byte the two-byte characters end at odd lengths, so an even bound falls inside one. The
// three-byte characters end at multiples of three, so a bound one past such a multiple does the
// same. The sizes are 2400001 and 2400000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Characters, StreamCmdLongLineTest,
    ::testing::Values(LongLineCase{"two_byte_characters_after_one_ascii_byte", "x" + repeated("\xC3\xA9", 1'200'000)},
                      LongLineCase{"three_byte_characters", repeated("\xE2\x82\xAC", 800'000)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the limits, with fake time ------------------------------------------------------------

// A streamed run of the fake tool's `build` on its own thread.
class LimitedRunTest : public ::testing::Test {
 protected:
  void SetUp() override { context.environment = fake.env(); }

  // The scenario is written before the thread starts, so the child finds it when it is launched.
  // The options are copied into the thread, while the fixture is used through its pointer, so a
  // test has to collect the result before it ends.
  std::future<StreamResult> start(const testing::FakeProgram::Json& answer, double timeout,
                                  StreamOptions options = {}) {
    fake.set_scenario({{"build", answer}});
    // The launch policy matters: a deferred call would start only at get(), and a test waiting for
    // an event or a log line first would wait in vain.
    return std::async(std::launch::async, [this, timeout, options] {
      return stream_cmd({"devcontainer", "build"}, dir.str(), timeout, "BUILD - api", log_path(), context, options);
    });
  }
  std::string log_path() const { return (dir.path() / "build.log").string(); }
  // Waits until the fake's first line has been taken (it records itself before).
  testing::FakeProgram::Json await_record() {
    // The log line appears only after the run has read the child's output, so the record is there
    // and its pid can be used.
    EXPECT_TRUE(log.wait_for("[BUILD - api] started"));
    return fake.records().at(0);
  }

  testing::TempDir dir;
  testing::FakeProgram fake{testing::fake_program_dir("fake_devcontainer"), "FAKE_DEVCONTAINER"};
  // Supplies the clock, the events the limits wait on, the pauses and the signals. In a streamed
  // run event 0 belongs to the wall-clock limit and event 1 to the watchdog for silence.
  testing::FakeCommandTools time;
  // Built from the fake tools, so it has to be declared after them: members are initialised in the
  // order of declaration.
  CommandContext context{.tools = time.tools()};
  testing::LogCapture log{kStreamLogger};
};

const testing::FakeProgram::Json kSilentAfterALine = {{"lines", {{{"text", "started"}}}}, {"silent", true}};

TEST_F(LimitedRunTest, TheWallClockLimitStopsAChildThatStillRuns) {
  auto run = start(kSilentAfterALine, 900);
  await_record();
  // Makes sure that the limit is already being waited on before the test looks at the wait or ends
  // it.
  time.event(0).await_waiting(1);
  // The limit is waited for in one piece of the full 900 s, not in short steps.
  EXPECT_EQ(time.event(0).waits(), std::vector<double>{900.0});
  // Set before the tick, because the kill starts on another thread as soon as the wait ends.
  time.signals.awaits_end_after(SIGTERM);

  // Ends the wait as if the 900 s had passed, while the child is still running.
  time.event(0).tick_last();

  try {
    run.get();
    FAIL() << "no time-out";
  } catch (const CommandTimeoutError& error) {
    // The error carries the command as given, without the label used in the log.
    EXPECT_EQ(error.cmd(), (std::vector<std::string>{"devcontainer", "build"}));
    EXPECT_EQ(error.timeout(), 900.0);
  }
  EXPECT_THAT(time.signals.sent(), ElementsAre(SIGTERM));
  // The wall-clock limit gives no warning of its own, unlike the limit on silence.
  EXPECT_THAT(log.messages(logging::WARN_UI), IsEmpty());
  EXPECT_EQ(dir.read("build.log"), "started\n");
}

// The watchdog's runs print nothing: its silence is then counted from its
// start on the fake clock, whenever the child gets to run.
const testing::FakeProgram::Json kSilent = {{"silent", true}};

TEST_F(LimitedRunTest, TheInactivityLimitWarnsOnceAndFailsNamingTheWallClockLimit) {
  auto run = start(kSilent, 10800, {.no_output_timeout_seconds = 120});
  // The watchdog must be waiting before the clock moves, so that its count of silence starts at
  // the old time.
  time.event(1).await_waiting(1);
  time.signals.awaits_end_after(SIGTERM);

  // The clock is moved first because the silence is measured on it when the watchdog wakes. 125 s
  // is past the limit of 120 s, and the warning names both: 125s measured and a threshold of 2m.
  time.clock.advance(core::Seconds(125));
  time.event(1).tick_last();

  try {
    run.get();
    FAIL() << "no time-out";
  } catch (const CommandTimeoutError& error) {
    // The error names the overall limit of 10800 s although the limit of 120 s ended the run; only
    // the warning tells the two apart.
    EXPECT_EQ(error.timeout(), 10800.0);
  }
  EXPECT_THAT(log.messages(logging::WARN_UI),
              ElementsAre("[BUILD - api] No output for 125s (threshold 2m); killing process group."));
  EXPECT_THAT(time.signals.sent(), ElementsAre(SIGTERM));
}

TEST_F(LimitedRunTest, BlankLinesAreNoSignOfLife) {
  // `yes` floods the output with blank lines: were they activity, the
  // silence would never reach the limit.
  auto run = std::async(std::launch::async, [this] {
    return stream_cmd({"yes", "   "}, dir.str(), 10800, "RUN", log_path(), context,
                      {.no_output_timeout_seconds = 60});
  });
  time.event(1).await_waiting(1);
  time.signals.awaits_end_after(SIGTERM);
  // One second past the limit of 60 s. Were the flood of blank lines counted as output, the
  // silence would be measured from the newest of them.
  time.clock.advance(core::Seconds(61));
  time.event(1).tick_last();

  EXPECT_THROW(run.get(), CommandTimeoutError);
  // Blank lines are dropped before the file is written, so the flood leaves it empty.
  EXPECT_EQ(dir.read("build.log"), "");
}

TEST_F(LimitedRunTest, AHeartbeatOf30Point9ChecksAndWarnsEvery30Seconds) {
  auto run = start(kSilent, 10800, {.heartbeat_interval = 30.9});
  auto& watchdog = time.event(1);
  watchdog.await_waiting(1);
  // Each round moves the clock before the tick, so the watchdog measures 30 s and then 60 s of
  // silence. Both are far below the threshold of 60 minutes, so it reports and goes on waiting.
  for (int i = 0; i < 2; ++i) {
    time.clock.advance(core::Seconds(30));
    watchdog.tick();
  }
  time.signals.awaits_end_after(SIGTERM);
  time.event(0).tick_last();  // the wall-clock limit ends the run

  EXPECT_THROW(run.get(), CommandTimeoutError);
  // The interval of 30.9 s is cut to whole seconds, so each wait is 30.0 s.
  for (double wait : watchdog.waits()) EXPECT_EQ(wait, 30.0);
  std::vector<std::string> still_running;
  // The lines for the command and the log file have the same level, so only the watchdog's
  // messages are picked out.
  for (const auto& message : log.messages(logging::DEBUG))
    if (message.find("still running") != std::string::npos) still_running.push_back(message);
  EXPECT_THAT(still_running,
              ElementsAre("[BUILD - api] (still running, 30s since last output, kill threshold 60m, 0 lines so far)",
                          "[BUILD - api] (still running, 60s since last output, kill threshold 60m, 0 lines so far)"));
}

TEST_F(LimitedRunTest, OutputThatIsNotUtf8FailsTheRunAfterTheCleanupKill) {
  // The child ignores SIGTERM, so its real end can be relied on only after SIGKILL.
  time.signals.awaits_end_after(SIGKILL);
  // The single byte FF cannot be decoded as UTF-8. The text line before it is valid and is
  // expected in the file even though the run fails.
  auto run = start({{"lines", {{{"text", "started"}}, {{"hex", "ff"}}}}, {"silent", true}, {"ignore_term", true}},
                   10800);

  // The error reaches the caller only after the group has been killed, so a failed run does not
  // leave its silent child behind.
  EXPECT_THROW(run.get(), core::DecodeError);
  // SIGTERM is ignored: SIGKILL follows once the clean-up's grace of 2.0 s is over.
  EXPECT_THAT(time.signals.sent(), ElementsAre(SIGTERM, SIGKILL));
  double paused = 0;
  for (double pause : time.sleeper.pauses()) paused += pause;
  EXPECT_NEAR(paused, 2.0, 1e-6);
  EXPECT_EQ(dir.read("build.log"), "started\n");
}

TEST_F(LimitedRunTest, AGroupEndedFromOutsideReturnsTheCallAtOnce) {
  // What the process registry's clean-up sends to a silent build on SIGTERM:
  // SIGTERM, then SIGKILL; the limits (three hours, one hour) keep nothing waiting.
  CommandContext real{.environment = fake.env()};
  // The child ignores SIGTERM, so the exit code below can come only from SIGKILL.
  fake.set_scenario({{"build", {{"lines", {{{"text", "started"}}}}, {"silent", true}, {"ignore_term", true}}}});
  // Does not use start(), which would pass the context with the fake tools; here the limits are
  // real, and the return must come from the end of the child.
  auto run = std::async(std::launch::async, [&] {
    return stream_cmd({"devcontainer", "build"}, dir.str(), 10800, "BUILD - api", log_path(), real);
  });
  // Read after the first line has arrived. The run has started the child in a group of its own, so
  // its pid also addresses the group.
  const pid_t pid = await_record()["pid"].get<pid_t>();

  ::killpg(pid, SIGTERM);
  ::killpg(pid, SIGKILL);

  // The wait has a bound so that a call stuck on one of its limits fails the test. The result
  // keeps the line read before the kill, with -9 as the exit code.
  EXPECT_EQ(testing::get_within(run, 10s, "the call after its group ended"), (StreamResult{-9, "started", 1}));
}

// ---- settings and the tool ----------------------------------------------------------------

struct UpTimeoutCase {
  const char* name;
  const char* value;  // null: unset
  int expected;
};
void PrintTo(const UpTimeoutCase& c, std::ostream* os) { *os << c.name; }

class UpTimeoutTest : public ::testing::TestWithParam<UpTimeoutCase> {};

TEST_P(UpTimeoutTest, IsThePositiveIntegerOfTheVariableElse7200) {
  // A null value removes the variable for the test, which differs from setting it to an empty
  // text; both must give the default.
  testing::ScopedEnv variable("DEVCONTAINER_UP_TIMEOUT_SECONDS", GetParam().value);
  EXPECT_EQ(read_up_timeout(), GetParam().expected);
}

// The whole text has to be a number, so "15m" falls back to 7200 rather than giving 15, while
// blanks around 900 are ignored. Zero and negative numbers also give the default.
INSTANTIATE_TEST_SUITE_P(Values, UpTimeoutTest,
                         ::testing::Values(UpTimeoutCase{"unset", nullptr, 7200}, UpTimeoutCase{"empty", "", 7200},
                                           UpTimeoutCase{"not_an_integer", "15m", 7200},
                                           UpTimeoutCase{"zero", "0", 7200}, UpTimeoutCase{"negative", "-5", 7200},
                                           UpTimeoutCase{"blanks_around", " 900 ", 900},
                                           UpTimeoutCase{"positive", "900", 900}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpTimeoutOnceTest, IsReadAtTheFirstUseAndKept) {
  // An earlier test in the same process may already have fixed this value, so the variable is then
  // set to something different from it: 901 if it was 900, otherwise 900. A second reading would
  // therefore show as a changed result.
  const int first = UP_TIMEOUT();
  testing::ScopedEnv variable("DEVCONTAINER_UP_TIMEOUT_SECONDS", first == 900 ? "901" : "900");
  EXPECT_EQ(UP_TIMEOUT(), first);
}

constexpr const char* kNotAvailable =
    "devcontainer CLI is not available. Install with: npm install -g @devcontainers/cli";

// The check's failure message when it has a cause, "no failure" when it
// passes.
std::string check_failure(const std::string& workdir, const CommandContext& context) {
  try {
    check_cli_available(workdir, context);
  } catch (const core::RuntimeError& error) {
    // This call throws only when the error carries a cause, and the message is then returned from
    // the inner handler. Without a cause it does nothing, and the prefix added below makes a
    // comparison with the expected message fail.
    try {
      std::rethrow_if_nested(error);
    } catch (const std::exception&) {
      return error.what();
    }
    return std::string("no cause: ") + error.what();
  }
  return "no failure";
}

class CliCheckTest : public ::testing::Test {
 protected:
  // PATH holds the fake npx, and the fake devcontainer when asked for.
  CommandContext context_with(bool devcontainer_on_path) {
    // Each call makes a new context, so a test can change its PATH without affecting other checks;
    // the fake tools and the npx records are shared.
    CommandContext context{.environment = npx.env(), .tools = time.tools()};
    if (devcontainer_on_path)
      context.environment["PATH"] = testing::fake_program_dir("fake_devcontainer") + ":" + context.environment["PATH"];
    return context;
  }

  testing::TempDir workdir;
  testing::FakeProgram npx{testing::fake_program_dir("fake_recorder"), "FAKE_RECORDER"};
  testing::FakeCommandTools time;
  testing::LogCapture log{kStreamLogger};
};

TEST_F(CliCheckTest, TheToolOnThePathIsEnough) {
  check_cli_available(workdir.str(), context_with(true));
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              ElementsAre("Checking for devcontainer CLI availability...", "devcontainer CLI found"));
  // A tool found on the PATH settles the check by itself, so npx is not started.
  EXPECT_THAT(npx.records(), IsEmpty());
}

TEST_F(CliCheckTest, OtherwiseThePinnedPackageMustAnswerThroughNpxInTheCommandsFolder) {
  check_cli_available(workdir.str(), context_with(false));
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              ElementsAre("Checking for devcontainer CLI availability...", "devcontainer CLI available via npx"));
  // The first two options keep npx from installing the package or using the network, so only a
  // copy that is already there can answer. The "--" ends the options of npx, and "--version" goes
  // to the package.
  EXPECT_THAT(npx.calls(), ElementsAre(std::vector<std::string>{"--no", "--offline", "--", "@devcontainers/cli@0.89.0",
                                                                "--version"}));
  // npx looks for packages starting from its working folder, so the check has to run in the same
  // folder as the later commands.
  EXPECT_EQ(npx.records().at(0)["cwd"], workdir.str());
  EXPECT_EQ(time.event(0).waits(), std::vector<double>{60.0});
}

TEST_F(CliCheckTest, NpxMissingFailingOrPastItsLimitGivesTheSameMessage) {
  auto missing = context_with(false);
  // With neither program to be found, the check fails at starting npx.
  missing.environment["PATH"] = "/nonexistent";
  EXPECT_EQ(check_failure(workdir.str(), missing), kNotAvailable);

  // npx is on the PATH here, but its working folder does not exist, so it cannot be started; the
  // empty records below confirm that for both failures.
  EXPECT_EQ(check_failure(workdir.str() + "/absent", context_with(false)), kNotAvailable);
  EXPECT_THAT(npx.records(), IsEmpty());

  npx.set_scenario({{"npx", {{"exit", 1}}}});
  EXPECT_EQ(check_failure(workdir.str(), context_with(false)), kNotAvailable);

  npx.set_scenario({{"npx", {{"hang", true}}}});
  auto hanging = context_with(false);
  // The earlier checks in this test used the same fake tools and may have made events, so the
  // index is read now instead of being taken as 0.
  const std::size_t limit = time.events_made();  // the event of this check comes next
  // The check blocks until its limit passes, so it needs a thread of its own while this one ends
  // the wait.
  auto check = std::async(std::launch::async, [&] { return check_failure(workdir.str(), hanging); });
  time.event(limit).await_waiting(1);
  time.event(limit).tick_last();
  EXPECT_EQ(check.get(), kNotAvailable);
}

// ---- the real npx -----------------------------------------------------------------------

// Without `devcontainer` on PATH the check and the commands go through the
// real npx, which finds the pinned package only where it is installed: the
// check answers for the folder the commands run in, and neither asks the
// registry.
struct RealNpxCase {
  const char* name;
  bool package_installed;  // the folder's node_modules holds the package (tools/claude-code)
};
void PrintTo(const RealNpxCase& c, std::ostream* os) { *os << c.name; }

class RealNpxTest : public ::testing::TestWithParam<RealNpxCase> {};

TEST_P(RealNpxTest, TheCheckAnswersForTheFolderTheCommandsRunIn) {
  const RealNpxCase& c = GetParam();
  const testing::ScratchNpm npm;
  const testing::TempDir scratch;
  CommandContext context{.environment = npm.env(road_environment("rirorer-test"))};
  // A tool on the PATH would end the check before npx is asked, and both cases would then pass or
  // fail for the wrong reason.
  ASSERT_FALSE(process::find_program("devcontainer", context.environment["PATH"]));
  const std::string folder = c.package_installed ? testing::npm_tools_dir() : scratch.str();

  const std::string failure = check_failure(folder, context);
  // Runs in the same folder and with the same context as the check, so the two outcomes can be
  // compared: where the check passes, the command must work, and where it fails, the command must
  // fail too.
  const StreamResult version = stream_cmd(build_devcontainer_cmd({"--version"}, context), folder, 60, "CLI",
                                          scratch.str() + "/logs/version.log", context);

  if (c.package_installed) {
    EXPECT_EQ(failure, "no failure");
    const std::string pin(DEVCONTAINER_CLI_PACKAGE);
    EXPECT_EQ(version.exit_code, 0) << version.tail;
    EXPECT_EQ(version.tail, pin.substr(pin.rfind('@') + 1));
  } else {
    EXPECT_EQ(failure, kNotAvailable);
    EXPECT_NE(version.exit_code, 0) << version.tail;
  }
  // Holds in both cases: a missing package must lead to a failure and not to an attempt to fetch
  // it.
  EXPECT_THAT(npm.registry_requests(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Folders, RealNpxTest,
                         ::testing::Values(RealNpxCase{"package_not_installed_where_npx_looks", false},
                                           RealNpxCase{"package_in_the_folders_node_modules", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InstalledCliTest, TheToolScriptsInstallDepsInstallsIsThePinnedOne) {
  const std::string tools = testing::agent_tools_dir();
  // This test depends on a tool installed outside the build, so without it the test is skipped and
  // does not fail.
  if (!std::filesystem::exists(tools + "/devcontainer"))
    GTEST_SKIP() << "the dev-container tool is not installed (scripts/install-deps.sh)";
  testing::TempDir dir;
  CommandContext context{.environment = road_environment("rirorer-test")};
  // Replaces the whole PATH and puts the tools folder first, so that a copy elsewhere on the
  // machine does not answer in its place.
  context.environment["PATH"] = tools + ":/usr/bin:/bin";

  check_cli_available(dir.str(), context);
  const auto result =
      stream_cmd(build_devcontainer_cmd({"--version"}, context), dir.str(), 60, "CLI", dir.str() + "/v.log", context);

  const std::string pin(DEVCONTAINER_CLI_PACKAGE);
  // The count of 1 also shows that the tool prints its version and no other line that is not
  // blank.
  EXPECT_EQ(result, (StreamResult{0, pin.substr(pin.rfind('@') + 1), 1}));
}

}  // namespace
}  // namespace rirorer::services::devcontainer
