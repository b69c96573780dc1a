#pragma once
// The processes of a worker run as child of a test: its descendants, pinned
// so that a later look never mistakes a new process that reused an id for
// one of them, and the members of a session, for the checks that a run that
// ended left nothing running.
//
//   const auto before = descendants_of(worker.pid());
//   ::kill(worker.pid(), SIGTERM);
//   worker.wait(60s);
//   EXPECT_EQ(still_running(before), std::vector<pid_t>{});
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/process/proc_info.hpp"
#include "support/process/process_handle.hpp"

namespace rirorer::cli::testing_support {

// Polls `ready` until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The processes of session `sid` that have not ended (zombies waiting for
// their new parent count as ended).
inline std::vector<pid_t> live_members_of_session(pid_t sid) {
  std::vector<pid_t> members;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto info = process::process_info(std::stoi(name));
    if (info && info->sid == sid && info->state != 'Z') members.push_back(info->pid);
  }
  return members;
}

// The worker's descendants, each pinned by its handle, so that a later
// look never mistakes a new process that reused an id for one of them.
inline std::vector<process::ProcessHandle> descendants_of(pid_t ancestor) {
  std::vector<process::ProcessHandle> handles;
  for (pid_t pid : process::list_descendants(ancestor)) {
    try {
      handles.push_back(process::ProcessHandle::open(pid));
    } catch (const std::exception&) {
      // ended while listed
    }
  }
  return handles;
}

inline bool has_descendant_named(pid_t ancestor, const std::string& name) {
  for (pid_t pid : process::list_descendants(ancestor)) {
    const auto info = process::process_info(pid);
    if (info && info->name == name && info->state != 'Z') return true;
  }
  return false;
}

// Whether a descendant of `ancestor` that has not ended has an argument
// holding `text`.
inline bool has_descendant_running(pid_t ancestor, const std::string& text) {
  for (pid_t pid : process::list_descendants(ancestor)) {
    const auto info = process::process_info(pid);
    if (!info || info->state == 'Z') continue;
    for (const std::string& arg : info->cmdline)
      if (arg.find(text) != std::string::npos) return true;
  }
  return false;
}

// Waits until a descendant of `worker` runs a command holding `text`, or
// `worker` ended before that (an ended child stays a zombie until it is
// waited for); whether the descendant was seen running. The look that saw
// it decides: a second look can miss a process in the midst of its exec,
// whose arguments read empty for that moment.
inline bool wait_for_descendant_running(pid_t worker, const std::string& text,
                                        std::chrono::milliseconds limit = std::chrono::seconds(600)) {
  bool running = false;
  eventually(
      [&] {
        running = has_descendant_running(worker, text);
        if (running) return true;
        const auto info = process::process_info(worker);
        return !info || info->state == 'Z';
      },
      limit);
  return running;
}

inline std::vector<pid_t> still_running(const std::vector<process::ProcessHandle>& handles) {
  std::vector<pid_t> running;
  for (const auto& handle : handles)
    if (handle.running()) running.push_back(handle.pid());
  return running;
}

}  // namespace rirorer::cli::testing_support
