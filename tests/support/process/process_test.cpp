/*
 * Runs short shell scripts and standard tools as child processes and checks what comes back:
 * captured text, files, line and data callbacks, exit statuses, time-outs and errors. Tests that
 * need only the result call run(), which waits for the end or its time limit; those that talk to a
 * child or watch it while it runs call spawn() and use the Process it returns. Callbacks may run
 * while the test goes on, so data that a test looks at before the output has ended is shared under
 * a mutex.
 */
#include "support/process/process.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "process_test_util.hpp"
#include "support/core/left_out_note.hpp"
#include "support/core/pytext.hpp"
#include "testing/support/process/output_holder.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::process {
namespace {

using namespace std::chrono_literals;
using test::ends_within;
using test::first_pid;
using test::seconds_since;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Leaves every option but argv at its default, so that a test shows just what it changes. By
// default both output streams are captured and standard input reads as empty.
SpawnOptions bash(const std::string& script) {
  SpawnOptions options;
  options.argv = {"bash", "-c", script};
  return options;
}

// --- output ------------------------------------------------------------------

TEST(RunTest, CapturesStandardOutputAndErrorApart) {
  auto result = run(bash("printf out; printf err >&2; exit 3"), 5s);
  EXPECT_EQ(result.stdout_text, "out");
  EXPECT_EQ(result.stderr_text, "err");
  EXPECT_EQ(result.status.code, 3);
  EXPECT_FALSE(result.timed_out);
  EXPECT_FALSE(result.ok());
}

TEST(RunTest, MergedErrorJoinsStandardOutputInOrder) {
  auto options = bash("echo one; echo two >&2; echo three");
  // Both descriptors now lead to one stream, so the text keeps the order of the writes. Captured
  // apart, the place of "two" between the others would be lost.
  options.stderr_mode = OutputMode::Merge;
  auto result = run(options, 5s);
  EXPECT_EQ(result.stdout_text, "one\ntwo\nthree\n");
  EXPECT_EQ(result.stderr_text, "");
  EXPECT_TRUE(result.ok());
}

// A stream read as data passes its bound: it is closed there (the writer
// meets a closed pipe and ends) and the run fails, naming the bound. The
// writer never stops by itself, and run()'s own limit lies far beyond the
// time allowed: only the stream closed at the bound ends the run in time.
TEST(RunTest, OutputPastItsBoundFailsTheRun) {
  for (const char* stream : {"", ">&2"}) {
    auto options = bash(std::string("yes ") + stream);
    // 1 << 20 is the 1048576 that the message has to name below.
    options.max_captured_bytes = 1 << 20;
    const auto started = std::chrono::steady_clock::now();
    try {
      run(options, 60s);
      ADD_FAILURE() << "no error for " << stream;
    } catch (const OutputTooLargeError& e) {
      // *stream is the first character of the redirection: NUL for the empty string, which picks
      // standard output, and '>' for the other case.
      EXPECT_THAT(e.what(), HasSubstr(std::string(*stream ? "standard error" : "standard output") + " of bash came to "));
      EXPECT_THAT(e.what(), HasSubstr("past the bound of 1048576 bytes kept of it"));
      EXPECT_EQ(e.bound(), 1u << 20);
    }
    EXPECT_LT(seconds_since(started), 5.0) << "the stream " << stream << " was not closed at its bound";
  }
}

// A log read for the error at its end keeps its last bytes, from a
// character boundary on, after a note of what came before.
TEST(RunTest, ALogPastItsBoundKeepsItsEnd) {
  std::string text = "a";
  // Two bytes a character, after one byte of "a", so each character starts at an odd offset. The
  // text is 1 + 3000 + 1 = 3002 bytes long and its last 1000 begin at offset 2002, the second byte
  // of the character at 2001. The kept part therefore starts at 2003 and is 999 bytes long, and
  // the note counts 2003 bytes left out.
  for (int i = 0; i < 1500; ++i) text += "\xC3\xA9";
  text += "z";
  testing::TempDir dir;
  dir.write("log", text);
  auto options = bash("cat log; cat log >&2");
  options.cwd = dir.str();
  options.max_captured_bytes = 1000;
  options.capture_bound = CaptureBound::KeepTail;
  const RunResult result = run(options, test::kPatience);
  ASSERT_TRUE(result.ok());
  // The last 1000 bytes begin inside a character, which goes whole.
  const std::string kept = core::left_out_note(2003) + text.substr(2003);
  EXPECT_EQ(result.stdout_text, kept);
  EXPECT_EQ(result.stderr_text, kept);
}

struct FileCase {
  const char* name;
  OutputMode stdout_mode;
  bool append;
  // The file holds "old\n" before the run, so this shows whether the run truncated it or added to
  // it.
  std::string expected_file;
  // Empty where the output goes straight to the file or is only streamed; the Capture case has the
  // same bytes in both places.
  std::string expected_captured;
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FileOutputTest : public ::testing::TestWithParam<FileCase> {};

// Bytes that text handling would change: NUL, a byte that is not UTF-8, CR LF.
const std::string kRawBytes("a\0b\xff\r\nend", 9);

TEST_P(FileOutputTest, WritesTheBytesUnchanged) {
  const auto& c = GetParam();
  testing::TempDir dir;
  auto file = dir.write("out.log", "old\n");
  SpawnOptions options;
  // This is the printf program, started without a shell. It turns the octal escapes into the bytes
  // of kRawBytes: \000 becomes NUL and \377 becomes 0xff.
  options.argv = {"printf", "a\\000b\\377\\r\\nend"};
  options.stdout_mode = c.stdout_mode;
  options.output_file = file.string();
  options.append_output = c.append;
  auto result = run(options, 5s);
  ASSERT_TRUE(result.ok()) << result.stderr_text;
  EXPECT_EQ(dir.read("out.log"), c.expected_file);
  EXPECT_EQ(result.stdout_text, c.expected_captured);
}

// append is tried both with the child's output going directly to the file and with a copy made of
// a stream, as either way has to respect what the file already holds.
INSTANTIATE_TEST_SUITE_P(
    Modes, FileOutputTest,
    ::testing::Values(FileCase{"direct_truncates", OutputMode::File, false, kRawBytes, ""},
                      FileCase{"direct_appends", OutputMode::File, true, "old\n" + kRawBytes, ""},
                      FileCase{"copy_of_captured_output", OutputMode::Capture, false, kRawBytes, kRawBytes},
                      FileCase{"copy_of_stream_appends", OutputMode::Stream, true, "old\n" + kRawBytes, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunTest, MergedOutputGoesIntoOneFile) {
  testing::TempDir dir;
  auto options = bash("echo out; echo err >&2; echo again");
  options.stdout_mode = OutputMode::File;
  // Merge follows standard output wherever it goes, here into the file. Were the two streams to
  // write from separate positions, one could overwrite the other and "err" would not stand between
  // the two lines.
  options.stderr_mode = OutputMode::Merge;
  options.output_file = (dir.path() / "both.log").string();
  ASSERT_TRUE(run(options, 5s).ok());
  EXPECT_EQ(dir.read("both.log"), "out\nerr\nagain\n");
}

TEST(RunTest, OutputFileThatCannotBeOpenedFailsBeforeStart) {
  testing::TempDir dir;
  SpawnOptions options;
  options.argv = {"true"};
  options.stdout_mode = OutputMode::File;
  // The parent folder does not exist, so the file cannot be created. spawn() itself has to throw;
  // no child is there to report the failure through its status.
  options.output_file = (dir.path() / "missing" / "out.log").string();
  EXPECT_THROW(spawn(options), core::FileNotFoundError);
}

TEST(LineCallbackTest, DeliversLinesInOrderWithTheLastUnterminatedOne) {
  std::vector<std::string> out_lines, err_lines;
  auto options = bash("printf 'a\\nb\\n\\nc'; echo e1 >&2; echo e2 >&2");
  options.stdout_mode = OutputMode::Stream;
  options.on_stdout_line = [&](std::string_view line) { out_lines.emplace_back(line); };
  options.on_stderr_line = [&](std::string_view line) { err_lines.emplace_back(line); };
  // The callbacks fill the vectors without a lock, and the test reads them only once run() has
  // returned.
  auto result = run(options, 5s);
  ASSERT_TRUE(result.ok());
  EXPECT_THAT(out_lines, ElementsAre("a", "b", "", "c"));
  EXPECT_EQ(result.stdout_text, "");  // lines are not kept
  EXPECT_THAT(err_lines, ElementsAre("e1", "e2"));
  EXPECT_EQ(result.stderr_text, "e1\ne2\n");  // captured and handed out
}

TEST(LineCallbackTest, JoinsALineLongerThanOneRead) {
  std::vector<size_t> sizes;
  // The first line is 300000 bytes without a line end, far more than a pipe holds by default on
  // Linux, so it has to be put together from several reads. The bare echo ends it, and "short"
  // shows that the next line starts afresh.
  auto options = bash("head -c 300000 /dev/zero | tr '\\0' x; echo; echo short");
  options.stdout_mode = OutputMode::Stream;
  options.on_stdout_line = [&](std::string_view line) { sizes.push_back(line.size()); };
  ASSERT_TRUE(run(options, 5s).ok());
  EXPECT_THAT(sizes, ElementsAre(300000u, 5u));
}

TEST(LineCallbackTest, LinesEndAtCarriageReturnsWhenAsked) {
  // The "\r\n" pairs are split across separate writes too.
  const char* script = "printf 'a\\rb\\r\\nc\\r'; sleep 0.05; printf '\\nd\\n\\re'";
  // The child writes a CR b CR LF c CR, then LF d LF CR e. Split at LF alone, the carriage returns
  // stay in the lines. With lines_end_at_cr each CR ends a line too, but CR LF counts once, even
  // when LF comes 50 ms after its CR; the CR that follows the LF after "d" ends an empty line.
  for (bool at_cr : {false, true}) {
    std::vector<std::string> lines;
    auto options = bash(script);
    options.stdout_mode = OutputMode::Stream;
    options.lines_end_at_cr = at_cr;
    options.on_stdout_line = [&](std::string_view line) { lines.emplace_back(line); };
    ASSERT_TRUE(run(options, 5s).ok());
    if (at_cr)
      EXPECT_THAT(lines, ElementsAre("a", "b", "c", "d", "", "e"));
    else
      EXPECT_THAT(lines, ElementsAre("a\rb\r", "c\r", "d", "\re"));
  }
}

// A line within its bound goes on whole; a longer one goes on as soon as the
// bound is read, cut there and marked, though its end has not come yet; the
// rest of it is passed over, and the captured text keeps it all.
TEST(LineCallbackTest, ALineLongerThanItsBoundGoesOnCutAtOnce) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines, err_lines;
  // The first line has exactly the 1000 bytes of the bound and must stay whole. The second has
  // 5000 and no end yet when the shell stops in read, so its end cannot arrive before the test
  // sends a line.
  auto options = bash(
      "head -c 1000 /dev/zero | tr '\\0' w; echo; head -c 5000 /dev/zero | tr '\\0' x; read -r _; "
      "printf 'yyy\\r\\nnext\\n'; head -c 300 /dev/zero | tr '\\0' e >&2");
  options.stdin_mode = StdinMode::Pipe;
  options.lines_end_at_cr = true;
  options.max_stdout_line_bytes = 1000;
  options.max_stderr_line_bytes = 100;
  options.on_stdout_line = [&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
    changed.notify_all();
  };
  options.on_stderr_line = [&](std::string_view line) { err_lines.emplace_back(line); };
  auto child = spawn(options);
  {
    std::unique_lock lock(mutex);
    // The child is still blocked in read here, so a second line can only be the cut one. If the
    // callback waited for the line end, this would run into its time limit.
    ASSERT_TRUE(changed.wait_for(lock, test::kPatience, [&] { return lines.size() == 2; }))
        << "the cut line did not come before its end";
  }
  // Lets the child write "yyy" and the line end. That rest belongs to the line already handed out,
  // so the next callback is for "next".
  ASSERT_TRUE(child.write_stdin("go\n"));
  ASSERT_TRUE(child.wait_output_end(test::kPatience));
  ASSERT_TRUE(child.wait(test::kPatience));
  EXPECT_THAT(lines, ElementsAre(std::string(1000, 'w'), std::string(1000, 'x') + line_cut_note(1000), "next"));
  EXPECT_THAT(err_lines, ElementsAre(std::string(100, 'e') + line_cut_note(100)));
  EXPECT_EQ(child.stdout_text(), std::string(1000, 'w') + "\n" + std::string(5000, 'x') + "yyy\r\nnext\n");
}

// A line cut at its bound never ends inside a UTF-8 character: it is cut
// before the character that the bound falls in, also when a read ended
// inside that character, and stays longer than the bound with its note.
struct LineCutCase {
  // Two entries mean that a character is split between two reads; the test makes the child pause
  // between them.
  const char* name;
  std::vector<std::string> reads;  // what the child writes, one read each
  std::vector<std::string> lines;  // what the callback gets
};
void PrintTo(const LineCutCase& c, std::ostream* os) { *os << c.name; }

constexpr std::size_t kCutBound = 10;
const std::string kCutNote = line_cut_note(kCutBound);

class LineCutTest : public ::testing::TestWithParam<LineCutCase> {};

TEST_P(LineCutTest, CutsBeforeTheCharacterTheBoundFallsIn) {
  const LineCutCase& c = GetParam();
  testing::TempDir dir;
  std::string script;
  // For two parts the script becomes "cat read0; read -r _; cat read1": the shell stops before
  // each further part until it gets a line on its input. Files carry the bytes, so none of them
  // needs quoting for the shell.
  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    dir.write("read" + std::to_string(i), c.reads[i]);
    script += (i == 0 ? "" : "; read -r _; ") + ("cat read" + std::to_string(i));
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t bytes_read = 0;
  std::vector<std::string> lines;
  auto options = bash(script);
  options.cwd = dir.str();
  options.stdin_mode = StdinMode::Pipe;
  options.stdout_mode = OutputMode::Stream;
  options.max_stdout_line_bytes = kCutBound;
  // Counts raw bytes, because the line callback may hold a part back and so cannot tell the test
  // that it was read.
  options.on_stdout_data = [&](std::string_view data) {
    std::lock_guard lock(mutex);
    bytes_read += data.size();
    changed.notify_all();
  };
  options.on_stdout_line = [&](std::string_view line) { lines.emplace_back(line); };
  auto child = spawn(options);
  // Each part is written once the one before it has been read, so that
  // every read ends where the part does.
  std::size_t written = 0;
  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    written += c.reads[i].size();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, test::kPatience, [&] { return bytes_read == written; })) << "part " << i;
    // Gives the mutex back before the child is told to go on, as the data callback needs it to
    // take in the next part.
    lock.unlock();
    if (i + 1 < c.reads.size()) {
      ASSERT_TRUE(child.write_stdin("go\n"));
    }
  }
  ASSERT_TRUE(child.wait_output_end(test::kPatience));
  ASSERT_TRUE(child.wait(test::kPatience));
  EXPECT_EQ(lines, c.lines);
  for (const std::string& line : lines) {
    // A cut can leave as few as 7 of the 10 bytes, so it is the note that lifts the line above the
    // bound. A line that is not cut has at most 10 bytes, which lets a caller tell the two apart
    // by length.
    if (line.ends_with(kCutNote)) {
      EXPECT_GT(line.size(), kCutBound) << "a cut line the callers cannot tell";
    }
  }
}

// With nine letters in front, a two-byte character takes offsets 9 and 10, so the bound of 10
// falls inside it and the cut moves back to 9. With eight letters it takes 8 and 9, ends at the
// bound and is kept. Seven letters and a four-byte character reach offset 10, so all four bytes
// go. Literals such as "\xA9" "bbb" are written in two pieces because b is a hex digit and would
// otherwise be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Characters, LineCutTest,
    ::testing::Values(
        LineCutCase{"two_byte_character_across_the_bound", {"aaaaaaaaa\xC3\xA9" "bbb\nnext\n"},
                    {"aaaaaaaaa" + kCutNote, "next"}},
        LineCutCase{"two_byte_character_ending_at_the_bound_is_kept", {"aaaaaaaa\xC3\xA9" "bbb\n"},
                    {"aaaaaaaa\xC3\xA9" + kCutNote}},
        LineCutCase{"three_byte_character_one_byte_before_the_bound", {"aaaaaaaaa\xE2\x82\xAC\n"},
                    {"aaaaaaaaa" + kCutNote}},
        LineCutCase{"three_byte_character_two_bytes_before_the_bound", {"aaaaaaaa\xE2\x82\xAC\n"},
                    {"aaaaaaaa" + kCutNote}},
        LineCutCase{"four_byte_character_one_byte_before_the_bound", {"aaaaaaaaa\xF0\x9F\x98\x80\n"},
                    {"aaaaaaaaa" + kCutNote}},
        LineCutCase{"four_byte_character_three_bytes_before_the_bound", {"aaaaaaa\xF0\x9F\x98\x80\n"},
                    {"aaaaaaa" + kCutNote}},
        // The held part ends inside the character: the cut reaches back into it.
        LineCutCase{"a_read_ends_inside_the_character_at_the_cut", {"aaaaaaaaa\xC3", "\xA9" "bbb\nnext\n"},
                    {"aaaaaaaaa" + kCutNote, "next"}},
        LineCutCase{"a_read_ends_inside_a_four_byte_character_at_the_cut", {"aaaaaaaa\xF0\x9F", "\x98\x80" "b\n"},
                    {"aaaaaaaa" + kCutNote}},
        LineCutCase{"a_line_of_the_bound_ending_in_a_split_character_stays_whole", {"aaaaaaaa\xC3", "\xA9\n"},
                    {"aaaaaaaa\xC3\xA9"}},
        // Bytes that are no character are cut at the bound, as bytes.
        LineCutCase{"stray_continuation_bytes_are_cut_at_the_bound", {"aaaaaa\x80\x80\x80\x80\x80\n"},
                    {"aaaaaa\x80\x80\x80\x80" + kCutNote}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineCallbackTest, AFailingCallbackDoesNotStopTheOthers) {
  std::vector<std::string> lines;
  auto options = bash("printf 'a\\nb\\nc\\n'");
  options.stdout_mode = OutputMode::Stream;
  options.on_stdout_line = [&](std::string_view line) {
    // Thrown before the line is stored, so "b" is missing from the result. "c" must still arrive,
    // and the run must still count as a success.
    if (line == "b") throw std::runtime_error("rejected");
    lines.emplace_back(line);
  };
  ASSERT_TRUE(run(options, 5s).ok());
  EXPECT_THAT(lines, ElementsAre("a", "c"));
}

TEST(DataCallbackTest, HandsOverBytesWithoutALineEndAtOnceAndInOrder) {
  // The question has no line end: a line callback would still hold it back.
  std::mutex mutex;
  std::string data;
  std::vector<std::string> lines;
  // The shell blocks in read after the question, which gives the test a moment when exactly that
  // text, and no line, has come.
  auto options = bash("printf 'Proceed? '; read -r answer; printf 'got %s\\n' \"$answer\"; printf tail");
  options.stdin_mode = StdinMode::Pipe;
  options.on_stdout_data = [&](std::string_view bytes) {
    std::lock_guard lock(mutex);
    data.append(bytes);
  };
  options.on_stdout_line = [&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  };
  auto child = spawn(options);
  // Waiting for the question first makes the checks below independent of timing: the child can
  // write nothing more until it is answered.
  ASSERT_TRUE(child.expect("Proceed? ", test::kPatience));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(data, "Proceed? ");
    EXPECT_THAT(lines, ::testing::IsEmpty());
  }
  ASSERT_TRUE(child.write_stdin("yes\n"));
  ASSERT_TRUE(child.wait_output_end(test::kPatience));
  std::lock_guard lock(mutex);
  EXPECT_EQ(data, "Proceed? got yes\ntail");
  EXPECT_EQ(child.stdout_text(), data);
  // The answer goes in through a pipe and is not echoed, so the question and the reply form one
  // line. "tail" has no line end and is handed out when the output ends.
  EXPECT_THAT(lines, ElementsAre("Proceed? got yes", "tail"));
}

// --- environment, folder, input -------------------------------------------------

TEST(EnvironmentTest, OverridesComeOnTopOfTheInheritedEnvironment) {
  auto options = bash("printf '%s|%s' \"$RIRORER_PROCESS_TEST\" \"$HOME\"");
  options.env = {{"RIRORER_PROCESS_TEST", "a b"}};
  auto result = run(options, 5s);
  // HOME may be missing from this program's environment; the shell then prints nothing for it,
  // hence the empty string below.
  const char* home = std::getenv("HOME");
  EXPECT_EQ(result.stdout_text, std::string("a b|") + (home ? home : ""));
}

TEST(EnvironmentTest, ExactEnvironmentHoldsOnlyWhatIsGiven) {
  SpawnOptions options;
  options.argv = {"env"};  // found on the default PATH, since the child has none
  options.inherit_env = false;
  options.env = {{"ONLY", "1"}};
  EXPECT_EQ(run(options, 5s).stdout_text, "ONLY=1\n");
}

TEST(EnvironmentTest, ChildVariablesReachEveryInheritingChildStartedAfterwards) {
  // The shell form ${NAME-unset} prints "unset" only for a variable that does not exist, so one
  // that is set but empty would show as a difference. This check has to run before
  // set_child_variable() is called.
  const auto printed = bash("printf '%s' \"${RIRORER_CHILD_VARIABLE_TEST-unset}\"");
  EXPECT_EQ(run(printed, 5s).stdout_text, "unset");
  set_child_variable("RIRORER_CHILD_VARIABLE_TEST", "first");
  set_child_variable("RIRORER_CHILD_VARIABLE_TEST", "True");
  EXPECT_EQ(child_variables().at("RIRORER_CHILD_VARIABLE_TEST"), "True");
  EXPECT_EQ(std::getenv("RIRORER_CHILD_VARIABLE_TEST"), nullptr);  // this program's own environment stays
  EXPECT_EQ(run(printed, 5s).stdout_text, "True");
  auto overridden = printed;
  // The order of precedence: a variable given in the options beats a child variable of the same
  // name, and a child with an exact environment gets neither child variables nor inherited ones.
  overridden.env = {{"RIRORER_CHILD_VARIABLE_TEST", "own"}};
  EXPECT_EQ(run(overridden, 5s).stdout_text, "own");
  SpawnOptions exact;
  exact.argv = {"env"};
  exact.inherit_env = false;
  EXPECT_EQ(run(exact, 5s).stdout_text, "");
}

TEST(EnvironmentTest, ProgramIsLookedUpOnTheChildsPath) {
  testing::TempDir dir;
  auto tool = dir.write("rirorer-test-tool", "#!/bin/sh\necho from-tool\n");
  ::chmod(tool.c_str(), 0755);
  SpawnOptions options;
  options.argv = {"rirorer-test-tool"};
  // The same name fails first and is found once PATH is part of the child's options, so the second
  // lookup cannot have used this program's PATH.
  EXPECT_THROW(spawn(options), ProgramNotFoundError);
  options.env = {{"PATH", dir.str() + ":/usr/bin:/bin"}};
  EXPECT_EQ(run(options, 5s).stdout_text, "from-tool\n");
}

TEST(WorkingFolderTest, ChildStartsInTheGivenFolder) {
  testing::TempDir dir;
  // pwd -P prints the path with symbolic links resolved. The temporary folder may lie behind one,
  // so the expected path is made canonical as well.
  auto options = bash("pwd -P");
  options.cwd = dir.str();
  EXPECT_EQ(run(options, 5s).stdout_text, std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(WorkingFolderTest, MissingFolderIsNotReportedAsMissingProgram) {
  testing::TempDir dir;
  auto options = bash("true");
  options.cwd = (dir.path() / "absent").string();
  // The order of the handlers matters: a ProgramNotFoundError can also be caught as a
  // core::FileNotFoundError, so the narrower kind has to come first or a wrong report would pass.
  try {
    spawn(options);
    FAIL() << "spawn did not fail";
  } catch (const ProgramNotFoundError&) {
    FAIL() << "reported as a missing program";
  } catch (const core::FileNotFoundError& e) {
    EXPECT_THAT(e.what(), HasSubstr("absent"));
  }
}

TEST(StdinTest, TextIsFedAndClosed) {
  SpawnOptions options;
  // cat ends only when its input does, so a run that returns with success shows that the input was
  // closed after the text.
  options.argv = {"cat"};
  options.stdin_mode = StdinMode::Text;
  options.stdin_text = "line1\nline2";
  EXPECT_EQ(run(options, 5s).stdout_text, "line1\nline2");
}

TEST(StdinTest, LargeTextDoesNotDeadlockAgainstLargeOutput) {
  SpawnOptions options;
  options.argv = {"cat"};
  options.stdin_mode = StdinMode::Text;
  // 2 MiB is more than the pipes hold by default on Linux. cat stops reading while its own output
  // is blocked, so feeding all the input before reading any output would leave both sides waiting
  // for each other.
  options.stdin_text = std::string(2 * 1024 * 1024, 'z');
  auto result = run(options, 5s);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.stdout_text.size(), options.stdin_text.size());
}

TEST(StdinTest, NullInputReadsAsEmpty) {
  SpawnOptions options;
  options.argv = {"cat"};
  auto result = run(options, 5s);
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.stdout_text, "");
}

// --- file-creation mask ----------------------------------------------------------

// The child's own mask comes with everything else a spawn sets up: folder,
// input, environment, output and session.
TEST(FileModeMaskTest, ChildGetsTheMaskAndTheRestOfItsSetUp) {
  testing::TempDir dir;
  // The mask can only be read by setting it, so it is set to a passing value and put back at once.
  mode_t own = ::umask(022);
  ::umask(own);
  // Prints six lines: the mask, the folder, the fed text, the greeting, the session id and the
  // shell's own process id. The sixth field of /proc/<pid>/stat is the session, so the last two
  // are equal just when the child leads its session.
  auto options = bash("umask; pwd; cat; echo \"$GREETING\"; echo oops >&2; cut -d' ' -f6 /proc/$$/stat; echo $$");
  options.file_mode_mask = 002;
  options.cwd = dir.str();
  options.stdin_mode = StdinMode::Text;
  options.stdin_text = "fed\n";
  options.env = {{"GREETING", "hello"}};
  options.group = GroupMode::NewSession;
  auto result = run(options, 5s);
  ASSERT_TRUE(result.ok()) << result.stderr_text;
  auto lines = core::splitlines(result.stdout_text);
  ASSERT_EQ(lines.size(), 6u) << result.stdout_text;
  EXPECT_EQ(lines[0], "0002");
  EXPECT_EQ(std::filesystem::canonical(lines[1]), std::filesystem::canonical(dir.path()));
  EXPECT_EQ(lines[2], "fed");
  EXPECT_EQ(lines[3], "hello");
  EXPECT_EQ(lines[4], lines[5]) << "the child leads its own session";
  EXPECT_EQ(result.stderr_text, "oops\n");
  // Reads the mask by setting it again; since the value set is the original one, this also leaves
  // it in place for the tests that follow.
  mode_t after = ::umask(own);
  EXPECT_EQ(after, own) << "this program's mask is untouched";
}

TEST(FileModeMaskTest, AFailedStartIsReportedAsForAnyChild) {
  testing::TempDir dir;
  auto script = dir.write("not-executable.sh", "echo hi\n");
  SpawnOptions options;
  options.argv = {script.string()};
  // The same error as for a child without a mask is expected: setting the mask must not turn a
  // failed start into a child that starts and then exits with an error.
  options.file_mode_mask = 002;
  EXPECT_THROW(spawn(options), core::PermissionError);
}

// --- errors and exit statuses -------------------------------------------------------

TEST(SpawnErrorTest, MissingProgramHasItsOwnErrorKind) {
  SpawnOptions options;
  options.argv = {"rirorer-no-such-program"};
  EXPECT_THROW(spawn(options), ProgramNotFoundError);
  options.argv = {"/nonexistent/folder/program"};
  // One failure is caught as both kinds: callers that handle any missing file and callers that
  // look for a missing program both get it.
  EXPECT_THROW(spawn(options), core::FileNotFoundError);
  EXPECT_THROW(spawn(options), ProgramNotFoundError);
}

TEST(SpawnErrorTest, FileThatIsNotExecutableIsRefused) {
  testing::TempDir dir;
  auto file = dir.write("plain.txt", "not a program\n");
  SpawnOptions options;
  options.argv = {file.string()};
  EXPECT_THROW(spawn(options), core::PermissionError);
}

TEST(SpawnErrorTest, ContradictoryOptionsAreRejected) {
  // Three copies of valid options, each then broken in one way: no program at all, standard output
  // merged, and a file mode without a file. As "true" would run otherwise, the one change is what
  // causes the refusal.
  std::vector<SpawnOptions> cases(3, bash("true"));
  cases[0].argv.clear();
  cases[1].stdout_mode = OutputMode::Merge;
  cases[2].stderr_mode = OutputMode::File;  // without a file
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_THROW(spawn(cases[i]), core::InvalidValueError) << "case " << i;
}

TEST(FindProgramTest, FindsProgramsOnPathOnly) {
  testing::TempDir dir;
  auto plain = dir.write("plain.txt", "not a program\n");
  auto found = find_program("bash");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->front(), '/');
  EXPECT_EQ(found->substr(found->rfind('/')), "/bash");
  EXPECT_FALSE(find_program("rirorer-no-such-program"));
  EXPECT_EQ(find_program("/bin/sh"), "/bin/sh");
  // A name with a slash is taken as a path, but the file still has to be executable to count as
  // found.
  EXPECT_FALSE(find_program(plain.string()));
  // On a PATH of the caller's choosing: the child's, not this program's.
  auto program = dir.write("bin/tool", "#!/bin/sh\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  // The folder that does not exist is passed over and the search goes on to the next entry.
  EXPECT_EQ(find_program("tool", "/nowhere:" + (dir.path() / "bin").string()), program.string());
  EXPECT_FALSE(find_program("tool", "/nowhere"));
  EXPECT_FALSE(find_program("tool"));
}

struct StatusCase {
  const char* name;
  const char* script;
  // Holds either a code or a signal, with the other one empty, so the comparison also fails if
  // both are set.
  ExitStatus expected;
  const char* description;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class ExitStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatusTest, ReportsCodeOrSignal) {
  const auto& c = GetParam();
  // $$ is the shell itself, so in the signal cases the child is ended by its own kill command and
  // not by run().
  auto result = run(bash(c.script), 5s);
  EXPECT_EQ(result.status, c.expected);
  EXPECT_EQ(result.status.describe(), c.description);
  // An empty code does not equal 0, so a child ended by a signal is expected not to be ok either.
  EXPECT_EQ(result.ok(), c.expected.code == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ExitStatusTest,
    ::testing::Values(StatusCase{"success", "true", {0, std::nullopt}, "exit code 0"},
                      StatusCase{"exit_code", "exit 7", {7, std::nullopt}, "exit code 7"},
                      StatusCase{"terminated", "kill -TERM $$", {std::nullopt, SIGTERM}, "signal 15 (SIGTERM)"},
                      StatusCase{"killed", "kill -KILL $$", {std::nullopt, SIGKILL}, "signal 9 (SIGKILL)"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- waiting and time-outs ---------------------------------------------------------

TEST(WaitTest, LimitedWaitReturnsNothingWhileTheChildRuns) {
  SpawnOptions options;
  options.argv = {"sleep", "30"};
  auto child = spawn(options);
  auto start = std::chrono::steady_clock::now();
  // An empty result means "still running"; it is not an error, and the child can be waited for
  // again.
  EXPECT_FALSE(child.wait(30ms));
  EXPECT_LT(seconds_since(start), test::kQuickly);
  EXPECT_TRUE(child.signal(SIGKILL));
  auto status = child.wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  // Once the status has been collected, the system may give the id to another process, so a signal
  // must no longer be sent to it.
  EXPECT_FALSE(child.signal(SIGKILL));  // reaped: nothing more to signal
  EXPECT_EQ(child.wait(0ms), status);  // the status stays
}

TEST(WaitTest, UnlimitedWaitReturnsTheExit) {
  auto child = spawn(bash("exit 4"));
  EXPECT_EQ(child.wait()->code, 4);
  EXPECT_TRUE(child.wait_output_end(test::kPatience));
}

class TimeoutTest : public ::testing::TestWithParam<GroupMode> {};

TEST_P(TimeoutTest, KillsTheChildAndItsGrandchild) {
  // The shell prints the id of its background sleep, which lets the test follow the grandchild
  // after the shell is gone. The limit of 500 ms leaves time for that line to be written.
  auto options = bash("sleep 30 & echo $!; sleep 30");
  options.group = GetParam();
  auto start = std::chrono::steady_clock::now();
  auto result = run(options, 500ms);
  EXPECT_LT(seconds_since(start), test::kQuickly);
  EXPECT_TRUE(result.timed_out);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.status.signal, SIGKILL);
  ASSERT_FALSE(result.stdout_text.empty());
  EXPECT_TRUE(ends_within(first_pid(result.stdout_text), test::kPatience));
}

// The grandchild has to go under every mode, also where the child gets no group of its own.
INSTANTIATE_TEST_SUITE_P(Groups, TimeoutTest,
                         ::testing::Values(GroupMode::Inherit, GroupMode::NewGroup, GroupMode::NewSession));

TEST(TimeoutTest, OutputHeldByALeftoverOfTheGroupEndsTheRunAtTheDeadline) {
  // The child exits at once; what it left behind keeps the output open.
  auto options = bash("sleep 30 & echo $!");
  options.group = GroupMode::NewGroup;
  auto start = std::chrono::steady_clock::now();
  auto result = run(options, 500ms);
  EXPECT_LT(seconds_since(start), test::kQuickly);
  EXPECT_TRUE(result.timed_out);
  // The child did end by itself, so its status is a plain 0 although the run timed out. A caller
  // has to look at timed_out as well as at the code.
  EXPECT_EQ(result.status.code, 0);
  EXPECT_TRUE(ends_within(first_pid(result.stdout_text), test::kPatience));
}

// --- output held after the child's exit ---------------------------------------

struct DrainCase {
  const char* name;
  GroupMode group;
  // The script, with {holder} for the command that leaves the output holder.
  std::string script;
  // Refers to the OutputHolder only, and is false where the script never starts one. A leftover
  // that the script starts itself is checked by the id it prints.
  bool holder_left;  // the holder keeps running after the drain
};
void PrintTo(const DrainCase& c, std::ostream* os) { *os << c.name; }

class DrainOutputTest : public ::testing::TestWithParam<DrainCase> {};

// The drain ends within its bound whoever holds the output after the
// child's exit; what came before is kept, the streams count as ended, and
// a leftover of the child's own group is killed.
TEST_P(DrainOutputTest, EndsSoonAfterTheExitWhateverHoldsTheOutput) {
  const DrainCase& c = GetParam();
  testing::OutputHolder holder;
  std::string script = c.script;
  // A script without the placeholder runs as it is. The 8 below is the length of "{holder}".
  if (auto at = script.find("{holder}"); at != std::string::npos)
    script.replace(at, 8, holder.shell_command());
  auto options = bash(script);
  options.group = c.group;
  std::vector<std::string> lines;
  std::mutex lines_mutex;
  options.on_stdout_line = [&](std::string_view line) {
    std::lock_guard lock(lines_mutex);
    lines.emplace_back(line);
  };
  auto child = spawn(options);
  const auto start = std::chrono::steady_clock::now();
  // Written by the drainer thread and polled by the test, hence atomic. The drain has a thread of
  // its own so that the test can go on when it hangs.
  std::atomic<bool> drained = false;
  std::thread drainer([&] { drained = child.drain_output(); });
  // A drain that waits for the holder fails here rather than hang.
  test::eventually([&] { return drained.load(); }, 10s);
  // Both facts are recorded before the clean-up, which kills the holder and may let a hanging
  // drain finish; read later, they would say nothing about the drain.
  const bool in_time = drained;
  const bool held = holder.running();
  // Ends whatever keeps a drain waiting: the holder, and a leftover of
  // the child's group, which prints its id.
  holder.kill();
  if (!in_time) {
    std::lock_guard lock(lines_mutex);
    for (std::size_t i = 1; i < lines.size(); ++i) ::kill(static_cast<pid_t>(std::stol(lines[i])), SIGKILL);
  }
  // Joined before the first ASSERT: a failed one returns from the test, and destroying a thread
  // that is still joinable ends the whole program.
  drainer.join();
  ASSERT_TRUE(in_time) << "the drain waited for whatever holds the output";
  EXPECT_LT(seconds_since(start), test::kQuickly);
  EXPECT_EQ(held, c.holder_left) << "the holder was running when the drain returned";
  EXPECT_TRUE(child.wait_output_end(0ms));
  EXPECT_EQ(child.wait(0ms)->code, 0);
  EXPECT_THAT(child.stdout_text(), ::testing::StartsWith("out\n"));
  std::lock_guard lock(lines_mutex);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "out");
  // A second line is there only if the script printed an id. With a shared group the check is
  // skipped, as the promise to kill leftovers covers only the child's own group.
  if (c.group != GroupMode::Inherit && lines.size() > 1) {
    EXPECT_TRUE(ends_within(static_cast<pid_t>(std::stol(lines[1])), test::kPatience)) << "the leftover of the group";
  }
}

// The holder is tried with both a session of the child's own and a shared group, and has to
// survive the drain in both. The sleep in the last case stays in the child's new group and has to
// be killed.
INSTANTIATE_TEST_SUITE_P(
    Holders, DrainOutputTest,
    ::testing::Values(DrainCase{"output_ends_with_the_child", GroupMode::NewSession, "echo out", false},
                      DrainCase{"a_process_in_a_session_of_its_own", GroupMode::NewSession, "echo out; {holder}", true},
                      DrainCase{"a_process_in_a_session_of_its_own_from_a_shared_group", GroupMode::Inherit,
                                "echo out; {holder}", true},
                      DrainCase{"a_leftover_of_the_childs_own_group", GroupMode::NewGroup,
                                "echo out; sleep 9983 & echo $!", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DrainOutputTest, WhileTheChildRunsWaitsAtMostItsTimeOut) {
  // exec replaces the shell by the sleep, so the child itself stays alive and keeps the output
  // open.
  auto child = spawn(bash("echo out; exec sleep 30"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(child.drain_output(30ms));
  EXPECT_LT(seconds_since(start), test::kQuickly);
  EXPECT_FALSE(child.wait(0ms)) << "still running";
  child.kill_tree(0ms);
  // The first call gave up without closing anything, so a second one can still finish and find the
  // text from before.
  EXPECT_TRUE(child.drain_output(test::kPatience));
  EXPECT_EQ(child.stdout_text(), "out\n");
}

// --- interaction ----------------------------------------------------------------

TEST(ExpectTest, TalksToCat) {
  SpawnOptions options;
  options.argv = {"cat"};
  options.stdin_mode = StdinMode::Pipe;
  auto child = spawn(options);
  ASSERT_TRUE(child.write_stdin("hello\n"));
  auto first = child.expect("hello", test::kPatience);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.before, "");
  EXPECT_EQ(first.match, "hello");
  ASSERT_TRUE(child.write_stdin("second\n"));
  auto second = child.expect("second", test::kPatience);
  ASSERT_TRUE(second);
  // The first match took "hello" but not its line end, which is therefore the text before the
  // second match.
  EXPECT_EQ(second.before, "\n");
  child.close_stdin();
  EXPECT_EQ(child.wait(test::kPatience)->code, 0);
  EXPECT_TRUE(child.wait_output_end(test::kPatience));
  // expect() moves a reading position only: the captured text still holds all that was matched.
  EXPECT_EQ(child.stdout_text(), "hello\nsecond\n");
}

TEST(ExpectTest, AnswersAPrompt) {
  auto options = bash("echo ready; read x; echo got $x");
  options.stdin_mode = StdinMode::Pipe;
  auto child = spawn(options);
  ASSERT_TRUE(child.expect("ready\n", test::kPatience));
  ASSERT_TRUE(child.write_stdin("abc\n"));
  EXPECT_TRUE(child.expect("got abc", test::kPatience));
  EXPECT_TRUE(child.wait(test::kPatience)->ok());
}

TEST(ExpectTest, TimesOutWithoutConsuming) {
  auto options = bash("printf 'partial'; sleep 30");
  options.group = GroupMode::NewGroup;
  auto child = spawn(options);
  // Takes "partial" out of the way, so the next call has nothing left to look at and can only
  // wait.
  ASSERT_TRUE(child.expect("partial", test::kPatience));
  auto start = std::chrono::steady_clock::now();
  auto missed = child.expect("never", 50ms);
  EXPECT_EQ(missed.outcome, ExpectOutcome::Timeout);
  EXPECT_LT(seconds_since(start), test::kQuickly);
  // The lower bound shows that the call waited its 50 ms and did not give up on the first look.
  EXPECT_GE(seconds_since(start), 0.05);
}

TEST(ExpectTest, ReportsTheEndOfOutput) {
  SpawnOptions options;
  options.argv = {"printf", "done"};
  auto child = spawn(options);
  auto result = child.expect("xyz", test::kPatience);
  EXPECT_EQ(result.outcome, ExpectOutcome::EndOfOutput);
  // When the output ends without a match, the text not yet taken is handed back, so a caller can
  // show what came instead.
  EXPECT_EQ(result.before, "done");
}

TEST(ExpectTest, TakesAnyMatcher) {
  SpawnOptions options;
  options.argv = {"printf", "pid 42 ok"};
  auto child = spawn(options);
  // A matcher gets the text not yet taken and returns the begin and end offsets of its match, or
  // nothing to wait for more. For "pid 42 ok" it returns 4 and 6, so four characters come before
  // the match. If only "pid 4" had arrived, it would return nothing, since the next read might
  // bring another digit.
  Matcher digits = [](std::string_view text) -> std::optional<std::pair<size_t, size_t>> {
    auto begin = text.find_first_of("0123456789");
    if (begin == std::string_view::npos) return std::nullopt;
    auto end = text.find_first_not_of("0123456789", begin);
    if (end == std::string_view::npos) return std::nullopt;  // the number may go on
    return std::make_pair(begin, end);
  };
  auto result = child.expect(digits, test::kPatience);
  ASSERT_TRUE(result);
  EXPECT_EQ(result.before, "pid ");
  EXPECT_EQ(result.match, "42");
}

TEST(ExpectTest, NeedsCapturedOutput) {
  SpawnOptions options;
  options.argv = {"true"};
  options.stdout_mode = OutputMode::Null;
  auto child = spawn(options);
  // Waiting for output that is not captured, or writing to an input that is not a pipe, is a
  // mistake in the call: it throws at once and is not reported as a time-out or as false.
  EXPECT_THROW(child.expect("x", 10ms), core::InvalidValueError);
  EXPECT_THROW(child.write_stdin("x"), core::InvalidValueError);
}

TEST(ExpectTest, WritingToAChildThatStoppedReadingReportsFalse) {
  SpawnOptions options;
  options.argv = {"true"};
  options.stdin_mode = StdinMode::Pipe;
  auto child = spawn(options);
  // Waits for the exit first, so that the reading end of the pipe is closed when the write starts.
  ASSERT_TRUE(child.wait(test::kPatience));
  EXPECT_FALSE(child.write_stdin("nobody reads this\n"));  // and no SIGPIPE ends the test
}

TEST(ExpectTest, AChildThatStopsReadingDuringALongWriteReportsFalse) {
  SpawnOptions options;
  // Takes 1000 bytes and exits with 0, so the reader leaves in an orderly way while the 4 MiB
  // write is under way.
  options.argv = {"head", "-c", "1000"};
  options.stdin_mode = StdinMode::Pipe;
  options.stdout_mode = OutputMode::Null;
  auto child = spawn(options);
  // More than the pipe holds: the write blocks, the reader goes away in the
  // middle of it, and no SIGPIPE ends the test.
  EXPECT_FALSE(child.write_stdin(std::string(4 << 20, 'x')));
  EXPECT_EQ(child.wait(test::kPatience)->code, 0);
}

// --- ownership ----------------------------------------------------------------

TEST(OwnershipTest, DroppingARunningProcessKillsItsTree) {
  // Declared outside the block, because the ids are needed after the Process has been destroyed.
  pid_t child_pid = 0, grandchild_pid = 0;
  {
    // The final wait keeps the shell alive, so the child and the grandchild are both running when
    // the block ends. The id is read up to the line end, which rules out half a number.
    auto child = spawn(bash("sleep 30 & echo $!; wait"));
    auto line = child.expect("\n", test::kPatience);
    ASSERT_TRUE(line);
    child_pid = child.pid();
    grandchild_pid = first_pid(line.before);
  }
  EXPECT_TRUE(ends_within(child_pid, test::kPatience));
  EXPECT_TRUE(ends_within(grandchild_pid, test::kPatience));
}

TEST(OwnershipTest, MovedProcessKeepsItsChild) {
  auto options = bash("read x; echo got $x");
  options.stdin_mode = StdinMode::Pipe;
  auto first = spawn(options);
  // first is still destroyed at the end of the test, but the child and its pipes now belong to
  // second, through which all further calls go.
  Process second = std::move(first);
  ASSERT_TRUE(second.write_stdin("moved\n"));
  EXPECT_TRUE(second.expect("got moved", test::kPatience));
  EXPECT_TRUE(second.wait(test::kPatience)->ok());
}

// --- concurrency ----------------------------------------------------------------

TEST(ConcurrencyTest, SpawnsFromFourThreadsKeepTheirPipesApart) {
  std::atomic<int> failures{0};
  // One slot for each thread, so the threads need no lock; the slots are read only after all of
  // them have been joined.
  std::vector<std::string> problems(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures, &problems] {
      for (int i = 0; i < 5; ++i) {
        // ls lists its own open descriptors. A pipe end that slipped in from a spawn on another
        // thread would show up as a further number, and the tag shows that the output belongs to
        // this child.
        auto options = bash("echo $TAG; ls /proc/self/fd");
        options.env = {{"TAG", std::to_string(t) + "-" + std::to_string(i)}};
        auto result = run(options, 5s);
        // Only the three standard streams, plus the folder ls reads.
        std::string expected = std::to_string(t) + "-" + std::to_string(i) + "\n0\n1\n2\n3\n";
        if (result.stdout_text != expected || !result.ok()) {
          ++failures;
          problems[t] = result.stdout_text + result.stderr_text;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0) << problems[0] << problems[1] << problems[2] << problems[3];
}

}  // namespace
}  // namespace rirorer::process
