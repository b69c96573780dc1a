// Pauses that a stop signal of the worker ends, leaving through ExitRequest.
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "workflow/exit_request_sleeper.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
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

}  // namespace
}  // namespace rirorer::workflow
