#pragma once
// An expect-style controller of a console program that asks questions on its
// standard output and reads the answers from its standard input: the program
// runs from its argument vector (no shell), its input is piped, its output
// is captured, and every byte read from it or sent to it is copied, raw and
// at once, to a log stream. Its standard error is this program's.
//
//   ExpectChild child({"gpte", project, "--model", model}, std::cout, 60min);
//   if (child.expect({Regex("y/n.*", {.dotall = true}), TimeoutMarker{}, EndOfOutputMarker{}}, 5s) == 0)
//     child.sendline("y");
//   child.expect({EndOfOutputMarker{}}, 5s);
//
// expect(entries, timeout) searches the output read so far and not yet passed
// over by an earlier match; a match passes over the output up to its end.
//   a pattern matches first            its index (the earliest match wins,
//                                      then the earlier entry)
//   the output ends                    the index of EndOfOutputMarker;
//                                      core::RuntimeError without one
//   the time-out passes                the index of TimeoutMarker;
//                                      core::TimeoutError without one
//   the run bound passes (no time-out  the child's tree is killed and
//   or a longer one)                   core::TimeoutError raised
// No time-out waits until the run bound, which counts from the start.
//
// The child leads a process group of its own. close() (and the destructor)
// kills whatever of its tree still runs, its group's members left behind
// after it exited included, and reaps it: no child outlives its controller.
#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/process/process.hpp"
#include "support/regex/regex.hpp"

namespace rirorer::helper::code_generator {

struct TimeoutMarker {};
struct EndOfOutputMarker {};
using ExpectEntry = std::variant<regex::Regex, TimeoutMarker, EndOfOutputMarker>;

class ExpectChild {
 public:
  // Starts the program (errors as process::spawn raises them).
  ExpectChild(std::vector<std::string> argv, std::ostream& log, std::chrono::nanoseconds run_bound);
  ~ExpectChild();
  ExpectChild(const ExpectChild&) = delete;
  ExpectChild& operator=(const ExpectChild&) = delete;

  std::size_t expect(const std::vector<ExpectEntry>& entries, std::optional<std::chrono::nanoseconds> timeout);
  // Writes `text` and a line feed to the child's input and copies both to
  // the log. A child that no longer reads gets nothing.
  void sendline(std::string_view text);
  // Writes `text` to the log, in order with the child's traffic.
  void write_log(std::string_view text);
  // Kills the child's tree when the child or a member of its group still
  // runs, and reaps the child; once done, a later call does nothing.
  void close();

 private:
  class Log;
  static process::SpawnOptions child_options(std::vector<std::string> argv, const std::shared_ptr<Log>& log);
  [[noreturn]] void fail_run_bound();

  std::string program_;
  std::chrono::nanoseconds run_bound_;
  std::chrono::steady_clock::time_point deadline_;
  std::shared_ptr<Log> log_;
  process::Process process_;
  bool closed_ = false;  // the tree is gone and the child reaped
};

}  // namespace rirorer::helper::code_generator
