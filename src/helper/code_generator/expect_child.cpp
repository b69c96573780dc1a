/*
 * Runs a program in a process group of its own and drives it as a dialogue: expect() waits for
 * output that matches one of several entries, sendline() answers. The program's output and the
 * text sent to it go to one log behind a lock. One deadline, set at construction, covers the whole
 * run, and each wait is cut to what is left of it. When it passes, the process tree is killed;
 * otherwise close() or the destructor ends what still runs.
 */
#include "helper/code_generator/expect_child.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <ostream>
#include <utility>

#include "support/core/errors.hpp"
#include "support/logging/logging.hpp"
#include "support/process/proc_info.hpp"

namespace rirorer::helper::code_generator {
namespace {

using std::chrono::nanoseconds;
using std::chrono::steady_clock;

// What the tree gets to end on SIGTERM before SIGKILL.
constexpr std::chrono::seconds kTreeKillGrace{2};

double seconds_of(nanoseconds duration) { return std::chrono::duration<double>(duration).count(); }

struct EntryIndexes {
  std::optional<std::size_t> timeout;
  std::optional<std::size_t> end_of_output;
};

// Only the first marker of each kind counts; a later duplicate is never returned.
EntryIndexes marker_indexes(const std::vector<ExpectEntry>& entries) {
  EntryIndexes indexes;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (std::holds_alternative<TimeoutMarker>(entries[i]) && !indexes.timeout) indexes.timeout = i;
    if (std::holds_alternative<EndOfOutputMarker>(entries[i]) && !indexes.end_of_output) indexes.end_of_output = i;
  }
  return indexes;
}

}  // namespace

// The log stream, shared by the reader thread's echo and the caller's writes.
class ExpectChild::Log {
 public:
  explicit Log(std::ostream& out) : out_(out) {}
  void write(std::string_view text) {
    std::lock_guard lock(mutex_);
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    out_.flush();
  }

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

// The callback shares ownership of the log, so the log lasts as long as the callback does. Stderr
// is inherited, so it reaches neither the log nor the patterns.
process::SpawnOptions ExpectChild::child_options(std::vector<std::string> argv, const std::shared_ptr<Log>& log) {
  process::SpawnOptions options;
  options.argv = std::move(argv);
  options.stdin_mode = process::StdinMode::Pipe;
  options.stdout_mode = process::OutputMode::Capture;
  options.stderr_mode = process::OutputMode::Inherit;
  options.group = process::GroupMode::NewGroup;
  options.on_stdout_data = [log](std::string_view data) { log->write(data); };
  return options;
}

// program_ has to copy argv's first element before argv is moved from, and log_ has to exist
// before the spawn that hands it to the callback.
ExpectChild::ExpectChild(std::vector<std::string> argv, std::ostream& log, std::chrono::nanoseconds run_bound)
    : program_(argv.empty() ? std::string() : argv.front()),
      run_bound_(run_bound),
      deadline_(steady_clock::now() + run_bound),
      log_(std::make_shared<Log>(log)),
      process_(process::spawn(child_options(std::move(argv), log_))) {}

// An exception leaving a destructor would end the program, so a failed close is only logged.
ExpectChild::~ExpectChild() {
  try {
    close();
  } catch (const std::exception& e) {
    logging::root_logger().error("Could not end {}: {}", program_, e.what());
  }
}

std::size_t ExpectChild::expect(const std::vector<ExpectEntry>& entries, std::optional<nanoseconds> timeout) {
  const EntryIndexes markers = marker_indexes(entries);
  const nanoseconds left = std::max(deadline_ - steady_clock::now(), nanoseconds::zero());
  // With 10 seconds of the run left, a timeout of 30 waits 10 and counts as the run's bound; a
  // timeout of 5 waits 5 and counts as its own.
  const bool bounded_by_run = !timeout || *timeout >= left;
  std::size_t matched = 0;
  const process::Matcher matcher =
      [&](std::string_view text) -> std::optional<std::pair<std::size_t, std::size_t>> {
    std::optional<std::pair<std::size_t, std::size_t>> first;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto* pattern = std::get_if<regex::Regex>(&entries[i]);
      if (!pattern) continue;
      const auto found = pattern->search(text);
      // The match that starts earliest in the text wins, whatever its place in `entries`; on equal
      // starts the strict comparison keeps the earlier entry.
      if (found && (!first || found->start() < first->first)) {
        first = std::pair(found->start(), found->end());
        matched = i;
      }
    }
    return first;
  };
  const process::ExpectResult result = process_.expect(matcher, bounded_by_run ? left : *timeout);
  switch (result.outcome) {
    case process::ExpectOutcome::Matched: return matched;
    case process::ExpectOutcome::EndOfOutput:
      if (markers.end_of_output) return *markers.end_of_output;
      throw core::RuntimeError(fmt::format("{} ended its output", program_));
    case process::ExpectOutcome::Timeout: break;
  }
  // Checked before the marker, so a caller's timeout entry cannot hide that the whole run is out
  // of time. Past this line `timeout` is known to hold a value.
  if (bounded_by_run) fail_run_bound();
  if (markers.timeout) return *markers.timeout;
  throw core::TimeoutError(fmt::format("{} gave no expected output within {} seconds", program_, seconds_of(*timeout)));
}

void ExpectChild::fail_run_bound() {
  process_.kill_tree(kTreeKillGrace);
  throw core::TimeoutError(
      fmt::format("{} ran longer than {} seconds; it was stopped with its processes", program_, seconds_of(run_bound_)));
}

void ExpectChild::sendline(std::string_view text) {
  std::string line(text);
  line += '\n';
  // Logged before it is sent, so the program's reply cannot come ahead of it in the log.
  log_->write(line);
  process_.write_stdin(line);
}

void ExpectChild::write_log(std::string_view text) { log_->write(text); }

void ExpectChild::close() {
  if (closed_) return;
  // A program that has exited may leave what it started in the background
  // behind in its group, handed to another parent: the group is ended too.
  // Listed before the child is reaped, while its id is still its own; a
  // group with a member left keeps that id from being given to another.
  const pid_t leader = process_.pid();
  const std::vector<pid_t> members = process::list_group_members(leader);
  const bool others_left = std::any_of(members.begin(), members.end(), [&](pid_t pid) { return pid != leader; });
  // The zero wait only asks whether the child has exited. The kill is skipped just when it has and
  // no other member was listed.
  if (!process_.wait(nanoseconds::zero()) || others_left) process_.kill_tree(kTreeKillGrace);
  // Set last: if a step above throws, a later close() tries again.
  closed_ = true;
}

}  // namespace rirorer::helper::code_generator
