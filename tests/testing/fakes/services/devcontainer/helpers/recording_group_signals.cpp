/*
 * Records group signals and decides per signal number whether the real send takes place. The test
 * sets fates and awaited signals in a shared State, and the sender looks them up at each call, so
 * a change made after sender() still counts. Signals that are not delivered are recorded too.
 */
#include "testing/fakes/services/devcontainer/helpers/recording_group_signals.hpp"

#include <cerrno>
#include <chrono>
#include <optional>

#include "support/process/process_handle.hpp"

namespace rirorer::testing {

struct RecordingGroupSignals::State {
  mutable std::mutex mutex;
  std::map<int, SignalFate> fates;
  std::set<int> awaited;
  std::vector<int> sent;
  std::vector<pid_t> groups;
};

RecordingGroupSignals::RecordingGroupSignals() : state_(std::make_shared<State>()) {}

void RecordingGroupSignals::on(int sig, SignalFate fate) {
  std::lock_guard lock(state_->mutex);
  state_->fates[sig] = fate;
}

void RecordingGroupSignals::awaits_end_after(int sig) {
  std::lock_guard lock(state_->mutex);
  state_->awaited.insert(sig);
}

services::devcontainer::GroupSignalSender RecordingGroupSignals::sender() {
  // Captures the shared State rather than this object, so the record lives as long as the sender
  // does.
  return [state = state_](pid_t pgid, int sig) -> int {
    SignalFate fate = SignalFate::Delivered;
    bool awaited = false;
    {
      // The lock covers only the record and the lookup; holding it through the wait below would
      // block sent() and count() for that time.
      std::lock_guard lock(state->mutex);
      state->sent.push_back(sig);
      state->groups.push_back(pgid);
      if (auto found = state->fates.find(sig); found != state->fates.end()) fate = found->second;
      awaited = state->awaited.contains(sig);
    }
    switch (fate) {
      case SignalFate::Refused: return EPERM;
      case SignalFate::Pretended: return 0;
      case SignalFate::GroupGone: return ESRCH;
      case SignalFate::Delivered: break;
    }
    // Opened before the signal: the leader cannot have been reaped yet.
    std::optional<process::ProcessHandle> leader;
    if (awaited) {
      // A leader that cannot be opened is simply not waited for; the signal is still sent.
      try {
        // A process group's id is the process id of its leader, so pgid serves for both.
        leader.emplace(process::ProcessHandle::open(pgid));
      } catch (const std::exception&) {
      }
    }
    const int err = services::devcontainer::send_group_signal(pgid, sig);
    if (err == 0 && leader) leader->wait(std::chrono::seconds(10));
    return err;
  };
}

std::vector<int> RecordingGroupSignals::sent() const {
  std::lock_guard lock(state_->mutex);
  return state_->sent;
}

std::vector<pid_t> RecordingGroupSignals::groups() const {
  std::lock_guard lock(state_->mutex);
  return state_->groups;
}

std::size_t RecordingGroupSignals::count() const {
  std::lock_guard lock(state_->mutex);
  return state_->sent.size();
}

}  // namespace rirorer::testing
