#include "support/process/process_marker.hpp"

#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>

#include "support/core/errors.hpp"
#include "support/process/errors.hpp"
#include "support/process/proc_info.hpp"
#include "support/process/process_handle.hpp"

namespace rirorer::process {

namespace {

using std::chrono::nanoseconds;
using Clock = std::chrono::steady_clock;

std::string hex_of(const unsigned char* bytes, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits;
  for (std::size_t i = 0; i < size; ++i) {
    digits += kHex[bytes[i] >> 4];
    digits += kHex[bytes[i] & 0xF];
  }
  return digits;
}

// A holder of the marker, pinned by its pidfd from before its marker was
// read again.
struct Holder {
  pid_t pid;
  ProcessHandle handle;
};
// Every holder met, in a container that keeps them in place as it grows.
using Holders = std::deque<Holder>;

// The holder named `pid` when it is one of `holders` and still runs.
Holder* running_holder(Holders& holders, pid_t pid) {
  for (Holder& holder : holders)
    if (holder.pid == pid && holder.handle.running()) return &holder;
  return nullptr;
}

// The processes that hold the marker now: those of `holders` that still
// run, and new ones, which are added to `holders`.
std::vector<Holder*> current_holders(const ProcessMarker& marker, Holders& holders) {
  std::vector<pid_t> pids = processes_holding(marker);
  std::vector<pid_t> fresh;
  std::vector<Holder*> current;
  for (pid_t pid : pids) {
    if (Holder* known = running_holder(holders, pid)) {
      current.push_back(known);
      continue;
    }
    try {
      ProcessHandle handle = ProcessHandle::open(pid);
      // Read again through the pinned process: the id may have gone to
      // another since the listing.
      if (!holds_marker(pid, marker)) continue;
      holders.push_back(Holder{pid, std::move(handle)});
      fresh.push_back(pid);
    } catch (const NoSuchProcessError&) {
    }
  }
  for (pid_t pid : fresh) current.push_back(running_holder(holders, pid));
  std::erase(current, nullptr);
  return current;
}

// Sends `sig`; false when the holder has ended or may not be signalled.
bool send(Holder& holder, int sig) {
  try {
    return holder.handle.signal(sig);
  } catch (const AccessDeniedError&) {
    return false;
  }
}

void add_once(std::vector<pid_t>& list, pid_t pid) {
  if (std::find(list.begin(), list.end(), pid) == list.end()) list.push_back(pid);
}

void wait_for(const std::vector<Holder*>& holders, nanoseconds bound) {
  const auto deadline = Clock::now() + bound;
  for (Holder* holder : holders) {
    const auto left = deadline - Clock::now();
    if (!holder->handle.wait(std::max(nanoseconds::zero(), std::chrono::duration_cast<nanoseconds>(left)))) return;
  }
}

// SIGTERM to each holder, listed again until no new one turns up.
void terminate_holders(const ProcessMarker& marker, Holders& holders, MarkedProcessesEnd& result) {
  std::vector<Holder*> signalled;
  for (int listing = 0; listing < MARKED_LISTINGS; ++listing) {
    bool found_new = false;
    for (Holder* holder : current_holders(marker, holders)) {
      if (std::find(signalled.begin(), signalled.end(), holder) != signalled.end()) continue;
      found_new = true;
      signalled.push_back(holder);
      if (send(*holder, SIGTERM)) result.terminated.push_back(holder->pid);
    }
    if (!found_new) return;
  }
}

}  // namespace

ProcessMarker make_process_marker(std::string variable) {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      core::throw_os_error(errno, "The kernel's random source gave no bytes");
    }
    got += static_cast<std::size_t>(n);
  }
  return ProcessMarker{std::move(variable), hex_of(bytes, sizeof bytes)};
}

bool holds_marker(pid_t pid, const ProcessMarker& marker) {
  return look_for_environment_entry(pid, marker.variable, marker.value) == EnvironmentLook::Holds;
}

std::vector<pid_t> processes_holding(const ProcessMarker& marker) {
  const pid_t self = ::getpid();
  std::vector<pid_t> holders;
  for (pid_t pid : list_pids())
    if (pid != self && holds_marker(pid, marker)) holders.push_back(pid);
  std::sort(holders.begin(), holders.end());
  return holders;
}

MarkedProcessesEnd end_processes_holding(const ProcessMarker& marker, nanoseconds grace) {
  MarkedProcessesEnd result;
  Holders holders;
  if (grace > nanoseconds::zero()) {
    terminate_holders(marker, holders, result);
    std::vector<Holder*> all;
    for (Holder& holder : holders) all.push_back(&holder);
    wait_for(all, grace);
  }
  std::vector<Holder*> killed;
  for (int listing = 0; listing < MARKED_LISTINGS; ++listing) {
    const std::vector<Holder*> current = current_holders(marker, holders);
    const bool found_new = std::any_of(current.begin(), current.end(), [&](Holder* holder) {
      return std::find(killed.begin(), killed.end(), holder) == killed.end();
    });
    // What no kill ends (a process stuck in the kernel) is not waited for
    // again: it stays in `left`.
    if (!found_new) break;
    for (Holder* holder : current) {
      if (std::find(killed.begin(), killed.end(), holder) == killed.end()) killed.push_back(holder);
      if (send(*holder, SIGKILL)) add_once(result.force_killed, holder->pid);
    }
    wait_for(current, KILLED_END_WAIT);
  }
  result.left = processes_holding(marker);
  return result;
}

}  // namespace rirorer::process
