/*
 * Reads one connection's messages from the agent client and folds each into the caller's
 * QueryState until a result message arrives or the stream ends. process_messages drives the loop:
 * a MessageWaiter gives it one bounded wait at a time, and fold_message sorts the message by its
 * variant type and appends to the state. Nothing here resets the state, so lists and the message
 * count carry on when the same state is passed in again. Waits run on the steady clock, while the
 * elapsed time in the heartbeat line comes from the system clock.
 */
#include "services/claudecode/detail/message_fold.hpp"

#include <algorithm>

#include "support/agent_sdk/errors.hpp"
#include "support/core/pytext_json.hpp"
#include "support/logging/file_logger.hpp"

namespace rirorer::services::claudecode::detail {

namespace {

using core::Json;
using Steady = std::chrono::steady_clock;

constexpr logging::FileLogger<"rirorer.services.claudecode.claude_code_sdk_helper"> message_fold_logger{};

// JSON text of a value that the response keeps as text; null when absent or empty.
Json json_text_or_null(const Json& value) {
  // An empty object counts as absent, but an empty array, false or 0 is still written as text.
  if (value.is_null() || (value.is_object() && value.empty())) return Json();
  return core::json_dumps(value);
}

void fold_assistant(QueryState& state, const agent_sdk::AssistantMessage& message) {
  for (const auto& block : message.content) {
    if (auto* text = std::get_if<agent_sdk::TextBlock>(&block)) {
      state.content_parts.push_back(text->text);
      state.messages.push_back({"assistant", text->text, std::nullopt, std::nullopt});
    } else if (auto* tool = std::get_if<agent_sdk::ToolUseBlock>(&block)) {
      state.tool_uses.push_back({{"id", tool->id}, {"name", tool->name}, {"input", json_text_or_null(tool->input)}});
      // The tool use is already recorded above, so leaving the iteration here loses nothing; only
      // a Read call with a text file_path goes on to the reviewed files.
      if (tool->name != "Read" || !tool->input.is_object() || tool->input.empty()) continue;
      auto path = tool->input.find("file_path");
      if (path == tool->input.end() || !path->is_string()) continue;
      auto file = path->get<std::string>();
      // Keeps each path once, in the order of first reading. Paths are compared as text, so "a.py"
      // and "./a.py" make two entries.
      if (!file.empty() && std::find(state.reviewed_files.begin(), state.reviewed_files.end(), file) ==
                               state.reviewed_files.end())
        state.reviewed_files.push_back(file);
    }
  }
}

void fold_result(QueryState& state, const agent_sdk::ResultMessage& result) {
  // A later result overwrites these two fields while its record is added to tool_results: after
  // two results the fields describe the last one and the list holds both.
  state.result_subtype = result.subtype;
  state.terminated_early = result.is_error;
  state.tool_results.push_back({{"subtype", result.subtype},
                                {"result", result.result ? Json(*result.result) : Json()},
                                {"is_error", result.is_error},
                                {"duration_ms", result.duration_ms},
                                {"usage", json_text_or_null(result.usage)},
                                {"total_cost_usd", result.total_cost_usd ? Json(*result.total_cost_usd) : Json()}});
}

// Waits for the next message, writing heartbeat lines as their times come.
class MessageWaiter {
 public:
  // The first heartbeat falls one interval after construction; without an interval next_heartbeat_
  // stays empty and no line is written. State, client and timing are held by reference and must
  // outlive the waiter.
  MessageWaiter(QueryState& state, agent_sdk::AgentClient& client, const FoldTiming& timing)
      : state_(state), client_(client), timing_(timing) {
    if (timing.heartbeat_interval) next_heartbeat_ = timing.clock.monotonic() + *timing.heartbeat_interval;
  }

  // One wait of at most `next_message_timeout`: a message, the end, or a
  // time-out of this wait. The overall deadline throws.
  agent_sdk::Received wait() {
    // Fixed before the loop, so that waking up for a heartbeat does not lengthen the wait.
    auto wait_end = timing_.clock.monotonic() + timing_.next_message_timeout;
    for (;;) {
      auto now = timing_.clock.monotonic();
      // Tested before the end of the wait: when both have passed, the deadline wins and the caller
      // starts no further retry.
      if (timing_.deadline && now >= *timing_.deadline) throw QueryTimeoutError("");
      if (now >= wait_end) return {agent_sdk::ReceiveStatus::Timeout, std::nullopt};
      // Receives until the earliest of the three times. With the wait ending in 60 s, the deadline
      // in 45 s and heartbeats every 30 s, the first receive gets 30 s, a heartbeat is written,
      // the second gets 15 s, and then the deadline throws.
      auto until = wait_end;
      if (timing_.deadline) until = std::min(until, *timing_.deadline);
      if (next_heartbeat_) until = std::min(until, *next_heartbeat_);
      // An overdue heartbeat lies before `now` and would give a negative span; it becomes a
      // receive of zero length.
      auto received = client_.receive(std::max(until - now, Steady::duration::zero()));
      if (received.status != agent_sdk::ReceiveStatus::Timeout) return received;
      heartbeat_if_due();
    }
  }

 private:
  void heartbeat_if_due() {
    // The next time moves on by one interval from the planned time, not from now, so the schedule
    // does not drift. Missed beats are made up one by one: due at 30 s and reached at 95 s, with a
    // 30 s interval, three lines follow before the next is due at 120 s.
    if (!next_heartbeat_ || timing_.clock.monotonic() < *next_heartbeat_) return;
    *next_heartbeat_ += *timing_.heartbeat_interval;
    message_fold_logger().debug_ui("[Heartbeat] Waiting response... elapsed: {}, messages: {}, Last activity: {}",
                                   render_elapsed(timing_.clock.now() - state_.heartbeat_start_time),
                                   state_.heartbeat_message_count, state_.heartbeat_last_activity);
  }

  QueryState& state_;
  agent_sdk::AgentClient& client_;
  const FoldTiming& timing_;
  std::optional<Steady::time_point> next_heartbeat_;
};

}  // namespace

// Only a result message returns true, which ends process_messages. A message of a type not tested
// here leaves the state as it is.
bool fold_message(QueryState& state, const agent_sdk::Message& message) {
  if (auto* assistant = std::get_if<agent_sdk::AssistantMessage>(&message)) {
    fold_assistant(state, *assistant);
  } else if (auto* user = std::get_if<agent_sdk::UserMessage>(&message)) {
    state.messages.push_back({"user", user->content, std::nullopt, std::nullopt});
  } else if (auto* system = std::get_if<agent_sdk::SystemMessage>(&message)) {
    bool empty = system->data.is_null() || (system->data.is_object() && system->data.empty());
    state.messages.push_back(
        {"system", empty ? Json("System message with no data") : Json(core::json_dumps(system->data)), std::nullopt,
         std::nullopt});
  } else if (auto* result = std::get_if<agent_sdk::ResultMessage>(&message)) {
    fold_result(state, *result);
    return true;
  }
  return false;
}

void process_messages(QueryState& state, agent_sdk::AgentClient& client, const data::Prompt& prompt,
                      const FoldTiming& timing) {
  // One waiter serves the whole connection, so the heartbeat schedule runs on across messages
  // while each wait() starts its own time limit.
  MessageWaiter waiter(state, client, timing);
  message_fold_logger().debug("[{}] Query sent; waiting for messages.", prompt.name);
  for (;;) {
    agent_sdk::Received received;
    for (int receive_retry = 0;; ++receive_retry) {
      received = waiter.wait();
      if (received.status != agent_sdk::ReceiveStatus::Timeout) break;
      // The count starts anew for each message. With a limit of 5, time-outs 0 to 3 warn and pause
      // for a second, and number 4 throws without a pause: five waits and four pauses at most.
      if (receive_retry == MAX_RECEIVE_NEXT_MESSAGE_RETRIES - 1) {
        message_fold_logger().warning(
            "[{}] receive_messages() stuck: {} timeouts waiting for next message (last activity: {}). Restarting "
            "whole process.",
            prompt.name, MAX_RECEIVE_NEXT_MESSAGE_RETRIES, state.heartbeat_last_activity);
        throw QueryTimeoutError("");
      }
      message_fold_logger().warning("[{}] receive_messages() timeout (retry {}/{}), waiting for next message...",
                                    prompt.name, receive_retry + 1, MAX_RECEIVE_NEXT_MESSAGE_RETRIES);
      pause(timing.sleeper, timing.stop, core::Seconds(1));
    }
    // Must come before the dereference below, as only a received message is sure to fill the
    // optional.
    if (received.status == agent_sdk::ReceiveStatus::End) return;
    const auto& message = *received.message;
    auto msg_type = agent_sdk::kind_name(message);
    // Count and last activity change before the folding, so a heartbeat in the next wait already
    // includes this message.
    state.heartbeat_message_count += 1;
    state.heartbeat_last_activity = msg_type;
    message_fold_logger().debug("[{}] Message #{} ({}) - Received message: {}", prompt.name,
                                state.heartbeat_message_count, msg_type, agent_sdk::render(message));
    if (fold_message(state, message)) {
      message_fold_logger().debug("[{}] Conversation complete (Result message received).", prompt.name);
      return;
    }
  }
}

std::string render_elapsed(std::chrono::system_clock::duration elapsed) {
  auto total = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  // Negative spans never occur here (the start lies in the past); clamp.
  if (total < 0) total = 0;
  // 90061 seconds give 1 day and a rest of 3661, written as "1 day, 1:01:01". Hours are not
  // padded; minutes and seconds have two digits.
  auto days = total / 86400;
  auto rest = total % 86400;
  auto text = fmt::format("{}:{:02}:{:02}", rest / 3600, rest / 60 % 60, rest % 60);
  if (days == 0) return text;
  return fmt::format("{} day{}, {}", days, days == 1 ? "" : "s", text);
}

void pause(core::Sleeper& sleeper, const std::stop_token& stop, core::Seconds duration) {
  // The token is tested on both sides of the sleep: here to skip the sleep altogether, afterwards
  // to notice a stop that came during it.
  if (stop.stop_requested()) throw agent_sdk::StopRequested{};
  sleeper.sleep(duration);
  if (stop.stop_requested()) throw agent_sdk::StopRequested{};
}

}  // namespace rirorer::services::claudecode::detail
