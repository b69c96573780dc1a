#pragma once
// The background runs a task's dev-container manager started in the
// repositories' containers, by handle id ("h_" and 8 lower-case hex digits).
// Each run is a child leading a process group of its own that writes its
// output to a log file on the host; the registry looks runs up, waits for
// them, and ends them with their whole group. It starts nothing, reads no
// log and registers nothing with the process registry: its caller does.
//
//   RunHandleRegistry registry(tools, exit_token);
//   auto run = registry.register_run(std::move(child), pgid, log_path);
//   RunWaitResult waited = registry.wait(run->handle_id, 3600);
//
// | call            | answers                                                      |
// |-----------------|--------------------------------------------------------------|
// | register_run    | the new run; core::RuntimeError when two draws in a row are  |
// |                 | taken                                                         |
// | get             | the registered run itself, or null                           |
// | list_handle_ids | a copy of the ids, in registration order                     |
// | kill            | false for an unknown id; else the group is ended             |
// |                 | (kill_process_group: nothing is sent to an ended leader), the |
// |                 | id removed, true. A failure of the kill passes on, the run    |
// |                 | stays registered                                              |
// | wait            | unknown_handle; completed (with the exit code, the id        |
// |                 | removed) at a poll that finds the run ended; timeout once the |
// |                 | wall-clock deadline has passed, after a kill                  |
// | kill_all        | empties the registry first, then ends each run in order; a   |
// |                 | failure is a debug_ui line and the next run is ended          |
//
// wait tests the deadline before every poll and sleeps the whole interval
// between polls: a time-out of 0 kills without polling, and a run that ends
// during the last sleep is answered "timeout" (its ended leader gets no
// signal). A requested stop token (the worker's exit) ends the wait at its
// next test as the deadline does.
//
// One plain mutex guards the map alone; it is never held across a poll, a
// wait, a sleep or a signal. Several threads may wait for, kill or reap one
// run: its exit status is collected once, by its Process, for all of them.
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "services/devcontainer/helpers/devcontainer_cli.hpp"
#include "services/devcontainer/run_wait_result.hpp"
#include "support/process/process.hpp"
#include "support/process/process_handle.hpp"

namespace rirorer::services::devcontainer {

// The seconds a kill waits after each signal, and between the polls of a wait.
inline constexpr double RUN_KILL_GRACE_SECONDS = 5.0;
inline constexpr double RUN_POLL_INTERVAL_SECONDS = 2.0;

// One background run. Shared: a run removed from the registry lives on with
// whoever still holds it.
class RunHandle {
 public:
  // `child` leads the process group `pgid`; it is pinned at once, so that a
  // signal never reaches a process that reused its id.
  RunHandle(std::string handle_id, process::Process child, pid_t pgid, std::string output_file, double started_at);

  const std::string handle_id;
  const pid_t pgid;
  const std::string output_file;
  const double started_at;  // wall-clock seconds since the epoch

  pid_t pid() const { return child_.pid(); }
  // The exit code once the run has ended (minus the signal that ended it),
  // else nothing; never blocks.
  std::optional<int> poll();
  // Ends the run's group (kill_process_group), then collects its status.
  void kill(double grace_seconds, const GroupKillTools& tools);

 private:
  process::Process child_;
  process::ProcessHandle leader_;
};

// 8 lower-case hex digits from 4 bytes of the strong random source.
std::string draw_handle_digits();

class RunHandleRegistry {
 public:
  using IdSource = std::function<std::string()>;

  explicit RunHandleRegistry(CommandTools tools = {}, std::stop_token stop = {},
                             IdSource draw_digits = draw_handle_digits);
  RunHandleRegistry(const RunHandleRegistry&) = delete;
  RunHandleRegistry& operator=(const RunHandleRegistry&) = delete;

  std::shared_ptr<RunHandle> register_run(process::Process child, pid_t pgid, const std::string& output_file);
  std::shared_ptr<RunHandle> get(const std::string& handle_id) const;
  std::vector<std::string> list_handle_ids() const;
  bool kill(const std::string& handle_id, double grace_seconds = RUN_KILL_GRACE_SECONDS);
  RunWaitResult wait(const std::string& handle_id, double timeout_seconds,
                     double poll_interval = RUN_POLL_INTERVAL_SECONDS);
  void kill_all(double grace_seconds = RUN_KILL_GRACE_SECONDS);

 private:
  void remove(const std::string& handle_id);

  const CommandTools tools_;
  const std::stop_token stop_;
  const IdSource draw_digits_;
  mutable std::mutex mutex_;
  std::vector<std::string> order_;  // the ids in registration order
  std::map<std::string, std::shared_ptr<RunHandle>> handles_;
};

}  // namespace rirorer::services::devcontainer
