#pragma once
// Learns of the children the process layer starts, as the process registry
// does, while it is installed: a test waits for a child's start and then
// signals its group as the registry's clean-up would; or hands the news on
// to a registry of the test's own, whose clean-up then ends those children.
//
//   testing::RecordingChildObserver observer;   // installed until it goes away
//   std::thread work([&] { run_something(); });
//   ::kill(-observer.await_first(), SIGTERM);
//   work.join();
#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "support/process/process.hpp"

namespace rirorer::testing {

class RecordingChildObserver final : public process::ChildObserver {
 public:
  // Where the news goes on to as well, as the program hands it to its
  // process registry (registry.child_started, registry.child_reaped).
  struct Forward {
    std::function<void(pid_t pid, bool leads_group)> started;
    std::function<void(pid_t pid)> reaped;
  };

  RecordingChildObserver() : RecordingChildObserver(Forward{}) {}
  explicit RecordingChildObserver(Forward forward);
  ~RecordingChildObserver() override;
  RecordingChildObserver(const RecordingChildObserver&) = delete;
  RecordingChildObserver& operator=(const RecordingChildObserver&) = delete;

  void child_started(pid_t pid, bool leads_group) override;
  void child_reaped(pid_t pid) override;
  // The first child started leading a group of its own, waiting up to 10
  // seconds for it; 0 when none came.
  pid_t await_first();
  // Every child started leading a group of its own, in order.
  std::vector<pid_t> started();

 private:
  Forward forward_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<pid_t> started_;
};

}  // namespace rirorer::testing
