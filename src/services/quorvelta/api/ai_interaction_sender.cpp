#include "services/quorvelta/api/ai_interaction_sender.hpp"

#include <exception>
#include <utility>

#include "support/logging/file_logger.hpp"
#include "utils/log_utils.hpp"

namespace rirorer::services::quorvelta {

namespace {

constexpr logging::FileLogger<"rirorer.services.quorvelta.quorvelta_api_service"> ai_interaction_sender_logger{};

// Ends a send whose sender gave up at its shutdown deadline. Not one of the
// retried request failures, so the retry loop lets it through at once.
class SenderStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "the AI interaction sender was stopped"; }
};

}  // namespace

struct AiInteractionSender::State {
  struct Item {
    std::string rirorer_task_id;
    data::RiroRerLogAiInteractionRequest request;
  };

  // Waits of the send in progress: delegated, or real and cut short when
  // the sender gives up.
  class Sleeper final : public core::Sleeper {
   public:
    explicit Sleeper(State& state) : state_(state) {}
    void sleep(core::Seconds duration) override {
      if (state_.retry_sleeper) {
        state_.retry_sleeper->sleep(duration);
      } else {
        std::unique_lock lock(state_.mutex);
        state_.changed.wait_for(lock, duration, [&] { return state_.abandoned; });
      }
      std::lock_guard lock(state_.mutex);
      if (state_.abandoned) throw SenderStopped();
    }

   private:
    State& state_;
  };

  SendFunction send;
  std::shared_ptr<core::Sleeper> retry_sleeper;
  Sleeper sleeper{*this};

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Item> queue;
  bool in_flight = false;
  bool closing = false;    // no more records are taken
  bool abandoned = false;  // the deadline passed: stop as soon as possible

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [&] { return !queue.empty() || closing; });
      if (abandoned || queue.empty()) return;
      Item item = std::move(queue.front());
      queue.pop_front();
      in_flight = true;
      lock.unlock();
      try {
        send(item.rirorer_task_id, item.request, sleeper);
      } catch (...) {
        // The send function reports its own failures; one that escapes
        // must not end the thread with records still waiting.
        ai_interaction_sender_logger().exception("log_ai_interaction failed for task {}", item.rirorer_task_id);
      }
      lock.lock();
      in_flight = false;
      changed.notify_all();
    }
  }
};

AiInteractionSender::AiInteractionSender(SendFunction send, std::shared_ptr<core::Sleeper> retry_sleeper)
    : state_(std::make_shared<State>()) {
  state_->send = std::move(send);
  state_->retry_sleeper = std::move(retry_sleeper);
  // The thread shares ownership of the state, so it stays valid if the
  // thread has to be left running past the shutdown deadline.
  thread_ = std::thread([state = state_] { state->run(); });
}

AiInteractionSender::~AiInteractionSender() { shutdown(); }

void AiInteractionSender::enqueue(std::string rirorer_task_id, data::RiroRerLogAiInteractionRequest request) {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->closing) {
      state_->queue.push_back({std::move(rirorer_task_id), std::move(request)});
      state_->changed.notify_all();
      return;
    }
  }
  ai_interaction_sender_logger().warning("AI interaction for task {} not sent: the sender has been shut down",
                                         rirorer_task_id);
}

bool AiInteractionSender::shutdown(core::Seconds deadline) {
  if (shut_down_) return all_sent_;
  shut_down_ = true;
  std::unique_lock lock(state_->mutex);
  state_->closing = true;
  state_->changed.notify_all();
  auto idle = [&] { return state_->queue.empty() && !state_->in_flight; };
  if (state_->changed.wait_for(lock, deadline, idle)) {
    lock.unlock();
    thread_.join();
    all_sent_ = true;
    return true;
  }
  std::size_t dropped = state_->queue.size();
  bool sending = state_->in_flight;
  state_->queue.clear();
  state_->abandoned = true;
  state_->changed.notify_all();
  lock.unlock();
  ai_interaction_sender_logger().warning(
      "AI interaction sender stopped at its shutdown deadline of {:.2f}s: {} record(s) not sent", deadline.count(),
      dropped + (sending ? 1 : 0));
  // A send in progress may be inside an HTTP exchange that cannot be cut
  // short; the thread owns everything it touches and ends after it.
  if (sending)
    thread_.detach();
  else
    thread_.join();
  return false;
}

std::size_t AiInteractionSender::pending() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size() + (state_->in_flight ? 1 : 0);
}

}  // namespace rirorer::services::quorvelta
