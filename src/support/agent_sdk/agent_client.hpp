#pragma once
// One conversation with the coding agent: connect, send the prompt, read the
// message stream, close. The subprocess implementation is
// `ClaudeSDKClient` (claude_sdk_client.hpp); tests use the shared fake.
//
//   connect()   starts the agent and opens the conversation.
//               CLINotFoundError: no agent program; CLIConnectionError: the
//               opening handshake failed; StopRequested
//   query(t)    sends the prompt once
//   receive(d)  waits at most `d` for the next message:
//               Message / Timeout (wait again later) / End (stream over).
//               ProcessError: the program ended non-zero; CLIJSONDecodeError:
//               output that is no JSON, or JSON nested deeper than
//               core::MAX_JSON_NESTING; StopRequested: the stop token fired
//   close()     ends the program (input closed, a grace, then its tree
//               killed); safe to call more than once and on every way out
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "support/agent_sdk/messages.hpp"
#include "support/agent_sdk/options.hpp"

namespace rirorer::agent_sdk {

enum class ReceiveStatus { Message, Timeout, End };

struct Received {
  ReceiveStatus status = ReceiveStatus::End;
  std::optional<Message> message;  // with ReceiveStatus::Message
};

class AgentClient {
 public:
  virtual ~AgentClient() = default;
  virtual void connect() = 0;
  virtual void query(const std::string& prompt) = 0;
  virtual Received receive(std::chrono::nanoseconds timeout) = 0;
  virtual void close() = 0;
};

// Makes one client per connection; a client is never reused.
class AgentClientFactory {
 public:
  virtual ~AgentClientFactory() = default;
  // Every wait of the client ends when `stop` is requested.
  virtual std::unique_ptr<AgentClient> create(const ClaudeAgentOptions& options, std::stop_token stop) = 0;
};

}  // namespace rirorer::agent_sdk
