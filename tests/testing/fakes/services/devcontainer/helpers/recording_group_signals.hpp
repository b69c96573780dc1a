#pragma once
// The group signal sender of kill_process_group for tests: records every
// signal and, per signal, delivers it, refuses it, pretends to deliver it
// or finds the group gone. After a delivered signal the test expects to end
// the leader, it waits (in real time, for that event) until the leader has
// ended, so that the kill's next look at the leader finds it gone however
// fast a fake clock runs.
//
//   RecordingGroupSignals signals;
//   signals.on(SIGTERM, SignalFate::Refused);
//   signals.awaits_end_after(SIGKILL);
//   kill_process_group(pid, leader, 5.0, {.send_signal = signals.sender(), ...});
//   EXPECT_EQ(signals.sent(), (std::vector<int>{SIGTERM, SIGKILL}));
#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "services/devcontainer/helpers/process_group.hpp"

namespace rirorer::testing {

enum class SignalFate {
  Delivered,  // sent to the group (the default)
  Refused,    // not sent; EPERM
  Pretended,  // not sent; reported as sent
  GroupGone,  // not sent; ESRCH
};

class RecordingGroupSignals {
 public:
  RecordingGroupSignals();
  void on(int sig, SignalFate fate);
  void awaits_end_after(int sig);
  // A sender over this record; it may outlive nothing but this object.
  services::devcontainer::GroupSignalSender sender();
  std::vector<int> sent() const;          // every signal asked for, in order
  std::vector<pid_t> groups() const;      // the group of each
  std::size_t count() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace rirorer::testing
