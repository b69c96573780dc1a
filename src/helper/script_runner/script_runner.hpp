#pragma once
// Runs one command line as a child process, copies everything the child
// prints (standard output and error as one stream) into a log file, blocks
// the calling thread until the child's output ends, and can be stopped from
// another thread by killing the child together with all its descendants.
//
//   auto runner = ScriptRunnerFactory("/w/application_logs/application.log")
//                     .create_script_runner("/w/app/run.sh", "/w/app");
//   std::thread worker([&] { runner->run(); });
//   ...
//   runner->stop();                      // from any thread: kills the tree at once
//   worker.join();
//
// The command line reaches bash whole, as the one argument of "bash -c"; an
// argument vector given instead runs without a shell. The log file receives
// the child's bytes unchanged; the runner's own lines show the command only
// sanitized. A runner serves one run at a time (clear_stop() before the
// next). The child runs in a session of its own (no Ctrl-C from the
// terminal); the worker's clean-up stops it.
//
// Threads: run() on one thread; stop(), wait_finish(), get_pid() and the
// readers from any other thread while it runs.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/core/clock.hpp"
#include "support/process/process.hpp"

namespace rirorer::helper::script_runner {

class ScriptRunner {
 public:
  // The child runs "bash -c <command>" in `work_dir` (this program's working
  // folder when unset); its output goes to `log_file_path` (not recorded
  // when unset or empty). Nothing is checked or started here. `sleeper`
  // paces wait_finish and must outlive the runner.
  explicit ScriptRunner(std::string command, std::optional<std::string> work_dir = std::nullopt,
                        std::optional<std::string> log_file_path = std::nullopt,
                        core::Sleeper& sleeper = core::real_sleeper());
  // The child runs `argv` directly, without a shell; `command` is the text
  // that log lines and the process registry show for it.
  ScriptRunner(std::vector<std::string> argv, std::string command, std::optional<std::string> work_dir = std::nullopt,
               std::optional<std::string> log_file_path = std::nullopt, core::Sleeper& sleeper = core::real_sleeper());
  // A child still running is killed with its tree.
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Empties (or creates) the log file, starts the child and waits until its
  // output ends; every `timeout()` it logs that the script still runs and,
  // once stop() was called, kills the tree and returns. A stop that came
  // before the child was started (while the run's thread was on its way)
  // kills it as soon as it is there. The exit status is
  // not judged here. A log file that cannot be opened (nothing started) or a
  // child that cannot start (start_failed()) raises as the process layer does.
  void run();
  // Sets the stop flag and, while the child runs, kills it and its
  // descendants at once, on the calling thread.
  void stop();
  // A variable set in the child's environment on top of what it inherits,
  // from the next run() on. Called before any run, while no other thread
  // uses the runner.
  void set_child_variable(std::string name, std::string value) {
    child_env_.insert_or_assign(std::move(name), std::move(value));
  }
  // Clears the stop flag for a new run(), on the thread that starts it, so
  // a stop ends only the run it was meant for.
  void clear_stop() noexcept { stopped_.store(false); }
  // Waits while the run goes on, in one-second steps, at most as many steps
  // as timeout() has (begun) seconds. Kills nothing.
  void wait_finish();
  // The child's process id once it has been started (also after the run
  // has released it).
  std::optional<pid_t> get_pid() const;
  const std::optional<std::string>& get_log_file_path() const noexcept { return log_file_path_; }

  // The child's exit status once it has ended, waiting for it at most
  // `timeout` (without one, for as long as it takes). Nothing before the
  // start or while it still runs. Kept when the run releases the child.
  std::optional<process::ExitStatus> exit_status(std::optional<std::chrono::nanoseconds> timeout);

  const std::string& command() const noexcept { return command_; }
  const std::optional<std::string>& work_dir() const noexcept { return work_dir_; }
  // What the child runs: {"bash", "-c", command} or the argument vector given.
  std::vector<std::string> child_argv() const;
  bool is_alive() const noexcept { return is_alive_.load(); }
  bool stopped() const noexcept { return stopped_.load(); }
  // run() got as far as starting the child and the start failed.
  bool start_failed() const noexcept { return start_failed_.load(); }

  // Length of each wait of run()'s loop; 10 seconds.
  std::chrono::milliseconds timeout() const noexcept { return timeout_; }
  // For callers that must look at the stop flag more often (and tests).
  void set_timeout(std::chrono::milliseconds timeout) noexcept { timeout_ = timeout; }

 private:
  // Gives tests the graceful tree kill, which no caller uses.
  friend struct ScriptRunnerInternals;

  std::shared_ptr<process::Process> child() const;
  // Once the run is over: the child reaped within a short wait, its status
  // kept and the child released (its pidfd, the wake-up of its reader, its
  // copy of the log file), so that a runner kept after its run (by an
  // application's manager, by the registry) holds no descriptor. A child
  // still running then stays held, for a stop to end it.
  void release_child_(std::shared_ptr<process::Process> started);
  // SIGKILL to the child and to the descendants listed just before; then to
  // its process group, which also reaches descendants handed to another parent.
  void kill_();
  // A graceful end of the tree below `pid`: SIGTERM, 3 seconds, SIGKILL,
  // then the same for `pid` itself. Reports through log lines only.
  void kill_process_tree_(pid_t pid);

  const std::string command_;
  const std::vector<std::string> argv_;  // empty: bash -c command_
  const std::optional<std::string> work_dir_;
  const std::optional<std::string> log_file_path_;
  std::map<std::string, std::string> child_env_;
  core::Sleeper& sleeper_;
  std::chrono::milliseconds timeout_{std::chrono::seconds(10)};

  mutable std::mutex child_mutex_;
  std::shared_ptr<process::Process> child_;
  std::optional<process::ExitStatus> exit_status_;  // of a released child
  std::optional<pid_t> pid_;                         // of the latest child
  std::atomic<bool> stopped_{false};
  std::atomic<bool> is_alive_{false};
  std::atomic<bool> start_failed_{false};
};

}  // namespace rirorer::helper::script_runner
