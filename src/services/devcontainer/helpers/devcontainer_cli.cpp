// The streamed command runner, the background starter and the tool's
// command prefix and check.
#include "services/devcontainer/helpers/devcontainer_cli.hpp"

#include "services/devcontainer/helpers/detail/run_with_limit.hpp"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stop_token>
#include <thread>

#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "support/process/process_handle.hpp"
#include "support/regex/regex.hpp"
#include "utils/env_variables.hpp"
#include "utils/worker_credentials.hpp"

namespace rirorer::services::devcontainer {
namespace {

constexpr logging::FileLogger<"rirorer.services.devcontainer.helpers.devcontainer_cli"> devcontainer_cli_logger{};

constexpr std::string_view kRedacted = "[REDACTED - sensitive env var]";
// How often the calling thread looks for a failure of the output's reader
// while it waits for the output to end.
constexpr auto kReaderFailureCheck = std::chrono::milliseconds(100);

const regex::Regex& sensitive_pattern() {
  static const regex::Regex pattern(R"([A-Z_]*(KEY|SECRET|TOKEN|PASSWORD|CREDENTIAL)[A-Z_]*\s*[=:])",
                                    {.case_insensitive = true});
  return pattern;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

int exit_code_of(const process::ExitStatus& status) {
  if (status.code) return *status.code;
  return status.signal ? -*status.signal : -1;
}

// Creates the folder of `path` (none for a bare file name).
void create_parent_folder(const std::string& path) {
  const auto folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) core::throw_os_error(error.value(), "Cannot create the folder of '" + path + "'");
}

// What every child of the road starts with: its words (no shell), the
// task's environment as its whole environment, a session of its own, and
// standard error merged into standard output.
process::SpawnOptions road_spawn_options(const std::vector<std::string>& cmd, const CommandContext& context) {
  process::SpawnOptions options;
  options.argv = cmd;
  options.env = context.environment;
  options.inherit_env = false;
  // npm's update notifier asks the registry for npm's latest version (at
  // its first start, then once its interval has passed) whatever --offline
  // says; the road's npx calls are meant to stay on this machine.
  if (!cmd.empty() && cmd.front() == "npx") options.env["npm_config_update_notifier"] = "false";
  options.stderr_mode = process::OutputMode::Merge;
  options.group = process::GroupMode::NewSession;
  return options;
}

std::ofstream open_log_file(const std::string& path) {
  create_parent_folder(path);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) core::throw_os_error(errno, "Cannot open the log file '" + path + "'");
  return file;
}

// One-shot: runs `action` unless `event` is set within `seconds`. Joined on
// destruction, after the event has been set.
class LimitThread {
 public:
  LimitThread(std::shared_ptr<helper::WatchdogEvent> event, double seconds, std::function<void()> action)
      : event_(std::move(event)), thread_([this, seconds, action = std::move(action)] {
          if (!event_->wait(core::Seconds(seconds))) action();
        }) {}
  ~LimitThread() { cancel(); }
  LimitThread(const LimitThread&) = delete;
  LimitThread& operator=(const LimitThread&) = delete;

  // Sets the event and waits for the thread (an action under way completes).
  void cancel() {
    event_->set();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::shared_ptr<helper::WatchdogEvent> event_;
  std::thread thread_;
};

// One streamed run: its tail, count, log file and limits.
class StreamRun {
 public:
  StreamRun(const std::vector<std::string>& cmd, double timeout, const std::string& log_prefix,
            const CommandContext& context, const StreamOptions& options)
      : cmd_(cmd),
        timeout_(timeout),
        prefix_("[" + log_prefix + "]"),
        context_(context),
        options_(options),
        kill_tools_(context.tools.kill_tools()) {}

  StreamResult run(const std::string& workdir, const std::string& output_file_path) {
    devcontainer_cli_logger().debug("{} Running: {}", prefix_, joined(cmd_));
    devcontainer_cli_logger().debug("{} Streaming output to: {}", prefix_, output_file_path);
    log_file_ = open_log_file(output_file_path);
    process::Process child = start(workdir);
    leader_.emplace(process::ProcessHandle::open(child.pid()));
    start_limits(child.pid());
    const process::ExitStatus status = stream_and_wait(child);
    if (timed_out_.load()) throw CommandTimeoutError(cmd_, timeout_);
    log_file_.close();
    if (!log_file_) throw core::OSError("Cannot write the log file '" + output_file_path + "'");
    return {exit_code_of(status), tail_text(), total_lines_.load()};
  }

 private:
  process::Process start(const std::string& workdir) {
    auto options = road_spawn_options(cmd_, context_);
    options.cwd = workdir;
    options.stdin_mode = process::StdinMode::Inherit;
    options.stdout_mode = process::OutputMode::Stream;
    options.lines_end_at_cr = true;
    options.on_stdout_line = [this](std::string_view line) { take_line(line); };
    return process::spawn(std::move(options));
  }

  // The wall-clock timer, then the inactivity watchdog.
  void start_limits(pid_t pgid) {
    pgid_ = pgid;
    wall_clock_.emplace(context_.tools.make_event(), timeout_, [this] {
      timed_out_.store(true);
      limit_kill();
    });
    const int heartbeat = std::max(1, static_cast<int>(options_.heartbeat_interval));
    watchdog_ = std::make_unique<helper::ActivityWatchdog>(
        options_.no_output_timeout_seconds, heartbeat, heartbeat,
        [this](double idle, int total) { on_idle_warning(idle, total); },
        [this](double idle, int total) {
          on_idle_timeout(idle, total);
          return std::any{};
        },
        *context_.tools.clock, context_.tools.make_event());
    watchdog_->start();
    active_watchdog_.store(watchdog_.get());
    // A stop ends the group as a limit does; the run then returns the exit
    // status the child got. A token requested already kills it here.
    on_stop_.emplace(context_.stop, [this] { limit_kill(); });
  }

  // Reads to the end of the output (once the child has exited, for a short
  // bound: something it started may hold the output for as long as it
  // lives) and collects the exit; then the clean-up, on every way out: the
  // limits stopped and joined, and the group killed when the child still
  // runs (after a failure of the reading).
  process::ExitStatus stream_and_wait(process::Process& child) {
    std::optional<process::ExitStatus> status;
    while (!child.drain_output(kReaderFailureCheck))
      if (reader_failed_.load()) break;
    if (!reader_failed_.load()) status = child.wait();

    on_stop_.reset();
    watchdog_->stop();
    wall_clock_->cancel();
    watchdog_->join();
    if (!child.wait(std::chrono::nanoseconds::zero()))
      kill_process_group(pgid_, *leader_, options_.cleanup_kill_grace_seconds, kill_tools_);
    if (reader_failed_.load()) std::rethrow_exception(reader_failure_);
    return *status;
  }

  void limit_kill() {
    try {
      kill_process_group(pgid_, *leader_, options_.limit_kill_grace_seconds, kill_tools_);
    } catch (const std::exception&) {
      // The run ends when the child ends or the other limit fires.
    }
  }

  void on_idle_warning(double idle, int total) const {
    devcontainer_cli_logger().debug(
        "{} (still running, {:.0f}s since last output, kill threshold {}m, {} lines so far)", prefix_, idle, total / 60,
        total_lines_.load());
  }

  void on_idle_timeout(double idle, int total) {
    timed_out_.store(true);
    devcontainer_cli_logger().warn_ui("{} No output for {:.0f}s (threshold {}m); killing process group.", prefix_, idle,
                                      total / 60);
    limit_kill();
  }

  // On the output's reader thread, line by line. After a failure nothing
  // more is taken (the calling thread reads the failure, then the state).
  void take_line(std::string_view raw) {
    if (reader_failed_.load()) return;
    try {
      if (!core::is_valid_utf8(raw))
        throw core::DecodeError("'utf-8' codec can't decode the output of " + core::py_repr(joined(cmd_)));
      std::string line = core::py_rstrip(raw);
      if (line.empty()) return;
      if (sensitive_pattern().search(line)) line = kRedacted;
      devcontainer_cli_logger().debug("{} {}", prefix_, line);
      log_file_ << line << '\n';
      if (!log_file_) throw core::OSError("Cannot write the run's log file");
      if (options_.tail_lines > 0) keep_in_tail(std::move(line));
      total_lines_.fetch_add(1);
      if (auto* watchdog = active_watchdog_.load()) watchdog->record_activity();
    } catch (...) {
      reader_failure_ = std::current_exception();
      reader_failed_.store(true);
    }
  }

  void keep_in_tail(std::string line) {
    tail_bytes_ += line.size();
    tail_.push_back(std::move(line));
    while (tail_.size() > options_.tail_lines || (tail_.size() > 1 && tail_bytes_ > TAIL_BYTES)) {
      tail_bytes_ -= tail_.front().size();
      tail_.pop_front();
    }
  }

  std::string tail_text() const {
    std::string text;
    for (const auto& line : tail_) text += (text.empty() ? "" : "\n") + line;
    return text;
  }

  const std::vector<std::string>& cmd_;
  const double timeout_;
  const std::string prefix_;
  const CommandContext& context_;
  const StreamOptions& options_;
  const GroupKillTools kill_tools_;

  std::ofstream log_file_;
  std::deque<std::string> tail_;
  std::size_t tail_bytes_ = 0;
  std::atomic<std::int64_t> total_lines_{0};
  std::atomic<bool> timed_out_{false};
  std::exception_ptr reader_failure_;
  std::atomic<bool> reader_failed_{false};
  pid_t pgid_ = -1;
  std::optional<process::ProcessHandle> leader_;
  // Last: their threads use what is above, so they end first.
  std::optional<LimitThread> wall_clock_;
  std::unique_ptr<helper::ActivityWatchdog> watchdog_;
  // Null until the watchdog runs: a line before that comes before its own
  // start of the count.
  std::atomic<helper::ActivityWatchdog*> active_watchdog_{nullptr};
  std::optional<std::stop_callback<std::function<void()>>> on_stop_;
};

std::string float_seconds_text(double seconds) { return core::py_float_repr(seconds); }

// The pinned package through npx. `--` ends npm's own options: without it
// npm reads the tool's options (`--version` among them) as its own. `--no`
// refuses a download and `--offline` keeps npx off the registry, so a
// package not installed where npx looks fails at once.
std::vector<std::string> through_npx(const std::vector<std::string>& args) {
  std::vector<std::string> cmd = {"npx", "--no", "--offline", "--", std::string(DEVCONTAINER_CLI_PACKAGE)};
  cmd.insert(cmd.end(), args.begin(), args.end());
  return cmd;
}

bool tool_on_path(const CommandContext& context) {
  const auto path = context.environment.find("PATH");
  return (path == context.environment.end() ? process::find_program("devcontainer")
                                            : process::find_program("devcontainer", path->second))
      .has_value();
}

}  // namespace

namespace detail {

LimitedRun run_with_limit(const std::vector<std::string>& cmd, double limit_seconds, const CommandContext& context,
                          const std::string& workdir) {
  auto options = road_spawn_options(cmd, context);
  if (!workdir.empty()) options.cwd = workdir;
  options.stdout_mode = process::OutputMode::Null;
  process::Process child = process::spawn(std::move(options));
  auto leader = process::ProcessHandle::open(child.pid());
  std::atomic<bool> timed_out{false};
  LimitThread limit(context.tools.make_event(), limit_seconds, [&] {
    timed_out.store(true);
    if (leader.running()) context.tools.send_signal(child.pid(), SIGKILL);
  });
  const process::ExitStatus status = *child.wait();
  limit.cancel();
  return {status, timed_out.load()};
}

std::string describe_failed_run(const std::vector<std::string>& cmd, const LimitedRun& run, double limit_seconds) {
  if (run.timed_out)
    return "Command " + core::py_repr(joined(cmd)) + " timed out after " + float_seconds_text(limit_seconds) +
           " seconds";
  return "Command " + core::py_repr(joined(cmd)) + " returned non-zero exit status " +
         std::to_string(exit_code_of(run.status)) + ".";
}

}  // namespace detail

int read_up_timeout() {
  return static_cast<int>(utils::EnvironmentUtils::get_positive_int("DEVCONTAINER_UP_TIMEOUT_SECONDS", 7200));
}

int UP_TIMEOUT() {
  static const int value = read_up_timeout();
  return value;
}

CommandTimeoutError::CommandTimeoutError(std::vector<std::string> cmd, double timeout)
    : core::TimeoutError("Command timed out after " + float_seconds_text(timeout) + "s: " + joined(cmd)),
      cmd_(std::move(cmd)),
      timeout_(timeout) {}

std::map<std::string, std::string> road_environment(const std::string& compose_project_name) {
  auto environment = utils::environment_without_credentials(utils::RegisteredSecrets::Drop);
  environment["COMPOSE_PROJECT_NAME"] = compose_project_name;
  return environment;
}

StreamResult stream_cmd(const std::vector<std::string>& cmd, const std::string& workdir, double timeout,
                        const std::string& log_prefix, const std::string& output_file_path,
                        const CommandContext& context, const StreamOptions& options) {
  StreamRun run(cmd, timeout, log_prefix, context, options);
  return run.run(workdir, output_file_path);
}

std::pair<process::Process, pid_t> start_streamed_process(const std::vector<std::string>& cmd,
                                                          const std::string& workdir,
                                                          const std::string& output_file_path,
                                                          const CommandContext& context) {
  auto options = road_spawn_options(cmd, context);
  options.cwd = workdir;
  options.stdin_mode = process::StdinMode::Inherit;
  options.stdout_mode = process::OutputMode::File;
  options.output_file = output_file_path;
  options.append_output = true;
  process::Process child = process::spawn(std::move(options));
  const pid_t pid = child.pid();
  return {std::move(child), pid};
}

std::vector<std::string> build_devcontainer_cmd(const std::vector<std::string>& args, const CommandContext& context) {
  if (!tool_on_path(context)) return through_npx(args);
  std::vector<std::string> cmd = {"devcontainer"};
  cmd.insert(cmd.end(), args.begin(), args.end());
  return cmd;
}

void check_cli_available(const std::string& workdir, const CommandContext& context, double limit_seconds) {
  devcontainer_cli_logger().debug_ui("Checking for devcontainer CLI availability...");
  if (tool_on_path(context)) {
    devcontainer_cli_logger().debug_ui("devcontainer CLI found");
    return;
  }
  const std::vector<std::string> cmd = through_npx({"--version"});
  try {
    const auto run = detail::run_with_limit(cmd, limit_seconds, context, workdir);
    if (run.timed_out || !run.status.ok())
      throw core::RuntimeError(detail::describe_failed_run(cmd, run, limit_seconds));
  } catch (const std::exception&) {
    std::throw_with_nested(
        core::RuntimeError("devcontainer CLI is not available. Install with: npm install -g @devcontainers/cli"));
  }
  devcontainer_cli_logger().debug_ui("devcontainer CLI available via npx");
}

}  // namespace rirorer::services::devcontainer
