// The background sender on its own, with send functions that stand in for
// the platform.
#include "services/quorvelta/api/ai_interaction_sender.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::quorvelta {
namespace {

using rirorer::testing::LogCapture;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace std::chrono_literals;

// The token count serves as the record's identity: the probe writes it after the task, so
// record(4) sent for t1 shows up as "t1:4".
data::RiroRerLogAiInteractionRequest record(int n) {
  data::RiroRerLogAiInteractionRequest r;
  r.event_prompt_category = data::PromptCategory::PELVERIN_GENERATE_CHANGES;
  r.input_tokens = n;
  return r;
}

// What the send functions saw, and a gate that holds them.
struct Probe {
  // Guards the fields below while a send may run. The tests read the results without it only after
  // shutdown has returned true or wait has seen finished rise.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> sent;  // "task:tokens"
  std::vector<std::thread::id> threads;
  // Open by default, so gated sends pass straight through unless a test calls close first.
  bool open = true;
  // Counted before the gate, while finished is counted after it: entered 1 with finished 0 means
  // that a send is being held.
  int entered = 0;
  int finished = 0;
  std::string failure;

  void close() {
    std::lock_guard lock(mutex);
    open = false;
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  // The predicate runs with the mutex held, so it must not lock it again. The 10s limit turns a
  // hang into a failed assertion.
  template <class Pred>
  bool wait(Pred pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, pred);
  }
  AiInteractionSender::SendFunction gated() {
    return [this](const std::string& task, const data::RiroRerLogAiInteractionRequest& r, core::Sleeper&) {
      std::unique_lock lock(mutex);
      ++entered;
      changed.notify_all();
      // Waiting gives up the mutex, so the test can read entered and open the gate while the send
      // is held.
      changed.wait(lock, [&] { return open; });
      sent.push_back(task + ":" + std::to_string(r.input_tokens));
      threads.push_back(std::this_thread::get_id());
      ++finished;
      changed.notify_all();
    };
  }
};

class AiInteractionSenderTest : public ::testing::Test {
 protected:
  // A fixture member outlives the senders local to each test, and a thread left behind by a
  // timed-out shutdown still writes to it.
  Probe probe;
  LogCapture log{"rirorer.services.quorvelta.quorvelta_api_service", logging::DEBUG, rirorer::testing::Propagation::stop};
};

// Three task ids are interleaved, so the expected list proves one order across tasks and not
// merely within each task.
TEST_F(AiInteractionSenderTest, SendsEveryRecordInOrderOnOneThread) {
  AiInteractionSender sender(probe.gated());
  std::vector<std::string> expected;
  for (int n = 0; n < 50; ++n) {
    sender.enqueue("t" + std::to_string(n % 3), record(n));
    expected.push_back("t" + std::to_string(n % 3) + ":" + std::to_string(n));
  }
  // A true result means the queue was drained, so the probe can then be read without its mutex.
  EXPECT_TRUE(sender.shutdown(10s));
  EXPECT_EQ(sender.pending(), 0u);
  EXPECT_THAT(probe.sent, ElementsAreArray(expected));
  for (auto id : probe.threads) {
    EXPECT_EQ(id, probe.threads[0]);
    EXPECT_NE(id, std::this_thread::get_id());
  }
  EXPECT_TRUE(log.messages("WARNING").empty());
}

TEST_F(AiInteractionSenderTest, EnqueueReturnsWhileASendIsBlocked) {
  // The gate has to close before the first enqueue, or the first send might slip through.
  probe.close();
  AiInteractionSender sender(probe.gated());
  sender.enqueue("t", record(1));
  sender.enqueue("t", record(2));
  ASSERT_TRUE(probe.wait([&] { return probe.entered == 1; }));
  // The send in progress counts as pending: record 1 is held and record 2 is queued.
  EXPECT_EQ(sender.pending(), 2u);
  probe.release();
  EXPECT_TRUE(sender.shutdown(10s));
  EXPECT_THAT(probe.sent, ElementsAre("t:1", "t:2"));
}

TEST_F(AiInteractionSenderTest, ShutdownStopsAtItsDeadlineAndCountsTheLoss) {
  probe.close();
  auto sender = std::make_unique<AiInteractionSender>(probe.gated());
  for (int n = 1; n <= 4; ++n) sender->enqueue("t", record(n));
  // Ensures the first record is already being sent at the deadline. Otherwise it might still be
  // queued, and the count of one left running would not hold.
  ASSERT_TRUE(probe.wait([&] { return probe.entered == 1; }));

  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sender->shutdown(50ms));
  // The held send never ends by itself: any bound tells, this one leaves room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(sender->pending(), 1u);  // the send left running
  EXPECT_FALSE(sender->shutdown(10s)) << "a second call returns at once";
  sender.reset();  // nor does the destructor wait
  // The loss includes the held record: 1 in progress plus 3 queued makes 4. There is exactly one
  // warning, so the second shutdown and the destructor add none.
  EXPECT_THAT(log.messages("WARNING"),
              ElementsAre("AI interaction sender stopped at its shutdown deadline of 0.05s: 4 record(s) not sent"));

  // The left thread finishes its send and takes nothing more.
  probe.release();
  ASSERT_TRUE(probe.wait([&] { return probe.finished == 1; }));
  EXPECT_THAT(probe.sent, ElementsAre("t:1"));
}

// A send waiting between retries is woken at the deadline instead of
// holding the thread for the rest of its wait.
TEST_F(AiInteractionSenderTest, ShutdownEndsTheRetryWaitOfTheSendInProgress) {
  AiInteractionSender sender([this](const std::string&, const data::RiroRerLogAiInteractionRequest&,
                                    core::Sleeper& sleeper) {
    {
      // This scope releases the mutex before the sleep; holding it would keep the test from seeing
      // entered.
      std::lock_guard lock(probe.mutex);
      ++probe.entered;
      probe.changed.notify_all();
    }
    try {
      // An hour is far beyond the test's limits, so only an interrupted wait lets finished rise in
      // time.
      sleeper.sleep(core::Seconds(3600));
    } catch (const std::exception& error) {
      std::lock_guard lock(probe.mutex);
      probe.failure = error.what();
    }
    std::lock_guard lock(probe.mutex);
    ++probe.finished;
    probe.changed.notify_all();
  });
  sender.enqueue("t", record(1));
  ASSERT_TRUE(probe.wait([&] { return probe.entered == 1; }));
  EXPECT_FALSE(sender.shutdown(20ms));
  ASSERT_TRUE(probe.wait([&] { return probe.finished == 1; }));
  EXPECT_EQ(probe.failure, "the AI interaction sender was stopped");
}

TEST_F(AiInteractionSenderTest, RetryWaitsGoToTheGivenSleeper) {
  auto sleeper = std::make_shared<rirorer::testing::RecordingSleeper>();
  AiInteractionSender sender(
      [](const std::string&, const data::RiroRerLogAiInteractionRequest&, core::Sleeper& waits) {
        waits.sleep(core::Seconds(1));
        waits.sleep(core::Seconds(2));
      },
      sleeper);
  sender.enqueue("t", record(1));
  EXPECT_TRUE(sender.shutdown(10s));
  EXPECT_THAT(sleeper->pauses(), ElementsAre(1.0, 2.0));
}

TEST_F(AiInteractionSenderTest, AFailingSendDoesNotStopTheRest) {
  // Filled on the sender's thread without a lock, and read only after shutdown has returned true.
  // It is declared before the sender so that it outlives it.
  std::vector<int> seen;
  AiInteractionSender sender([&](const std::string&, const data::RiroRerLogAiInteractionRequest& r, core::Sleeper&) {
    seen.push_back(static_cast<int>(r.input_tokens));
    // Only record 1 throws. It costs one error line naming the task, and shutdown still returns
    // true because a failed record is no longer pending.
    if (r.input_tokens == 1) throw std::runtime_error("broken");
  });
  for (int n = 1; n <= 3; ++n) sender.enqueue("t", record(n));
  EXPECT_TRUE(sender.shutdown(10s));
  EXPECT_THAT(seen, ElementsAre(1, 2, 3));
  EXPECT_THAT(log.messages("ERROR"), ElementsAre("log_ai_interaction failed for task t"));
}

TEST_F(AiInteractionSenderTest, RecordsAfterShutdownAreRefusedWithAWarning) {
  AiInteractionSender sender(probe.gated());
  EXPECT_TRUE(sender.shutdown(10s));
  // A late record is dropped with a warning; the send function is not called for it.
  sender.enqueue("late", record(9));
  EXPECT_TRUE(probe.sent.empty());
  EXPECT_THAT(log.messages("WARNING"),
              ElementsAre("AI interaction for task late not sent: the sender has been shut down"));
}

}  // namespace
}  // namespace rirorer::services::quorvelta
