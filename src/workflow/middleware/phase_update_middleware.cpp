/*
 * Carries UI-level log records from the thread that logs them to a phase on the platform, and
 * opens and closes that phase around a node run. A record is formatted in emit(), queued under the
 * mutex of the shared Core, and collected by one sender thread, which parses each line back into
 * text and time before posting a batch. LogCaptureGuard ties a handler's life to a scope. PhaseRun
 * relies on the order open(), capture(), end of the capture, then one of the close calls, so that
 * the closing line follows the node's own lines.
 */
#include "workflow/middleware/phase_update_middleware.hpp"

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <variant>

#include <fmt/format.h>

#include "support/core/json_map.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/log_utils.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::workflow::middleware {

namespace {

// The name lies under PACKAGE_ROOT_LOGGER, so UI-level lines logged here also reach a handler that
// a capture has attached there.
constexpr logging::FileLogger<"rirorer.workflow.middleware.phase_update_middleware"> phase_update_middleware_logger{};

// What flush() puts on the queue: send what is batched now.
struct FlushRequest {};

// The sender's traces of its rhythm, on standard output as one write each.
void print_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Standard output is usually block-buffered when it is not a terminal; without the flush these
  // traces could appear long after the event they mark.
  std::fflush(stdout);
}

// Formats whole seconds with `pattern` in local time and hands the remainder back through
// `microseconds`, because strftime knows no fractions. 1.234567 s after the epoch gives second 1
// and 234567 microseconds.
std::string two_digits_local_time(std::chrono::system_clock::time_point when, const char* pattern,
                                  long* microseconds) {
  using namespace std::chrono;
  auto since_epoch = duration_cast<std::chrono::microseconds>(when.time_since_epoch());
  // floor, not a truncating cast, keeps the remainder in 0..999999 before the epoch too: -0.5 s
  // becomes second -1 plus 500000 microseconds.
  auto secs = floor<seconds>(since_epoch);
  *microseconds = static_cast<long>((since_epoch - secs).count());
  std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  // The reentrant form fills the local `tm`; plain localtime shares one static buffer, and several
  // threads may be formatting at once.
  localtime_r(&t, &tm);
  char buffer[64];
  std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
  return std::string(buffer, n);
}

// The run's log formatter with a local "YYYY-MM-DD HH:MM:SS,mmm" time:
// messages and exception texts are redacted exactly as in the log file. A
// phase log entry is one entry whatever it holds, so its message keeps its
// line breaks.
class PhaseLogFormatter final : public utils::MicrosecondFormatter {
 public:
  PhaseLogFormatter() : MicrosecondFormatter(std::string(PHASE_LOG_FORMAT)) {}

 protected:
  std::string format_message(const logging::LogRecord& record) const override {
    return utils::redact_secrets(record.message);
  }

 public:
  std::string format_time(const logging::LogRecord& record, const std::optional<std::string>&) const override {
    long micros = 0;
    std::string text = two_digits_local_time(record.created, "%Y-%m-%d %H:%M:%S", &micros);
    // Integer division cuts to milliseconds without rounding, and the padding keeps three digits
    // as parse_log_message() expects: 45678 microseconds give ",045".
    return text + fmt::format(",{:03d}", micros / 1000);
  }
};

// Does no bounds check of its own: the caller must have made sure that `pos + count` lies within
// the text.
bool digits_at(std::string_view text, std::size_t pos, std::size_t count) {
  for (std::size_t i = pos; i < pos + count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Expects digits_at() to have accepted the same range. With at most four digits the value cannot
// overflow; "045" gives 45.
int number_at(std::string_view text, std::size_t pos, std::size_t count) {
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Why the date and time of a matched line cannot be read; empty when they can.
std::string date_time_fault(int year, int month, int day, int hour, int minute, int second) {
  static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Four digits can spell 0000, which has the right shape but is refused here.
  if (year < 1) return fmt::format("year {} is out of range", year);
  if (month < 1 || month > 12) return fmt::format("month {} must be in 1..12", month);
  // The month test above must come first, since the month indexes the table. February has 28 + 1 =
  // 29 days in a leap year.
  int days = kDaysInMonth[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
  if (day < 1 || day > days) return fmt::format("day {} is out of range for month {}", day, month);
  // The time fields need only an upper bound, as values read from digits are never negative. A
  // leap second, 60, is refused.
  if (hour > 23) return fmt::format("hour {} must be in 0..23", hour);
  if (minute > 59) return fmt::format("minute {} must be in 0..59", minute);
  if (second > 59) return fmt::format("second {} must be in 0..59", second);
  return {};
}

}  // namespace

// Compares whole names, so "ERROR" is false while "ERROR_UI" is true.
bool is_ui_level_name(std::string_view levelname) {
  return levelname == "DEBUG_UI" || levelname == "INFO_UI" || levelname == "WARN_UI" || levelname == "ERROR_UI";
}

std::string local_isoformat(std::chrono::system_clock::time_point when) {
  long micros = 0;
  std::string text = two_digits_local_time(when, "%Y-%m-%dT%H:%M:%S", &micros);
  // Six padded digits, so 1500 microseconds give ".001500", the same width that
  // parse_log_message() writes.
  if (micros != 0) text += fmt::format(".{:06d}", micros);
  return text;
}

std::shared_ptr<const logging::Formatter> phase_log_formatter() {
  // Built once on first use, with thread-safe initialization, and then shared by the handlers of
  // all captures.
  static const auto formatter = std::make_shared<const PhaseLogFormatter>();
  return formatter;
}

// ---- BatchingAPILogHandler ------------------------------------------------------------------

struct BatchingAPILogHandler::Core {
  // The fields from here to `clock` are written before the sender thread starts and only read
  // afterwards, so both threads use them without the mutex.
  std::shared_ptr<QuorveltaApiService> api_service;
  std::string task_id;
  std::optional<std::string> phase_id;
  std::size_t flush_threshold;
  core::Seconds flush_interval;
  std::shared_ptr<core::WaitClock> clock;

  // Guards the queue and `finished`; the flags are also set under it, so a
  // waiter that tests them never misses the change.
  std::mutex mutex;
  // One condition serves three kinds of waiter: the sender waiting for items, flush() for an empty
  // queue and close() for `finished`. Hence notify_all, as notify_one could wake the wrong one.
  std::condition_variable changed;
  // Log lines, and the flush requests flush() puts between them: a request
  // is its own kind of item, so no log line can pass for one.
  std::deque<std::variant<std::string, FlushRequest>> queue;
  // Atomic because emit(), flush() and the sender's loop test read the flags without taking the
  // mutex.
  std::atomic<bool> shutdown{false};
  std::atomic<bool> stopped{false};
  bool finished = false;  // the sender has ended
};

BatchingAPILogHandler::BatchingAPILogHandler(std::shared_ptr<QuorveltaApiService> api_service, std::string task_id,
                                             std::optional<std::string> phase_id, std::size_t flush_threshold,
                                             core::Seconds flush_interval, std::shared_ptr<core::WaitClock> clock)
    : core_(std::make_shared<Core>()) {
  core_->api_service = std::move(api_service);
  core_->task_id = std::move(task_id);
  core_->phase_id = std::move(phase_id);
  core_->flush_threshold = flush_threshold;
  core_->flush_interval = flush_interval;
  core_->clock = clock ? std::move(clock) : core::steady_wait_clock();
  // Read on the constructing thread, so the first interval counts from construction and not from
  // whenever the new thread is first scheduled.
  core::WaitClock::time_point started = core_->clock->now();
  // Started last, when every field of Core is set. The thread gets its own shared pointer and
  // never `this`, so it may outlive the handler.
  sender_thread_ = std::thread(&BatchingAPILogHandler::log_sender, core_, started);
}

BatchingAPILogHandler::~BatchingAPILogHandler() {
  // After close() the thread has been joined or detached and nothing is left to do. A thread still
  // joinable must be detached below, because destroying a joinable std::thread terminates the
  // program.
  if (!sender_thread_.joinable()) return;
  {
    std::lock_guard lock(core_->mutex);
    core_->shutdown = true;
  }
  core_->changed.notify_all();
  // The sender owns its share of the data and ends at its next loop test.
  sender_thread_.detach();
}

const std::string& BatchingAPILogHandler::task_id() const { return core_->task_id; }
const std::optional<std::string>& BatchingAPILogHandler::phase_id() const { return core_->phase_id; }
std::size_t BatchingAPILogHandler::flush_threshold() const { return core_->flush_threshold; }
core::Seconds BatchingAPILogHandler::flush_interval() const { return core_->flush_interval; }

void BatchingAPILogHandler::emit(const logging::LogRecord& record) {
  if (core_->shutdown || core_->stopped) return;
  // The attached logger also passes plain records at DEBUG and above; this test keeps them from
  // the platform.
  if (!is_ui_level_name(record.levelname)) return;
  // Formatting, with its redaction, runs before the lock is taken, so it holds up neither the
  // sender nor other logging threads.
  std::string line = format(record);
  {
    std::lock_guard lock(core_->mutex);
    core_->queue.push_back(std::move(line));
  }
  core_->changed.notify_all();
}

// Affects emit() alone: the sender keeps running, and close() is still needed to end it.
void BatchingAPILogHandler::stop_logging() {
  std::lock_guard lock(core_->mutex);
  core_->stopped = true;
}

// Alternates between waiting for one item and deciding whether the batch is due. `batch` belongs
// to this thread alone, so it needs no lock, and `core` is taken by value to keep the data alive
// after a detach.
void BatchingAPILogHandler::log_sender(std::shared_ptr<Core> core, core::WaitClock::time_point started) {
  std::vector<std::string> batch;
  core::WaitClock::time_point last_send_time = started;
  const auto interval = std::chrono::duration_cast<core::WaitClock::time_point::duration>(core->flush_interval);
  while (!core->shutdown) {
    try {
      std::optional<std::variant<std::string, FlushRequest>> item;
      {
        std::unique_lock lock(core->mutex);
        // A timed wait, so the loop also comes round when nothing arrives and can send a partial
        // batch whose interval has run out. In that case `item` stays empty.
        core->clock->wait_for(core->changed, lock, SENDER_POLL_INTERVAL,
                              [&] { return !core->queue.empty() || core->shutdown.load(); });
        // Tested before the queue: once shutdown is set, no further item is taken even if some are
        // waiting.
        if (core->shutdown) break;
        if (!core->queue.empty()) {
          item = std::move(core->queue.front());
          core->queue.pop_front();
        }
      }
      // flush() waits for the queue to drain.
      if (item) core->changed.notify_all();

      // By the time a request is taken, all lines queued before it are already in `batch` or sent.
      // With an empty batch there is nothing to post and the interval is not restarted.
      if (item && std::holds_alternative<FlushRequest>(*item)) {
        if (!batch.empty()) {
          print_line("Flushing logs immediately due to flush marker");
          send_batch(*core, batch);
          batch.clear();
          last_send_time = core->clock->now();
        }
        continue;
      }
      if (item) batch.push_back(std::get<std::string>(std::move(*item)));

      core::WaitClock::time_point now = core->clock->now();
      // With a threshold of 100 and an interval of 10 s, the 100th line triggers a send at once,
      // while three lines wait until 10 s after the previous send. After a longer silence the
      // first line goes out alone: last send at 0 s, line at 15 s, and 15 >= 10.
      bool due = batch.size() >= core->flush_threshold || (!batch.empty() && now - last_send_time >= interval);
      if (due) {
        print_line("SHOULD SEND BATCH");
        send_batch(*core, batch);
        batch.clear();
        // Uses the time read before the post, so the time spent posting counts toward the next
        // interval; the flush branch reads the clock after its post.
        last_send_time = now;
      }
    } catch (const std::exception& error) {
      phase_update_middleware_logger().error("Error in log sender thread: {}", error.what());
      std::unique_lock lock(core->mutex);
      // Pauses before the next attempt so that a lasting error does not spin the loop. New lines
      // do not cut the pause short, only shutdown does.
      core->clock->wait_for(core->changed, lock, SENDER_POLL_INTERVAL, [&] { return core->shutdown.load(); });
    }
  }
  // What the sender holds goes out; lines still queued do not.
  send_batch(*core, batch);
  {
    // Set after the final send, so once close() sees it no platform call is pending and join()
    // returns promptly.
    std::lock_guard lock(core->mutex);
    core->finished = true;
  }
  core->changed.notify_all();
}

// Runs on the sender thread and reports a failure only to the log. The caller clears the batch
// either way, so a batch that failed is not sent again.
void BatchingAPILogHandler::send_batch(Core& core, const std::vector<std::string>& batch) {
  if (batch.empty()) return;
  try {
    std::vector<PhaseLogEntry> entries;
    entries.reserve(batch.size());
    for (const std::string& line : batch) entries.push_back(parse_log_message(line));
    // Tested first so that the JSON copy of the whole batch is built only when it will be shown.
    if (phase_update_middleware_logger().is_enabled_for(logging::TRACE)) {
      phase_update_middleware_logger().trace("Sending batch of {} logs to API", entries.size());
      core::Json json = core::Json::array();
      for (const PhaseLogEntry& entry : entries) json.push_back(entry.to_dict());
      phase_update_middleware_logger().trace("JSON {}", json.dump(2));
    }
    core.api_service->update_logs(core.task_id, core.phase_id, entries);
  } catch (const std::exception& error) {
    phase_update_middleware_logger().error("Failed to send batch to API: {}", error.what());
  }
}

// Splits a line at fixed positions rather than searching for separators. A line timed 14:07:09,045
// with the rest "INFO_UI - Ready" gives the message "INFO_UI - Ready" and a time ending in
// "T14:07:09.045000".
PhaseLogEntry BatchingAPILogHandler::parse_log_message(std::string_view log_msg) {
  PhaseLogEntry whole{std::string(log_msg), std::nullopt};
  // "YYYY-MM-DD HH:MM:SS,mmm - " is 26 characters.
  constexpr std::size_t kPrefix = 26;
  // Guards every fixed index below; the last one read is 25.
  if (log_msg.size() < kPrefix) return whole;
  const std::string_view m = log_msg;
  bool shape = digits_at(m, 0, 4) && m[4] == '-' && digits_at(m, 5, 2) && m[7] == '-' && digits_at(m, 8, 2) &&
               m[10] == ' ' && digits_at(m, 11, 2) && m[13] == ':' && digits_at(m, 14, 2) && m[16] == ':' &&
               digits_at(m, 17, 2) && m[19] == ',' && digits_at(m, 20, 3) && m.substr(23, 3) == " - ";
  if (!shape) return whole;
  std::string_view rest = m.substr(kPrefix);
  // The rest is one line; a single line break at the very end is allowed
  // and not part of it.
  if (auto newline = rest.find('\n'); newline != std::string_view::npos) {
    // Only the first break is looked at. "a\n" has it at 1 = 2 - 1 and becomes "a"; "a\nb" and
    // "a\n\n" have it before the end and are kept whole.
    if (newline != rest.size() - 1) return whole;
    rest.remove_suffix(1);
  }
  try {
    int year = number_at(m, 0, 4);
    int month = number_at(m, 5, 2);
    int day = number_at(m, 8, 2);
    int hour = number_at(m, 11, 2);
    int minute = number_at(m, 14, 2);
    int second = number_at(m, 17, 2);
    int millis = number_at(m, 20, 3);
    // The shape test checks digits only, so month 13 or day 32 gets this far and is caught here.
    if (std::string fault = date_time_fault(year, month, day, hour, minute, second); !fault.empty()) {
      phase_update_middleware_logger().warning("Failed to parse date from log: {}", fault);
      return whole;
    }
    std::string created = std::string(m.substr(0, 10)) + "T" + std::string(m.substr(11, 8));
    // Milliseconds become microseconds by appending three zeros: 45 gives ".045000". Zero adds no
    // fraction, as in local_isoformat().
    if (millis != 0) created += fmt::format(".{:03d}000", millis);
    return PhaseLogEntry{std::string(rest), std::move(created)};
  } catch (const std::exception&) {
    return whole;
  }
}

void BatchingAPILogHandler::flush() {
  // After shutdown the sender takes no more items, so a request queued then would only run into
  // the timeout.
  if (core_->shutdown) return;
  print_line("PUT __FLUSH_MARKER__");
  std::unique_lock lock(core_->mutex);
  // Goes to the back of the queue, behind every line already there, which is what makes the sender
  // hold those lines when it meets the request.
  core_->queue.emplace_back(FlushRequest{});
  core_->changed.notify_all();
  // The wait releases the mutex, which lets the sender in. An empty queue means the request was
  // taken, not that the post has returned; close() waits for that through `finished`. Running into
  // the timeout is not reported.
  core_->clock->wait_for(core_->changed, lock, FLUSH_TIMEOUT,
                         [&] { return core_->queue.empty() || core_->shutdown.load(); });
}

void BatchingAPILogHandler::close() {
  // Must come before shutdown is set, because the sender leaves whatever is still queued once it
  // sees the flag.
  flush();
  {
    std::lock_guard lock(core_->mutex);
    core_->shutdown = true;
  }
  core_->changed.notify_all();
  // False on a second call, which then skips the wait and the join.
  if (sender_thread_.joinable()) {
    bool ended = false;
    {
      std::unique_lock lock(core_->mutex);
      // The result is kept and the lock released before join(): the sender needs the mutex to set
      // `finished`, so joining with it held could deadlock.
      ended = core_->clock->wait_for(core_->changed, lock, CLOSE_TIMEOUT, [&] { return core_->finished; });
    }
    if (ended) {
      sender_thread_.join();
    } else {
      logging::root_logger().warning("Log sender thread did not terminate within timeout");
      // It still holds its share of the queue and the client and ends after
      // its platform call.
      sender_thread_.detach();
    }
  }
  logging::Handler::close();
}

// ---- capture_logs_to_api ---------------------------------------------------------------------

LogCaptureGuard::LogCaptureGuard(std::shared_ptr<QuorveltaApiService> api_service, std::string task_id,
                                 std::optional<std::string> phase_id, std::shared_ptr<core::WaitClock> clock)
    : handler_(std::make_shared<BatchingAPILogHandler>(std::move(api_service), std::move(task_id),
                                                       std::move(phase_id), DEFAULT_FLUSH_THRESHOLD,
                                                       DEFAULT_FLUSH_INTERVAL, std::move(clock))) {
  // Set before the handler is attached, so that the first record to arrive already has the time
  // prefix and the redaction.
  handler_->set_formatter(phase_log_formatter());
  logging::Logger& package = logging::get_logger(PACKAGE_ROOT_LOGGER);
  // Read before the change below, for the destructor to put back. Guards that overlap must
  // therefore end in reverse order.
  previous_level_ = package.level();
  package.set_level(logging::DEBUG);
  package.add_handler(handler_);
}

// Moving leaves the other guard's pointer null, which its destructor takes as the sign to do
// nothing, so the handler is detached and closed once.
LogCaptureGuard::LogCaptureGuard(LogCaptureGuard&& other) noexcept
    : handler_(std::move(other.handler_)), previous_level_(other.previous_level_) {}

LogCaptureGuard::~LogCaptureGuard() {
  if (!handler_) return;
  logging::Logger& package = logging::get_logger(PACKAGE_ROOT_LOGGER);
  package.remove_handler(handler_);
  package.set_level(previous_level_);
  // By now the handler is detached, so the package logger adds no new lines while close() drains
  // the queue. This may block for up to FLUSH_TIMEOUT plus CLOSE_TIMEOUT.
  try {
    handler_->close();
  } catch (const std::exception& error) {
    // A destructor must not throw; the lines of this phase are lost.
    phase_update_middleware_logger().error("Failed to close the phase log handler: {}", error.what());
  }
}

// The guard is constructed directly in the caller's variable, and the capture lasts exactly as
// long as that variable.
LogCaptureGuard capture_logs_to_api(std::shared_ptr<QuorveltaApiService> api_service, std::string task_id,
                                    std::optional<std::string> phase_id, std::shared_ptr<core::WaitClock> clock) {
  return LogCaptureGuard(std::move(api_service), std::move(task_id), std::move(phase_id), std::move(clock));
}

// ---- the middleware's platform side ----------------------------------------------------------

namespace detail {

// Gives the templates in the header access to the logger, which is local to this source file.
logging::Logger& middleware_logger() { return phase_update_middleware_logger(); }

// Rethrowing is the way to reach the object behind an exception_ptr. The pointer must not be null.
// The text is returned as a copy, so it does not depend on the exception's lifetime.
std::string error_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// Masks and serializes before the logger can test its level, so callers check for TRACE first.
void trace_result(const core::Json& result) {
  phase_update_middleware_logger().trace("RESULT: {}", utils::mask_secret_fields(result).dump());
}

// Both a missing id and a failed fetch come back as an absent task, which the caller takes as no
// reason to stop: the node still runs.
std::optional<data::RirorerTask> fetch_task_for_status_check(QuorveltaApiService& api_service,
                                                             const std::optional<std::string>& rirorer_task_id) {
  if (!rirorer_task_id || rirorer_task_id->empty()) {
    phase_update_middleware_logger().warning("No rirorer task id is specified, proceeding without status check");
    return std::nullopt;
  }
  try {
    return api_service.get_rirorer_task(*rirorer_task_id);
  } catch (const std::exception& error) {
    phase_update_middleware_logger().warning("Failed to check rirorer task status for rirorer task id {}: {}",
                                             *rirorer_task_id, error.what());
    return std::nullopt;
  }
}

// Makes no platform call; the phase id stays absent until open() succeeds.
PhaseRun::PhaseRun(std::shared_ptr<QuorveltaApiService> api_service, std::string node_name,
                   std::optional<std::string> task_id, const PhaseMiddlewareOptions& options)
    : api_service_(std::move(api_service)),
      node_name_(std::move(node_name)),
      task_id_(std::move(task_id)),
      clock_(options.clock),
      wait_clock_(options.wait_clock) {}

void PhaseRun::open() {
  // "None" is for the log text only; the tests below use the real id.
  const std::string shown_id = task_id_.value_or("None");
  try {
    phase_update_middleware_logger().debug_ui("Creating phase for {} with task ID: {}", node_name_, shown_id);
    if (!task_id_ || task_id_->empty()) {
      // No task to create the phase under: the node's lines stay local.
      phase_update_middleware_logger().debug("Created phase with ID: None");
      return;
    }
    // If this throws, the phase id stays absent, and capture() and the closing calls then send
    // nothing.
    phase_id_ = api_service_->create_phase(*task_id_, node_name_);
    phase_update_middleware_logger().debug("Created phase with ID: {}", phase_id_.value_or("None"));
  } catch (const std::exception& error) {
    phase_update_middleware_logger().warning("[WARN] Failed to update phase to 'start' for {}: {}", node_name_,
                                             error.what());
  }
}

std::optional<LogCaptureGuard> PhaseRun::capture() const {
  if (!task_id_ || task_id_->empty() || !phase_id_) return std::nullopt;
  // Built in place inside the optional, so the handler is attached once and no temporary guard is
  // involved.
  return std::optional<LogCaptureGuard>(std::in_place, api_service_, *task_id_, phase_id_, wait_clock_);
}

// Meant to run after the capture has ended, when the node's queued lines have been flushed.
void PhaseRun::close_after_error(std::string_view error_text) const {
  std::chrono::system_clock::time_point now = clock_ ? clock_->now() : core::system_clock().now();
  send_last_line_and_status("Node " + node_name_ + " failed with exception: " + std::string(error_text), "FAILURE",
                            now, true);
}

void PhaseRun::close_after_result(const std::optional<std::string>& critical_failure) const {
  // An empty reason counts as none: absent or "" gives "SUCCESS", while "Disk full" gives
  // "FAILURE".
  const bool failed = critical_failure && !critical_failure->empty();
  const std::string status = failed ? "FAILURE" : "SUCCESS";
  std::chrono::system_clock::time_point now = clock_ ? clock_->now() : core::system_clock().now();
  std::string message;
  if (failed) {
    phase_update_middleware_logger().error("Critical failure detected: {}", *critical_failure);
    message = "Node " + node_name_ + " reported failure via state. Reason: " + *critical_failure;
  } else {
    message = "Node " + node_name_ + " finished successfully.";
  }
  send_last_line_and_status(message, status, now, false);
}

// `after_error` changes only the wording of the warning, not what is sent.
void PhaseRun::send_last_line_and_status(const std::string& message, const std::string& status,
                                         std::chrono::system_clock::time_point now, bool after_error) const {
  // Nothing names an absent task or phase on the platform.
  if (!task_id_ || task_id_->empty() || !phase_id_) return;
  try {
    // The last line goes out like every other line of the phase: redacted.
    std::vector<PhaseLogEntry> last_line{{utils::redact_secrets(message), local_isoformat(now)}};
    // One try block covers both calls, with the line first: if it cannot be sent, the status is
    // not updated either.
    api_service_->update_logs(*task_id_, phase_id_, last_line);
    api_service_->update_phase(*task_id_, phase_id_, status);
  } catch (const std::exception& error) {
    if (after_error)
      phase_update_middleware_logger().warning("Failed to update phase to FAILURE for {}: {}", node_name_,
                                               error.what());
    else
      phase_update_middleware_logger().warning("Failed to update phase status to {} for {}: {}", status, node_name_,
                                               error.what());
  }
}

}  // namespace detail

// Only stores the client and options. The result is not tied to a state type, so one binding can
// wrap nodes of different graphs.
PhaseUpdateMiddleware bind_phase_update_middleware(std::shared_ptr<QuorveltaApiService> api_service,
                                                   PhaseMiddlewareOptions options) {
  return PhaseUpdateMiddleware(std::move(api_service), std::move(options));
}

}  // namespace rirorer::workflow::middleware
