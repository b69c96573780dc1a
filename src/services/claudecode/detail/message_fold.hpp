#pragma once
// Private to the coding-agent driver (tests may include it): the reading of
// one connection's message stream into the state of a query call.
//
// process_messages waits for each message (at most `next_message_timeout`
// per wait, five consecutive waits per message), folds it into the state
// and returns at the result message or at the end of the stream. Meanwhile,
// every `heartbeat_interval`, it writes the heartbeat line.
//
//   returns            at a result message or at the end of the stream
//   QueryTimeoutError  five timed-out waits for one message, or the
//                      connection's overall deadline passed
//   StopRequested      the stop was requested during a wait or a pause
//   anything else      from the client, unchanged
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "data/prompt.hpp"
#include "services/claudecode/claude_response.hpp"
#include "support/agent_sdk/agent_client.hpp"
#include "support/core/clock.hpp"
#include "support/core/errors.hpp"

namespace rirorer::services::claudecode {

inline constexpr int MAX_RECEIVE_NEXT_MESSAGE_RETRIES = 5;

// A wait on the agent ran out of time: one message never came, or a
// connection's reading went past its limit.
class QueryTimeoutError : public core::TimeoutError {
 public:
  using TimeoutError::TimeoutError;
  const char* kind() const noexcept override { return "TimeoutError"; }
};

namespace detail {

// What one call of the query gathers over all its connections.
struct QueryState {
  std::vector<ConversationMessage> messages;
  std::vector<std::string> content_parts;
  std::vector<core::Json> tool_uses;
  std::vector<core::Json> tool_results;
  std::vector<std::string> reviewed_files;
  std::optional<std::string> result_subtype;
  bool terminated_early = false;
  int heartbeat_message_count = 0;
  std::string heartbeat_last_activity = "Starting";
  std::chrono::system_clock::time_point heartbeat_start_time;
};

struct FoldTiming {
  core::Clock& clock;
  core::Sleeper& sleeper;
  std::stop_token stop;
  std::chrono::seconds next_message_timeout;
  std::optional<std::chrono::steady_clock::time_point> deadline;  // the connection's overall limit
  std::optional<std::chrono::seconds> heartbeat_interval;         // from the connection's start
};

// Adds one message to the state; true for a result message.
bool fold_message(QueryState& state, const agent_sdk::Message& message);

void process_messages(QueryState& state, agent_sdk::AgentClient& client, const data::Prompt& prompt,
                      const FoldTiming& timing);

// The time since the call started as hours:minutes:seconds ("0:05:00"; a
// day count first beyond 24 hours: "1 day, 0:00:03", "2 days, 1:00:00").
std::string render_elapsed(std::chrono::system_clock::duration elapsed);

// A pause that ends early, with StopRequested, when the stop is requested.
void pause(core::Sleeper& sleeper, const std::stop_token& stop, core::Seconds duration);

}  // namespace detail
}  // namespace rirorer::services::claudecode
