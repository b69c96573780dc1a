#pragma once
// Starting and controlling child processes. Every program this system runs
// (git, docker, gh, devcontainer, the coding agent, bash scripts, the test
// runner) is started here.
//
//   auto result = process::run({.argv = {"git", "status", "--porcelain"}, .cwd = repo}, 30s);
//   if (!result.ok()) ...
//
//   auto child = process::spawn({.argv = {"bash", "-c", script}, .stdin_mode = StdinMode::Pipe,
//                                .group = GroupMode::NewGroup});
//   child.write_stdin("yes\n");
//   if (!child.expect("Done", 5s)) child.kill_tree(3s);
//
// A program is run from its argument vector, never through a shell: to run
// a command line, pass {"bash", "-c", command_line}, the command line as one
// element.
//
// Ownership: a Process is the sole owner of its child, its pipes and the one
// reader thread that drains them; it alone reaps the child (nothing else may
// wait()/waitpid() for children or set SIGCHLD to SIG_IGN). Destroying or
// assigning to a Process whose child is not reaped kills the child's tree
// (and group) with SIGKILL, reaps it and joins the reader without waiting
// for output a surviving grandchild holds open. A moved-from Process may
// only be destroyed or assigned to.
//
// Thread safety: spawn() and run() may be called from any thread at once
// (pipes are close-on-exec, each child closes descriptors above 2). The
// members of one Process may be called from several threads at once, except
// moving or destroying it.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/process/errors.hpp"
#include "support/process/process_handle.hpp"

namespace rirorer::process {

enum class StdinMode {
  Null,     // /dev/null (the default)
  Inherit,  // this program's standard input
  Pipe,     // write_stdin() / close_stdin()
  Text,     // SpawnOptions::stdin_text is fed in, then the input is closed
};

enum class OutputMode {
  // Through a pipe that the reader thread drains: kept as text
  // (stdout_text(), expect()), and handed line by line to the line callback
  // when one is set.
  Capture,
  // Through a pipe that the reader thread drains without keeping the text:
  // lines go to the line callback and bytes to output_file, where set. For
  // long-running children whose output would not fit in memory.
  Stream,
  // The child writes straight into SpawnOptions::output_file.
  File,
  Inherit,  // this program's stream
  Null,     // /dev/null
  // Standard error only: to wherever standard output goes, as one stream
  // (the lines, text and file of standard output).
  Merge,
};

// What a captured stream's text does past SpawnOptions::max_captured_bytes.
enum class CaptureBound {
  // The text stops growing at the bound and the stream is closed there, so
  // that the child meets a closed pipe (SIGPIPE, or EPIPE where it ignores
  // that) rather than writing on unread; run() fails with
  // OutputTooLargeError. For output read as data (git's, docker's): a part
  // of it would be wrong.
  Fail,
  // The text keeps the stream's last max_captured_bytes bytes and reading
  // goes on; run() puts core::left_out_note of the bytes left out in front.
  // For a log that a user reads for the error at its end.
  KeepTail,
};

// How long the output of a child that has exited or been killed may take
// to reach its end before reading stops (Process::drain_output(), run()).
inline constexpr std::chrono::milliseconds OUTPUT_DRAIN_BOUND{500};

// The defaults of the bounds on what is read from a child.
inline constexpr std::size_t MAX_CAPTURED_BYTES = 128 * 1024 * 1024;
inline constexpr std::size_t MAX_LINE_BYTES = 1024 * 1024;

enum class GroupMode {
  Inherit,     // stays in this program's process group (gets the terminal's Ctrl-C)
  NewGroup,    // leads a new process group, so the group can be signalled as a whole
  NewSession,  // leads a new session and group, detached from the terminal
};

struct SpawnOptions {
  // Program and arguments. A program without '/' is looked up on the PATH
  // of the child's environment.
  std::vector<std::string> argv;
  std::optional<std::string> cwd;  // working folder; this program's when unset
  // Variables set on top of this program's environment, or the child's
  // whole environment when inherit_env is false.
  std::map<std::string, std::string> env;
  bool inherit_env = true;
  StdinMode stdin_mode = StdinMode::Null;
  std::string stdin_text;  // for StdinMode::Text
  OutputMode stdout_mode = OutputMode::Capture;
  OutputMode stderr_mode = OutputMode::Capture;
  // With File: the file the child writes into. With Capture or Stream: when
  // set, every byte read is also written to it, unchanged, as it is read.
  // Streams that name it share one open file.
  std::string output_file;
  bool append_output = false;  // append to output_file instead of emptying it first
  GroupMode group = GroupMode::Inherit;
  // The child's umask, set in the child alone; this program's when unset.
  std::optional<mode_t> file_mode_mask;
  // Called on the reader thread for each line (without its '\n'), in stream
  // order; the two streams' lines are not ordered against each other. A
  // callback must not wait for this Process; its exceptions are logged and
  // dropped.
  std::function<void(std::string_view line)> on_stdout_line;
  std::function<void(std::string_view line)> on_stderr_line;
  // Capture or Stream: standard output's bytes as each read returns them,
  // before they are cut into lines (a question waiting for its answer
  // arrives at once); the line callbacks' rules hold.
  std::function<void(std::string_view data)> on_stdout_data;
  // The callbacks' lines also end at '\r' (a "\r\n" ends one line): progress
  // output that rewrites its line shows each state as it comes.
  bool lines_end_at_cr = false;
  // The longest line each stream's callback gets, in bytes. A longer line
  // goes to it as soon as that many bytes of it are read: those bytes, less
  // the start of a UTF-8 character that the bound falls in (at most three
  // bytes), and line_cut_note(bound), so that a caller tells it by a size
  // past the bound; the rest of it, up to its end, is passed over (a
  // captured text and the output file still hold it). A warning tells of
  // each.
  std::size_t max_stdout_line_bytes = MAX_LINE_BYTES;
  std::size_t max_stderr_line_bytes = MAX_LINE_BYTES;
  // Capture: the most bytes each stream's text holds, and what happens
  // past them.
  std::size_t max_captured_bytes = MAX_CAPTURED_BYTES;
  CaptureBound capture_bound = CaptureBound::Fail;
};

// What ends a line cut at its bound: " [... line cut at 1048576 bytes ...]".
std::string line_cut_note(std::size_t bound);

struct ExitStatus {
  std::optional<int> code;    // exit code, when the child exited
  std::optional<int> signal;  // the signal that ended it, when one did
  bool ok() const noexcept { return code == 0; }
  // "exit code 3", "signal 9 (SIGKILL)"
  std::string describe() const;
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

enum class ExpectOutcome { Matched, Timeout, EndOfOutput };

struct ExpectResult {
  ExpectOutcome outcome = ExpectOutcome::Timeout;
  // Output after the previous match up to this one; without a match, all of
  // the output after the previous match (nothing is consumed then).
  std::string before;
  std::string match;  // the matched text
  explicit operator bool() const noexcept { return outcome == ExpectOutcome::Matched; }
};

// Finds the first match in `text`: [begin, end) of it, or nothing. Any
// pattern engine fits behind it; it runs while the output is locked, so it
// must not call back into the Process.
using Matcher = std::function<std::optional<std::pair<std::size_t, std::size_t>>(std::string_view text)>;

struct RunResult;

class Process {
 public:
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  ~Process();

  pid_t pid() const noexcept;
  // True when the child leads its own process group (GroupMode other than Inherit).
  bool leads_group() const noexcept;

  // Waits for the child to exit, at most `timeout` (without one, for as
  // long as it takes), and reaps it. Nothing when it is still running. Only
  // the exit is awaited: output may still be on its way (wait_output_end()).
  std::optional<ExitStatus> wait(std::optional<std::chrono::nanoseconds> timeout = std::nullopt);
  // Waits until every captured or piped output stream has ended, that is
  // until the child and every process that inherited its output have closed
  // it; at most `timeout`. True when ended (and when nothing is read).
  bool wait_output_end(std::optional<std::chrono::nanoseconds> timeout = std::nullopt);
  // The same, but once the child has exited the end is waited for at most
  // OUTPUT_DRAIN_BOUND more: something the child started that still holds
  // its output (a process in a session of its own, which no kill of the
  // child's group reaches) would keep the wait going for as long as it
  // lives. Past the bound, what is left of the child's group is killed (when
  // it leads one), output is taken for OUTPUT_DRAIN_BOUND more, and reading
  // stops: this side of the pipes is closed, whoever still holds them is
  // left, and no line callback runs again. While the child runs, at most
  // `timeout` (without one, as long as it takes). True when the output has
  // ended or reading has stopped; false when `timeout` passed first. Not
  // from a line callback.
  bool drain_output(std::optional<std::chrono::nanoseconds> timeout = std::nullopt);

  // Sends `sig` to the child; false when it has already ended.
  bool signal(int sig);
  // Sends `sig` to the child's whole process group; false when the group
  // has no member left. core::InvalidValueError when the child does not lead
  // a group (it shares this program's).
  bool signal_group(int sig);
  // Ends the child, its descendants and its group (process::kill_tree):
  // SIGTERM, up to `grace` to end, SIGKILL for the rest; then reaps the child.
  TreeKillResult kill_tree(std::chrono::nanoseconds grace);

  // StdinMode::Pipe: writes all of `data`, blocking while the pipe is full.
  // False when the child no longer reads its input (or it was closed).
  bool write_stdin(std::string_view data);
  void close_stdin();

  // Waits until standard output (with standard error when merged), after
  // the previous match, holds `text` (or a match of `matcher`), at most
  // `timeout`. Needs OutputMode::Capture for standard output.
  ExpectResult expect(std::string_view text, std::chrono::nanoseconds timeout);
  ExpectResult expect(const Matcher& matcher, std::chrono::nanoseconds timeout);

  // Everything read so far (OutputMode::Capture) within its bound; complete
  // once wait_output_end() has returned true.
  std::string stdout_text() const;
  std::string stderr_text() const;
  // How many bytes read of each stream its text does not hold: those before
  // the tail kept (CaptureBound::KeepTail), or those read past the bound
  // before the stream was closed (Fail). 0 within the bound.
  std::uint64_t stdout_left_out() const;
  std::uint64_t stderr_left_out() const;

 private:
  struct Impl;
  explicit Process(std::unique_ptr<Impl> impl);
  friend Process spawn(SpawnOptions options);
  friend RunResult run(SpawnOptions options, std::optional<std::chrono::nanoseconds> timeout);
  std::unique_ptr<Impl> impl_;
};

// Told of every child spawn() starts and of its reaping, on the threads
// that spawn and reap; the process registry listens. An observer must not
// spawn, wait for or reap children itself, nor throw.
class ChildObserver {
 public:
  virtual ~ChildObserver() = default;
  virtual void child_started(pid_t pid, bool leads_group) = 0;
  virtual void child_reaped(pid_t pid) = 0;
};

// The observer of the program (null: none); it must outlive every child.
void set_child_observer(ChildObserver* observer);

// Sets a variable for every later child that inherits this program's
// environment (its own SpawnOptions::env still wins), for the rest of the
// process; unlike setenv, no data race with other threads.
void set_child_variable(const std::string& name, const std::string& value);
// The variables set so far.
std::map<std::string, std::string> child_variables();

// Starts the child. Throws ProgramNotFoundError when the program is not
// found, core::InvalidValueError for contradictory options, and
// core::OSError (by kind, through core::throw_os_error) when the working
// folder or the output file cannot be used or the start fails.
Process spawn(SpawnOptions options);

struct RunResult {
  ExitStatus status;
  std::string stdout_text;
  std::string stderr_text;
  // The time-out ran out: the child's tree was killed (or, when the child had
  // exited, output was still held open and reading stopped).
  bool timed_out = false;
  bool ok() const noexcept { return !timed_out && status.ok(); }
};

// Runs to the end: spawns, waits for the exit and the end of the output.
// When `timeout` runs out first, the child's tree (and group) is killed with
// SIGKILL; when the child has exited by then but something it started still
// holds its output, reading stops as in Process::drain_output(). Without a
// time-out, a leftover process holding the output open keeps run() waiting.
// Errors as for spawn(), and OutputTooLargeError once the child has ended
// when a captured stream passed max_captured_bytes under
// CaptureBound::Fail; under KeepTail the text of such a stream is
// core::left_out_note of the bytes left out and then its last bytes, from
// a character boundary on.
RunResult run(SpawnOptions options, std::optional<std::chrono::nanoseconds> timeout = std::nullopt);

// The path of `name` as a spawn would run it: `name` itself when it holds a
// '/' (and is an executable file), else the first executable file of that
// name on PATH (this program's). Nothing when there is none.
std::optional<std::string> find_program(std::string_view name);
// The same on `path_var`, a PATH value (a child's own PATH).
std::optional<std::string> find_program(std::string_view name, const std::string& path_var);

}  // namespace rirorer::process
