#pragma once
// The turn limit and time-outs of one query to the coding agent.
//
//   max_turns                     the agent's turn limit (absent: none)
//   timeout_seconds               limit on reading one connection's messages;
//                                 0 or absent: no limit
//   timeout_next_message_seconds  each wait for one message; 0 or absent: 1800
//   heartbeat_interval_seconds    between heartbeat lines; 0 or
//                                 absent: no heartbeat
#include <optional>

namespace rirorer::services::claudecode {

inline constexpr int DEFAULT_MAX_TURNS = 200;
inline constexpr int DEFAULT_TIMEOUT_SECONDS = 7200;
inline constexpr int DEFAULT_TIMEOUT_NEXT_MESSAGE_SECONDS = 1800;
inline constexpr int DEFAULT_HEARTBEAT_INTERVAL_SECONDS = 300;

struct TimeoutConfig {
  std::optional<int> max_turns = DEFAULT_MAX_TURNS;
  std::optional<int> timeout_seconds = DEFAULT_TIMEOUT_SECONDS;
  std::optional<int> timeout_next_message_seconds = DEFAULT_TIMEOUT_NEXT_MESSAGE_SECONDS;
  std::optional<int> heartbeat_interval_seconds = DEFAULT_HEARTBEAT_INTERVAL_SECONDS;
};

inline constexpr TimeoutConfig DEFAULT_TIMEOUT_CONFIG{};

}  // namespace rirorer::services::claudecode
