#pragma once
// The shared in-process stand-in for agent clients: each connection the
// factory makes plays the next script; once the scripts run out, the last
// one plays again. Time passes only on the given FakeClock: a silent wait
// moves it on by the whole wait.
//
//   FakeAgentClientFactory clients(&clock);
//   clients.add({.steps = {Silence{}, assistant_text("hi"), result_message()}});
//   helper(clients, clock, sleeper, stop).query(prompt);
//   clients.created()  // options of every connection, prompts sent, closes
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "support/agent_sdk/agent_client.hpp"
#include "support/core/clock.hpp"
#include "testing/fakes/support/core/fake_clock.hpp"

namespace rirorer::testing {

// A wait that gets nothing before its time runs out.
struct Silence {};
// The stream ends.
struct EndOfStream {};
// The client raises this (ProcessError, CLIJSONDecodeError, ...).
struct Raise {
  std::exception_ptr error;
};
// The stop is requested from outside while the client waits.
struct StopWhileWaiting {
  std::stop_source* source;
};
using FakeStep = std::variant<agent_sdk::Message, Silence, EndOfStream, Raise, StopWhileWaiting>;

struct FakeConnection {
  std::exception_ptr connect_error;  // raised by connect()
  std::vector<FakeStep> steps;
  FakeStep after_steps = EndOfStream{};  // every further wait
};

// What one connection saw.
struct FakeConnectionLog {
  agent_sdk::ClaudeAgentOptions options;
  std::vector<std::string> queries;
  int closes = 0;
};

class FakeAgentClientFactory final : public agent_sdk::AgentClientFactory {
 public:
  explicit FakeAgentClientFactory(FakeClock* clock) : clock_(clock) {}

  void add(FakeConnection connection);
  std::unique_ptr<agent_sdk::AgentClient> create(const agent_sdk::ClaudeAgentOptions& options,
                                                 std::stop_token stop) override;
  std::vector<FakeConnectionLog> created() const;

 private:
  friend class FakeAgentClient;
  FakeClock* clock_;
  mutable std::mutex mutex_;
  std::vector<FakeConnection> scripts_;
  std::vector<std::shared_ptr<FakeConnectionLog>> logs_;
};

// Messages for scripts.
agent_sdk::Message assistant_text(std::string text);
agent_sdk::Message assistant_tool_use(std::string id, std::string name, core::Json input);
agent_sdk::Message result_message(bool is_error = false, std::string subtype = "success");

}  // namespace rirorer::testing
