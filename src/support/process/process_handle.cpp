#include "support/process/process_handle.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

#include "support/core/errors.hpp"
#include "support/process/errors.hpp"
#include "support/process/posix.hpp"

namespace rirorer::process {

namespace {
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

bool ended_by_proc(pid_t pid) {
  auto stat = detail::read_stat(pid);
  return !stat || stat->state == 'Z' || stat->state == 'X';
}

// Where pidfds are missing: look again every few milliseconds until the
// deadline (only the fallback ever waits this way).
void pause_before_next_look(const detail::Deadline& deadline) {
  auto pause = std::chrono::steady_clock::duration(milliseconds(5));
  if (deadline) pause = std::min(pause, *deadline - std::chrono::steady_clock::now());
  if (pause > pause.zero()) std::this_thread::sleep_for(pause);
}

[[noreturn]] void throw_signal_error(int err, pid_t pid, int sig) {
  std::string what = "Cannot send signal " + std::to_string(sig) + " to process " + std::to_string(pid);
  if (err == EPERM) throw AccessDeniedError(what + ": permission denied");
  core::throw_os_error(err, what);
}

struct Target {
  pid_t pid;
  UniqueFd pidfd;
  bool ended = false;
};

bool target_ended(Target& target) {
  if (!target.ended) target.ended = target.pidfd ? detail::pidfd_ended(target.pidfd.get()) : ended_by_proc(target.pid);
  return target.ended;
}

// Waits until every target has ended or the deadline passes.
void wait_all_ended(std::vector<Target*>& targets, const detail::Deadline& deadline) {
  for (;;) {
    std::vector<pollfd> fds;
    bool fallback = false;
    for (Target* target : targets) {
      if (target_ended(*target)) continue;
      if (target->pidfd)
        fds.push_back(pollfd{target->pidfd.get(), POLLIN, 0});
      else
        fallback = true;
    }
    if (fds.empty() && !fallback) return;
    if (detail::passed(deadline)) return;
    if (fallback) {
      pause_before_next_look(deadline);
    } else if (detail::poll_until(fds.data(), fds.size(), deadline) == 0) {
      return;
    }
  }
}
}  // namespace

namespace {
// A pidfd for an existing process; empty where pidfds are not available.
UniqueFd open_existing(pid_t pid) {
  if (pid <= 0) throw core::InvalidValueError("Not a process id: " + std::to_string(pid));
  UniqueFd pidfd = detail::open_pidfd(pid);
  if (!pidfd && (errno == ESRCH || !detail::read_stat(pid)))
    throw NoSuchProcessError("No process with id " + std::to_string(pid));
  return pidfd;
}
}  // namespace

ProcessHandle ProcessHandle::open(pid_t pid) { return ProcessHandle(pid, open_existing(pid)); }

bool ProcessHandle::running() const {
  return pidfd_ ? !detail::pidfd_ended(pidfd_.get()) : !ended_by_proc(pid_);
}

bool ProcessHandle::signal(int sig) {
  int err = detail::send_signal(pid_, pidfd_.get(), sig);
  if (err == 0) return true;
  if (err == ESRCH) return false;
  throw_signal_error(err, pid_, sig);
}

bool ProcessHandle::terminate() { return signal(SIGTERM); }
bool ProcessHandle::kill() { return signal(SIGKILL); }

bool ProcessHandle::wait(std::optional<nanoseconds> timeout) const {
  auto deadline = detail::deadline_after(timeout);
  for (;;) {
    if (!running()) return true;
    if (detail::passed(deadline)) return false;
    if (pidfd_) {
      pollfd p{pidfd_.get(), POLLIN, 0};
      if (detail::poll_until(&p, 1, deadline) == 0) return !running();
    } else {
      pause_before_next_look(deadline);
    }
  }
}

namespace detail {

TreeKillResult kill_process_tree(pid_t root, int root_pidfd, bool root_alive, bool group, nanoseconds grace) {
  // List first: once the root is gone its children are handed to another
  // parent and can no longer be found below it.
  auto table = process_table();
  std::vector<pid_t> pids;
  if (root_alive) pids = descendants_in(table, root);
  if (group)
    for (const auto& line : table)
      if (line.pgid == root && line.pid != root && std::find(pids.begin(), pids.end(), line.pid) == pids.end())
        pids.push_back(line.pid);
  pids.erase(std::remove(pids.begin(), pids.end(), ::getpid()), pids.end());

  std::vector<Target> targets;
  targets.reserve(pids.size() + 1);
  if (root_alive) {
    // The root's own pidfd stays with its owner; a duplicate serves here.
    UniqueFd pidfd(root_pidfd >= 0 ? ::fcntl(root_pidfd, F_DUPFD_CLOEXEC, 0) : -1);
    targets.push_back(Target{root, std::move(pidfd)});
  }
  for (pid_t pid : pids) {
    UniqueFd pidfd = open_pidfd(pid);
    if (!pidfd && errno == ESRCH) continue;  // already gone
    targets.push_back(Target{pid, std::move(pidfd)});
  }

  auto send = [](Target& target, int sig) {
    int err = send_signal(target.pid, target.pidfd.get(), sig);
    if (err == ESRCH) target.ended = true;
    return err == 0;
  };
  auto signal_group = [&](int sig) {
    if (group) ::kill(-root, sig);
  };

  // The listed processes are signalled one by one before the group, so each
  // is still there to take its own signal; the group signal then reaches
  // members that joined after the listing.
  TreeKillResult result;
  std::vector<Target*> waiting;
  for (auto& target : targets) waiting.push_back(&target);
  if (grace > nanoseconds::zero()) {
    for (auto& target : targets)
      if (send(target, SIGTERM)) result.terminated.push_back(target.pid);
    signal_group(SIGTERM);
    wait_all_ended(waiting, deadline_after(grace));
  }
  for (auto& target : targets)
    if (!target_ended(target) && send(target, SIGKILL)) result.force_killed.push_back(target.pid);
  signal_group(SIGKILL);
  // A killed process ends soon after the signal, not with it: the caller
  // (the clean-up before the program exits) relies on the tree being gone.
  if (!result.force_killed.empty()) wait_all_ended(waiting, deadline_after(KILLED_END_WAIT));
  return result;
}

}  // namespace detail

TreeKillResult ProcessHandle::kill_tree(nanoseconds grace, bool leads_group) {
  return detail::kill_process_tree(pid_, pidfd_.get(), running(), leads_group && pid_ != ::getpgrp(), grace);
}

TreeKillResult kill_tree(pid_t pid, nanoseconds grace) {
  if (pid == ::getpid()) throw core::InvalidValueError("Refusing to kill this program's own process tree");
  UniqueFd pidfd = open_existing(pid);
  auto stat = detail::read_stat(pid);
  bool group = stat && stat->pgid == pid && pid != ::getpgrp();
  return detail::kill_process_tree(pid, pidfd.get(), true, group, grace);
}

}  // namespace rirorer::process
