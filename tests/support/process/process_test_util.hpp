#pragma once
// Helpers shared by the process-layer tests.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "support/process/errors.hpp"
#include "support/process/process_handle.hpp"

namespace rirorer::process::test {

using namespace std::chrono_literals;

// Upper bounds for "at once": far below the 30 s the sleeping children would
// run and the 20 s grace of a tree kill, with room for a heavily loaded
// machine. Waits return as soon as their condition holds, so these cost
// nothing when things go right.
constexpr double kQuickly = 10.0;  // seconds
constexpr std::chrono::milliseconds kPatience = 5000ms;

// True when the process `pid` ends within `limit` (or is already gone).
inline bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  try {
    return ProcessHandle::open(pid).wait(limit);
  } catch (const NoSuchProcessError&) {
    return true;
  }
}

// The first line of `text` as a process id.
inline pid_t first_pid(const std::string& text) { return static_cast<pid_t>(std::stol(text.substr(0, text.find('\n')))); }

// Looks again every millisecond until `condition` holds, at most `limit`:
// only for what a freshly started child does in its first moments (which a
// loaded machine may stretch to seconds).
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = kPatience) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace rirorer::process::test
