/*
 * Keeps started child processes under drawn ids, and polls, ends and forgets them. Registration,
 * removal and kill_all change the map and the order list together under one lock, so both name the
 * same ids. wait and kill take a shared pointer out through get, work on the run with the lock
 * released, and lock again to remove the id. Two threads can thus reach the removal of one run,
 * and the second finds nothing to do.
 */
#include "services/devcontainer/run_handle_registry.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "support/core/errors.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/hash_generator.hpp"

namespace rirorer::services::devcontainer {
namespace {

constexpr logging::FileLogger<"rirorer.services.devcontainer.run_handle_registry"> run_handle_registry_logger{};

// Draws of a new id before giving up.
constexpr int kIdDraws = 2;
// Bytes of an id's random part: 8 hex digits.
constexpr int kIdRandomBytes = 4;

double epoch_seconds(std::chrono::system_clock::time_point when) {
  return std::chrono::duration<double>(when.time_since_epoch()).count();
}

}  // namespace

// Members are initialised in the order the class declares them: child_ must stay declared before
// leader_, which is opened from its pid.
RunHandle::RunHandle(std::string handle_id, process::Process child, pid_t pgid, std::string output_file,
                     double started_at)
    : handle_id(std::move(handle_id)),
      pgid(pgid),
      output_file(std::move(output_file)),
      started_at(started_at),
      child_(std::move(child)),
      leader_(process::ProcessHandle::open(child_.pid())) {}

std::optional<int> RunHandle::poll() {
  const auto status = child_.wait(std::chrono::nanoseconds(0));
  if (!status) return std::nullopt;
  // A run ended by signal 9 gives -9 and one that exited with 3 gives 3; a status with neither
  // counts as 1.
  if (status->signal) return -*status->signal;
  return status->code.value_or(1);
}

void RunHandle::kill(double grace_seconds, const GroupKillTools& tools) {
  kill_process_group(pgid, leader_, grace_seconds, tools);
  child_.wait(std::chrono::nanoseconds(0));
}

std::string draw_handle_digits() { return utils::generate_random_hex(kIdRandomBytes); }

RunHandleRegistry::RunHandleRegistry(CommandTools tools, std::stop_token stop, IdSource draw_digits)
    : tools_(std::move(tools)), stop_(std::move(stop)), draw_digits_(std::move(draw_digits)) {}

std::shared_ptr<RunHandle> RunHandleRegistry::register_run(process::Process child, pid_t pgid,
                                                           const std::string& output_file) {
  // Held from the draw to the insertion, so no other thread can take the candidate in between. The
  // id source must therefore not call back into the registry.
  std::lock_guard lock(mutex_);
  std::string handle_id;
  for (int draw = 0; draw < kIdDraws && handle_id.empty(); ++draw) {
    std::string candidate = "h_" + draw_digits_();
    if (!handles_.contains(candidate)) handle_id = std::move(candidate);
  }
  if (handle_id.empty()) throw core::RuntimeError("Could not allocate a unique handle_id");
  auto handle = std::make_shared<RunHandle>(handle_id, std::move(child), pgid, output_file,
                                            epoch_seconds(tools_.clock->now()));
  handles_.emplace(handle_id, handle);
  order_.push_back(handle_id);
  run_handle_registry_logger().debug_ui("RunHandleRegistry: registered {} (pid={}, pgid={}, log={})", handle_id,
                                        handle->pid(), pgid, output_file);
  return handle;
}

std::shared_ptr<RunHandle> RunHandleRegistry::get(const std::string& handle_id) const {
  std::lock_guard lock(mutex_);
  const auto found = handles_.find(handle_id);
  return found == handles_.end() ? nullptr : found->second;
}

std::vector<std::string> RunHandleRegistry::list_handle_ids() const {
  std::lock_guard lock(mutex_);
  return order_;
}

void RunHandleRegistry::remove(const std::string& handle_id) {
  std::lock_guard lock(mutex_);
  if (handles_.erase(handle_id) == 0) return;
  // An id erased from the map is in order_ as well, so find does not answer end(), which erase
  // must not be given.
  order_.erase(std::find(order_.begin(), order_.end(), handle_id));
}

bool RunHandleRegistry::kill(const std::string& handle_id, double grace_seconds) {
  // This pointer keeps the run alive past the removal, even when handle_id refers to the run's own
  // field.
  const auto handle = get(handle_id);
  if (!handle) return false;
  handle->kill(grace_seconds, tools_.kill_tools());
  remove(handle_id);
  return true;
}

RunWaitResult RunHandleRegistry::wait(const std::string& handle_id, double timeout_seconds, double poll_interval) {
  // Tested before the lookup, so a missing sleeper throws for an unknown id too.
  if (!tools_.poll_sleeper) throw core::InvalidValueError("A background run's wait needs the sleeper of its polls");
  const auto handle = get(handle_id);
  if (!handle) return {.status = RunStatus::UNKNOWN_HANDLE, .handle_id = handle_id};
  const auto deadline = tools_.clock->now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                  core::Seconds(timeout_seconds));
  // With a time-out of 5 and an interval of 2 the polls come at about 0, 2 and 4 seconds; the
  // wake-up at 6 is past the deadline and leads to the kill.
  while (tools_.clock->now() < deadline && !stop_.stop_requested()) {
    if (const auto exit_code = handle->poll()) {
      remove(handle_id);
      return {.status = RunStatus::COMPLETED,
              .handle_id = handle_id,
              .output_file = handle->output_file,
              .exit_code = *exit_code};
    }
    tools_.poll_sleeper->sleep(core::Seconds(poll_interval));
  }
  // The answer is ignored: if another thread removed the run meanwhile, the result is still a
  // time-out.
  kill(handle_id);
  return {.status = RunStatus::TIMEOUT, .handle_id = handle_id, .output_file = handle->output_file};
}

void RunHandleRegistry::kill_all(double grace_seconds) {
  std::vector<std::shared_ptr<RunHandle>> runs;
  {
    std::lock_guard lock(mutex_);
    // Copied out under the lock, since the kills below may each last their grace period and must
    // not block other callers.
    for (const auto& id : order_) runs.push_back(handles_.at(id));
    handles_.clear();
    order_.clear();
  }
  for (const auto& run : runs) {
    try {
      run->kill(grace_seconds, tools_.kill_tools());
    } catch (const std::exception& error) {
      run_handle_registry_logger().debug_ui("RunHandleRegistry: kill_all error for {}: {}", run->handle_id,
                                            error.what());
    }
  }
}

}  // namespace rirorer::services::devcontainer
