#pragma once
// The time, events and signals of the dev-container road's commands for a
// test: a FakeClock, a RecordingSleeper that advances it, recorded group
// signals, and a ManualEvent for every limited wait, kept in the order the
// code under test asks for them (a streamed run: its wall-clock limit's,
// then its watchdog's). Nothing waits in real time unless the test says so.
//
//   FakeCommandTools fake;
//   CommandContext context{.environment = env, .tools = fake.tools()};
//   auto run = std::async(std::launch::async, [&] { return stream_cmd(..., context); });
//   fake.event(0).await_waiting(1);
//   fake.event(0).tick_last();          // the wall-clock limit fires
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "services/devcontainer/helpers/devcontainer_cli.hpp"
#include "testing/fakes/services/devcontainer/helpers/recording_group_signals.hpp"
#include "testing/fakes/support/core/fake_clock.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/helper/manual_watchdog_event.hpp"

namespace rirorer::testing {

class FakeCommandTools {
 public:
  FakeCommandTools() = default;
  FakeCommandTools(const FakeCommandTools&) = delete;
  FakeCommandTools& operator=(const FakeCommandTools&) = delete;

  // Tools over this object, which must outlive their use.
  services::devcontainer::CommandTools tools();

  // The `n`-th event asked for (from 0), once it has been asked for (at
  // most ten seconds of real waiting, then a test failure).
  ManualEvent& event(std::size_t n);
  std::size_t events_made() const;

  FakeClock clock;
  RecordingSleeper sleeper{&clock};
  RecordingGroupSignals signals;

 private:
  mutable std::mutex mutex_;
  std::condition_variable made_;
  std::vector<std::shared_ptr<ManualEvent>> events_;
};

}  // namespace rirorer::testing
