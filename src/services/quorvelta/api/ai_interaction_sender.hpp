#pragma once
// The background sender of AI-interaction records: one thread working off a
// queue in arrival order, so reporting an agent query never waits for the
// platform, records are never sent out of order, and no thread outlives
// what it uses.
//
//   AiInteractionSender sender(send_one);     // thread starts here
//   sender.enqueue("task-1", record);         // returns at once
//   sender.shutdown(core::Seconds(10));       // drains, at most 10 s
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "data/rirorer_log_ai_interaction_request.hpp"
#include "support/core/clock.hpp"

namespace rirorer::services::quorvelta {

class AiInteractionSender {
 public:
  // Sends one record; it must not throw for an ordinary failure (it logs
  // it). Waits between its retries go through `sleeper`, which throws once
  // the sender has given up on its work at the shutdown deadline.
  using SendFunction = std::function<void(const std::string& rirorer_task_id,
                                          const data::RiroRerLogAiInteractionRequest& request, core::Sleeper& sleeper)>;

  // `retry_sleeper` is the wait that `sleeper` delegates to; null: a real
  // wait that the shutdown deadline cuts short. What `send` and the sleeper
  // capture must stay valid while the thread runs, which after a missed
  // deadline may be longer than this object lives: capture shared owners.
  explicit AiInteractionSender(SendFunction send, std::shared_ptr<core::Sleeper> retry_sleeper = nullptr);
  // shutdown() with the default deadline, unless it already ran.
  ~AiInteractionSender();
  AiInteractionSender(const AiInteractionSender&) = delete;
  AiInteractionSender& operator=(const AiInteractionSender&) = delete;

  static constexpr core::Seconds kDefaultShutdownDeadline{10.0};

  // Queues the record behind those already waiting. After shutdown the
  // record is not sent: that is logged as a warning.
  void enqueue(std::string rirorer_task_id, data::RiroRerLogAiInteractionRequest request);

  // Takes no more records and waits until every queued record has been
  // handed to the send function, or until `deadline` has passed. On time it
  // joins the thread and returns true. Otherwise it drops what is still
  // queued, ends the retry waits of the send in progress, logs a warning
  // with the number of records given up, and returns false without waiting
  // further; the thread then ends by itself after that send. Calls after the
  // first return at once (true when everything was sent).
  bool shutdown(core::Seconds deadline = kDefaultShutdownDeadline);

  // Records queued or being sent.
  std::size_t pending() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
  bool shut_down_ = false;
  bool all_sent_ = false;
};

}  // namespace rirorer::services::quorvelta
