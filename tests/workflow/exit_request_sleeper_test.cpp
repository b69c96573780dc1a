// Pauses that a stop signal of the worker ends, leaving through ExitRequest.
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "workflow/exit_request_sleeper.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "workflow/process_registry.hpp"

namespace rirorer::workflow {
namespace {

TEST(ExitRequestSleeper, PassesTheTimeThroughTheInnerSleeperWhileNoExitIsRequested) {
  ProcessRegistry registry;
  auto inner = std::make_shared<rirorer::testing::RecordingSleeper>();
  ExitRequestSleeper sleeper(registry, inner);
  sleeper.sleep(core::Seconds(30));
  sleeper.sleep(core::Seconds(2));
  EXPECT_EQ(inner->pauses(), (std::vector<double>{30, 2}));
}

TEST(ExitRequestSleeper, AnExitRequestedBeforeThePauseLeavesWithoutIt) {
  ProcessRegistry registry;
  registry.handle_signal(SIGINT);
  auto inner = std::make_shared<rirorer::testing::RecordingSleeper>();
  ExitRequestSleeper sleeper(registry, inner);
  try {
    sleeper.sleep(core::Seconds(30));
    FAIL() << "the pause went on";
  } catch (const ExitRequest& request) {
    EXPECT_EQ(request.signal, SIGINT);
  }
  EXPECT_TRUE(inner->pauses().empty());
}

TEST(ExitRequestSleeper, ARealPauseEndsWhenTheSignalsCleanupIsOver) {
  ProcessRegistry registry;
  ExitRequestSleeper sleeper(registry);
  std::optional<int> left_with;
  std::thread paused([&] {
    try {
      sleeper.sleep(core::Seconds(3600));
    } catch (const ExitRequest& request) {
      left_with = request.signal;
    }
  });
  registry.handle_signal(SIGTERM);
  paused.join();
  EXPECT_EQ(left_with, SIGTERM);
}


// A signal's clean-up held at its port step until a thread begins to wait
// for the exit token: the code under test meets the request while that
// clean-up still runs, whatever the timing. The registry's own wait ends
// the hold; code that does not wait finds it still held.
class HeldCleanup {
 public:
  HeldCleanup() {
    registry_.register_port(49152);
    signal_thread_ = std::thread([this] { registry_.handle_signal(SIGTERM); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  ~HeldCleanup() {
    release();
    signal_thread_.join();
  }
  HeldCleanup(const HeldCleanup&) = delete;
  HeldCleanup& operator=(const HeldCleanup&) = delete;

  ProcessRegistry& registry() { return registry_; }
  // The held step has returned: the clean-up goes on to its end and only
  // then requests the exit token.
  bool ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }

 private:
  void hold() {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    ended_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  bool ended_ = false;
  ProcessRegistry registry_{ProcessRegistry::Options{
      .kill_ports = [this](const std::vector<int>&) { hold(); },
      .on_exit_wait = [this] { release(); },
  }};
  std::thread signal_thread_;
};

struct LeaveDuringCleanupCase {
  std::string name;
  std::function<void(ProcessRegistry&)> call;
};
void PrintTo(const LeaveDuringCleanupCase& c, std::ostream* os) { *os << c.name; }

class LeaveDuringCleanupTest : public ::testing::TestWithParam<LeaveDuringCleanupCase> {};

// Whatever asks while the signal's clean-up still ends children leaves
// through the exit request only once that clean-up is over, never going on
// meanwhile (the next node would run beside it).
TEST_P(LeaveDuringCleanupTest, LeavesThroughTheExitRequestOnlyOnceTheCleanupIsOver) {
  HeldCleanup cleanup;
  try {
    GetParam().call(cleanup.registry());
    ADD_FAILURE() << "went on while the signal's clean-up still ran";
  } catch (const ExitRequest& request) {
    EXPECT_EQ(request.signal, SIGTERM);
    EXPECT_TRUE(cleanup.ended()) << "left before the signal's clean-up was over";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeaveDuringCleanupTest,
    ::testing::Values(
        LeaveDuringCleanupCase{"the_steps_helper", [](ProcessRegistry& registry) { leave_if_exit_requested(registry); }},
        LeaveDuringCleanupCase{"a_pause",
                               [](ProcessRegistry& registry) {
                                 auto inner = std::make_shared<rirorer::testing::RecordingSleeper>();
                                 ExitRequestSleeper sleeper(registry, inner);
                                 try {
                                   sleeper.sleep(core::Seconds(30));
                                 } catch (const ExitRequest&) {
                                   EXPECT_TRUE(inner->pauses().empty()) << "the pause began";
                                   throw;
                                 }
                               }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::workflow
