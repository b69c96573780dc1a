#pragma once
// The agent client over the agent program as a child process, speaking its
// stream-JSON protocol: one JSON object per line in each direction.
//
// Threads: the process layer's reader thread hands each output line over
// (it never blocks on us); a control thread answers the program's requests
// (tool permission, hooks, in-process tool servers) one at a time, since an
// answer may take long; a tool call of an in-process server (an
// "mcp_message" carrying "tools/call") runs on a thread of its own instead,
// so that it holds no other answer, and its answer goes back under its
// request id whenever its tool returns, in any order; an end watcher turns
// the end of the output into the end of the stream or a ProcessError. All of
// them are joined by close(), which thus waits for the tool calls under way:
// a tool that blocks must end once the stop token fires (the dev-container
// manager's runs end with the worker's exit).
#include <memory>
#include <stop_token>

#include "support/agent_sdk/agent_client.hpp"

namespace rirorer::agent_sdk {

class ClaudeSDKClient final : public AgentClient {
 public:
  ClaudeSDKClient(ClaudeAgentOptions options, std::stop_token stop);
  ~ClaudeSDKClient() override;
  ClaudeSDKClient(const ClaudeSDKClient&) = delete;
  ClaudeSDKClient& operator=(const ClaudeSDKClient&) = delete;

  void connect() override;
  void query(const std::string& prompt) override;
  Received receive(std::chrono::nanoseconds timeout) override;
  void close() override;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

class ClaudeSDKClientFactory final : public AgentClientFactory {
 public:
  std::unique_ptr<AgentClient> create(const ClaudeAgentOptions& options, std::stop_token stop) override;
};

}  // namespace rirorer::agent_sdk
