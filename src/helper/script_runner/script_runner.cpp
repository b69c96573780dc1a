#include "helper/script_runner/script_runner.hpp"

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "support/core/errors.hpp"
#include "support/logging/logging.hpp"
#include "support/process/proc_info.hpp"
#include "support/process/process_handle.hpp"
#include "support/process/unique_fd.hpp"
#include "utils/sanitizer_utils.hpp"
#include "utils/worker_credentials.hpp"

namespace rirorer::helper::script_runner {
namespace {

// The runner's lines go through the root logger, like every line of the
// processes it runs for the registry.
logging::Logger& log() { return logging::root_logger(); }

constexpr auto kTreeKillGrace = std::chrono::seconds(3);
// How long a child whose output has ended may take to exit before the run
// leaves it held: it has closed its output on its way out, or was killed.
constexpr auto kReapWait = std::chrono::seconds(2);

}  // namespace

ScriptRunner::ScriptRunner(std::string command, std::optional<std::string> work_dir,
                           std::optional<std::string> log_file_path, core::Sleeper& sleeper)
    : command_(std::move(command)),
      work_dir_(std::move(work_dir)),
      log_file_path_(std::move(log_file_path)),
      sleeper_(sleeper) {}

ScriptRunner::ScriptRunner(std::vector<std::string> argv, std::string command, std::optional<std::string> work_dir,
                           std::optional<std::string> log_file_path, core::Sleeper& sleeper)
    : command_(std::move(command)),
      argv_(std::move(argv)),
      work_dir_(std::move(work_dir)),
      log_file_path_(std::move(log_file_path)),
      sleeper_(sleeper) {
  if (argv_.empty()) throw core::InvalidValueError("A script runner needs a program to run");
}

ScriptRunner::~ScriptRunner() = default;

std::vector<std::string> ScriptRunner::child_argv() const {
  if (!argv_.empty()) return argv_;
  return {"bash", "-c", command_};
}

std::shared_ptr<process::Process> ScriptRunner::child() const {
  std::lock_guard lock(child_mutex_);
  return child_;
}

std::optional<pid_t> ScriptRunner::get_pid() const {
  std::lock_guard lock(child_mutex_);
  return pid_;
}

std::optional<process::ExitStatus> ScriptRunner::exit_status(std::optional<std::chrono::nanoseconds> timeout) {
  std::shared_ptr<process::Process> current;
  {
    std::lock_guard lock(child_mutex_);
    if (!child_) return exit_status_;
    current = child_;
  }
  return current->wait(timeout);
}

void ScriptRunner::release_child_(std::shared_ptr<process::Process> started) {
  const std::optional<process::ExitStatus> status = started->wait(kReapWait);
  if (!status) return;
  std::lock_guard lock(child_mutex_);
  exit_status_ = status;
  if (child_ == started) child_.reset();
}

void ScriptRunner::run() {
  const std::string shown = utils::sanitize_command_for_logging(command_);
  log().debug("Running command {}", shown);

  // Opened (and emptied) before the start, so that each run's file holds
  // that run's output alone, and held open until the run is over.
  process::UniqueFd log_file;
  const bool recorded = log_file_path_ && !log_file_path_->empty();
  if (recorded) {
    int fd = ::open(log_file_path_->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) core::throw_os_error(errno, "Cannot open log file '" + *log_file_path_ + "'");
    log_file.reset(fd);
  }

  process::SpawnOptions options;
  options.argv = child_argv();
  options.cwd = work_dir_;
  options.env = child_env_;
  options.stdout_mode = process::OutputMode::Stream;
  options.stderr_mode = process::OutputMode::Merge;
  if (recorded) {
    options.output_file = *log_file_path_;
    options.append_output = true;
  }
  options.group = process::GroupMode::NewSession;

  std::shared_ptr<process::Process> started;
  try {
    // What it runs is the customer's (a start script, the test runner on
    // the customer's application): none of the worker's credentials go with
    // it; the test runner's token is on its command line.
    started = std::make_shared<process::Process>(
        process::spawn(utils::without_worker_credentials(std::move(options))));
  } catch (...) {
    start_failed_.store(true);
    throw;
  }
  {
    std::lock_guard lock(child_mutex_);
    child_ = started;
    exit_status_.reset();
    pid_ = started->pid();
  }
  const pid_t pid = started->pid();
  log().debug("Started process with PID: {}", pid);
  is_alive_.store(true);
  log().debug("Script started with PID: {}", pid);
  const auto end_if_stopped = [&] {
    if (!stopped_.load()) return false;
    log().debug("Stopping script {}", shown);
    kill_();
    log().debug("Script {} stopped", shown);
    return true;
  };
  // A stop that came while the child was being started found nothing to
  // kill (stop() kills only once is_alive_ is set, just above): it is acted
  // on here, at once, not a whole time-out later at the loop's first
  // wake-up, which would hold the registry's clean-up that long.
  if (!end_if_stopped()) {
    // The loop ends when the output ends, not when the child exits: a
    // descendant that keeps the output open keeps the script running. The
    // stop flag is looked at on each time-out wake-up.
    for (;;) {
      if (started->wait_output_end(timeout_)) break;
      log().debug("Script {} running...", shown);
      if (end_if_stopped()) break;
    }
  }
  log().debug("Script {} finished", shown);
  is_alive_.store(false);
  release_child_(std::move(started));
}

void ScriptRunner::stop() {
  log().debug("Setting stop flag for script {}. Script will be stopped after current iteration.",
              utils::sanitize_command_for_logging(command_));
  stopped_.store(true);
  if (is_alive_.load() && child()) kill_();
}

void ScriptRunner::wait_finish() {
  auto steps = (timeout_ + std::chrono::milliseconds(999)) / std::chrono::seconds(1);
  for (decltype(steps) i = 0; i < steps; ++i) {
    if (!is_alive_.load()) return;
    sleeper_.sleep(core::Seconds(1));
  }
}

void ScriptRunner::kill_() {
  auto current = child();
  if (!current) return;
  const pid_t pid = current->pid();

  // Listed before any signal, while the descendants still hang below the child.
  std::vector<process::ProcessHandle> descendants;
  for (pid_t descendant : process::list_descendants(pid)) {
    try {
      descendants.push_back(process::ProcessHandle::open(descendant));
    } catch (const process::NoSuchProcessError&) {
      // Ended since the listing.
    }
  }

  bool child_signalled = false;
  try {
    child_signalled = current->signal(SIGKILL);
    if (!child_signalled)
      log().debug("Process already terminated or inaccessible: process no longer exists (pid={})", pid);
  } catch (const process::AccessDeniedError& e) {
    log().debug("Process already terminated or inaccessible: {}", e.what());
  }

  if (child_signalled) {
    for (auto& descendant : descendants) {
      try {
        if (descendant.kill()) log().debug("Killed child process {}", descendant.pid());
      } catch (const process::AccessDeniedError&) {
        // Not ours to end; the others still are.
      } catch (const process::NoSuchProcessError&) {
      }
    }
  }

  // The child leads its own group: whatever it started and left behind
  // (handed to another parent, so missing from the listing) ends too.
  try {
    current->signal_group(SIGKILL);
  } catch (const core::Error& e) {
    log().debug("Process group {} could not be signalled: {}", pid, e.what());
  }
}

void ScriptRunner::kill_process_tree_(pid_t pid) {
  try {
    auto parent = process::ProcessHandle::open(pid);
    std::vector<process::ProcessHandle> children;
    for (pid_t descendant : process::list_descendants(pid)) {
      log().debug("Killing child process {}", descendant);
      try {
        auto handle = process::ProcessHandle::open(descendant);
        if (handle.terminate()) children.push_back(std::move(handle));
      } catch (const process::NoSuchProcessError&) {
      }
    }
    auto deadline = std::chrono::steady_clock::now() + kTreeKillGrace;
    for (auto& handle : children) {
      auto left = std::max(std::chrono::steady_clock::duration::zero(), deadline - std::chrono::steady_clock::now());
      handle.wait(std::chrono::duration_cast<std::chrono::nanoseconds>(left));
    }
    for (auto& handle : children) {
      if (!handle.running()) continue;
      log().warning("Force killing child process {}", handle.pid());
      handle.kill();
    }
    parent.terminate();
    if (!parent.wait(kTreeKillGrace)) {
      log().warning("Force killing parent process {}", pid);
      parent.kill();
    }
  } catch (const process::NoSuchProcessError&) {
    log().debug("Process {} no longer exists", pid);
  } catch (const std::exception& e) {
    log().error("Error killing process tree for {}: {}", pid, e.what());
  }
}

}  // namespace rirorer::helper::script_runner
