// The compose project's log streams: one docker child per service writing
// straight into its file, and reader threads over the main application
// container's log.
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "helper/app_runner/compose_log_files.hpp"
#include "helper/app_runner/docker_compose_manager.hpp"
#include "helper/app_runner/docker_compose_manager_detail.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::helper::app_runner {
namespace {

using detail::logger;
using namespace std::chrono_literals;

// How often a reader with no line to take looks whether its child's output
// has ended; it does not look at its stop flag meanwhile.
constexpr std::chrono::milliseconds kEndOfOutputLook{50};

// The most bytes of lines waiting to be passed on. A log that comes faster
// than it is passed on loses its oldest waiting lines, never the newest.
constexpr std::size_t kWaitingLineBytes = 16 * 1024 * 1024;

// The lines of the child's output, handed over from the process layer's
// reader to the log reader's thread, within kWaitingLineBytes: lines left
// out are told by a line in their place.
class LineQueue {
 public:
  void push(std::string_view line) {
    {
      std::lock_guard lock(mutex_);
      while (!lines_.empty() && bytes_ + line.size() > kWaitingLineBytes) {
        bytes_ -= lines_.front().size();
        lines_.pop_front();
        ++left_out_;
      }
      lines_.emplace_back(line);
      bytes_ += line.size();
    }
    changed_.notify_one();
  }
  // The next line, waiting at most `limit` for one.
  std::optional<std::string> pop_within(std::chrono::nanoseconds limit) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return !lines_.empty(); })) return std::nullopt;
    if (left_out_ > 0)
      return "[... " + std::to_string(std::exchange(left_out_, 0)) +
             " lines left out: the log came faster than it was passed on ...]";
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    bytes_ -= line.size();
    return line;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  std::size_t bytes_ = 0;
  std::uint64_t left_out_ = 0;
};

}  // namespace

// All that one reader thread uses. The manager holds it too, only to ask
// the reader to stop, to end its child and to learn that it finished.
struct detail::ReaderState {
  ReaderState(std::string container_name, LogCallback log_callback)
      : container(std::move(container_name)), callback(std::move(log_callback)) {}

  const std::string container;
  const LogCallback callback;
  std::atomic<bool> stop{false};
  // Declared before the child: the child's output reader, which feeds the
  // queue, is ended with the child.
  LineQueue lines;

  std::mutex child_mutex;
  bool abandoned = false;  // the manager is going: the child is ended at once
  std::optional<process::Process> child;

  std::mutex done_mutex;
  std::condition_variable done_changed;
  bool done = false;

  // Keeps the child where the manager can reach it; ends it at once when the
  // manager has already gone away.
  process::Process& keep_child(process::Process started) {
    std::lock_guard lock(child_mutex);
    child.emplace(std::move(started));
    if (abandoned) end_child();
    return *child;
  }
  void abandon() {
    stop = true;
    std::lock_guard lock(child_mutex);
    abandoned = true;
    if (child) end_child();
  }
  void end_child() {
    try {
      child->signal(SIGKILL);
    } catch (const std::exception&) {
      // Already gone, or beyond reach: the Process reaps it either way.
    }
  }
  void mark_done() {
    {
      std::lock_guard lock(done_mutex);
      done = true;
    }
    done_changed.notify_all();
  }
  bool wait_done_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(done_mutex);
    return done_changed.wait_until(lock, deadline, [&] { return done; });
  }
  bool is_done() {
    std::lock_guard lock(done_mutex);
    return done;
  }
};

namespace {

using detail::ReaderState;

// The next line of the child's output; nothing once the output has ended.
std::optional<std::string> read_line(process::Process& child, LineQueue& lines) {
  for (;;) {
    if (auto line = lines.pop_within(kEndOfOutputLook)) return line;
    // Every line is queued before the output counts as ended.
    if (child.wait_output_end(std::chrono::nanoseconds::zero())) return lines.pop_within(0ns);
  }
}

void pass_on(const ReaderState& state, const std::string& line) {
  if (state.callback) {
    state.callback(line);
    return;
  }
  logger().debug_ui("{}", line);
  std::cout.flush();
  std::fflush(stdout);
}

void read_main_app_log(ReaderState& state) {
  process::Process& child = state.keep_child(process::spawn(detail::docker_command(
      {.argv = {"docker", "logs", "-f", "--timestamps", state.container},
       .stdout_mode = process::OutputMode::Stream,
       .stderr_mode = process::OutputMode::Merge,
       .on_stdout_line = [lines = &state.lines](std::string_view line) { lines->push(line); }})));
  while (!state.stop) {
    const auto line = read_line(child, state.lines);
    if (!line) {
      if (child.wait(std::chrono::nanoseconds::zero())) break;
      // The output ended before the child did: look again once it had time.
      child.wait(kEndOfOutputLook);
      continue;
    }
    const std::string trimmed = core::py_strip(*line);
    if (trimmed.empty()) continue;
    pass_on(state, "[MAIN_APP] " + trimmed);
  }
  logger().debug_ui("🔴 Stopping log monitoring...");
  child.signal(SIGTERM);
}

void run_reader(const std::shared_ptr<ReaderState>& state) {
  try {
    read_main_app_log(*state);
  } catch (const std::exception& error) {
    logger().debug_ui("❌ Error monitoring logs: {}", error.what());
  } catch (...) {
    logger().debug_ui("❌ Error monitoring logs: unknown failure");
  }
  state->mark_done();
}

// The stream's file inside `log_dir`; the name must stay one file name.
std::string stream_file(const std::string& service_name, const std::string& log_dir, const std::string& run_id) {
  const std::string name = service_name + "_" + run_id + ".log";
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    throw core::InvalidValueError("the log file name '" + name + "' is not a plain file name");
  return (std::filesystem::path(log_dir) / name).string();
}

}  // namespace

DockerComposeManager::DockerComposeManager(DockerComposeManager&&) noexcept = default;

DockerComposeManager::~DockerComposeManager() {
  terminate_processes(log_processes_);
  for (auto& reader : log_readers_) reader->state->abandon();
  for (auto& reader : log_readers_)
    if (reader->thread.joinable()) reader->thread.join();
  // The streams' Process objects go with the manager: the process layer
  // kills what is still running and reaps it.
}

void DockerComposeManager::terminate_processes(std::vector<process::Process>& processes) {
  for (auto& process : processes) {
    try {
      process.signal(SIGTERM);
    } catch (const std::exception&) {
      // One stream beyond reach must not keep the others running.
    }
  }
}

void DockerComposeManager::monitor_all_services_to_files(const std::string& log_dir, const std::string& run_id) {
  const std::vector<std::string> services = get_service_names();
  if (services.empty()) {
    logger().debug_ui("No compose services found to monitor");
    return;
  }
  logger().debug_ui("Starting log streaming for {} services (run_id={}) -> {}", services.size(), run_id, log_dir);
  for (const std::string& service : services) start_service_log_stream(service, log_dir, run_id);
}

void DockerComposeManager::start_service_log_stream(const std::string& service_name, const std::string& log_dir,
                                                    const std::string& run_id) {
  std::string path;
  std::optional<process::Process> child;
  try {
    path = stream_file(service_name, log_dir, run_id);
    // Opened here first, so that the file exists even when docker cannot be
    // started; the child gets its own handle on it.
    LogFile file(path, LogFile::Mode::Append);
    child.emplace(process::spawn(detail::docker_command(
        {.argv = query_command({"logs", "-f", "--no-color", "--no-log-prefix", "--timestamps", service_name}),
         .stdout_mode = process::OutputMode::File,
         .stderr_mode = process::OutputMode::Merge,
         .output_file = path,
         .append_output = true,
         .group = process::GroupMode::NewSession})));
    file.close();
  } catch (const std::exception& error) {
    logger().error_ui("Failed to start log stream for {}: {}", service_name, error.what());
    return;
  }
  log_processes_.push_back(std::move(*child));
  logger().debug_ui("Streaming {} (pid={}) -> {}", service_name, log_processes_.back().pid(), path);
}

void DockerComposeManager::monitor_main_app_logs(LogCallback log_callback) {
  const auto container = find_main_app();
  if (!core::has_text(container)) {
    logger().debug_ui("❌ No main app container found (must have 'main_app' in service name)");
    return;
  }
  logger().debug_ui("📊 Monitoring logs for: {}", *container);
  logger().debug_ui("🔄 Starting real-time log streaming...");
  join_finished_readers();
  auto reader = std::make_unique<LogReader>();
  reader->state = std::make_shared<ReaderState>(*container, std::move(log_callback));
  reader->thread = std::thread(run_reader, reader->state);
  log_readers_.push_back(std::move(reader));
  // A new reader has a stop flag of its own, so lines flow again after a stop.
  stop_logger_ = false;
  log_thread_ = true;
}

void DockerComposeManager::stop_monitoring() {
  stop_logger_ = true;
  for (auto& reader : log_readers_) reader->state->stop = true;
  if (log_thread_) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              settings_.log_reader_join_timeout);
    for (auto& reader : log_readers_) reader->state->wait_done_until(deadline);
    log_thread_ = false;
  }
  join_finished_readers();
  terminate_processes(log_processes_);
  for (auto& process : log_processes_) {
    try {
      if (process.wait(detail::to_nanos(settings_.stream_term_grace))) continue;
      try {
        process.signal(SIGKILL);
        process.wait(detail::to_nanos(settings_.stream_kill_wait));
      } catch (const std::exception&) {
        // Ignored: the Process still ends and reaps it when it goes.
      }
    } catch (const std::exception&) {
      // A failed wait leaves this stream to the Process's own end.
    }
  }
  log_processes_.clear();
}

// Readers that ended are joined and dropped, with their children.
void DockerComposeManager::join_finished_readers() {
  std::erase_if(log_readers_, [](const std::unique_ptr<LogReader>& reader) {
    if (!reader->state->is_done()) return false;
    reader->thread.join();
    return true;
  });
}

}  // namespace rirorer::helper::app_runner
