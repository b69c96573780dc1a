/*
 * Plays scripted agent connections in memory. The factory pairs each new client with a copy of one
 * script and with a log that both share, so a test can still read the log through created() after
 * the client is gone. The client writes its prompts and closes to that log, and each receive turns
 * one script step into a message, a timeout, an end of stream or an exception. The free functions
 * at the end build messages to put into scripts.
 */
#include "testing/fakes/support/agent_sdk/fake_agent_client.hpp"

#include "support/agent_sdk/errors.hpp"
#include "testing/fakes/support/core/fake_clock.hpp"

namespace rirorer::testing {

class FakeAgentClient final : public agent_sdk::AgentClient {
 public:
  FakeAgentClient(FakeConnection script, std::shared_ptr<FakeConnectionLog> log, FakeClock* clock,
                  std::stop_token stop)
      : script_(std::move(script)), log_(std::move(log)), clock_(clock), stop_(std::move(stop)) {}

  void connect() override {
    if (script_.connect_error) std::rethrow_exception(script_.connect_error);
  }
  void query(const std::string& prompt) override { log_->queries.push_back(prompt); }
  agent_sdk::Received receive(std::chrono::nanoseconds timeout) override {
    // Checked before a step is taken, so a receive after the stop throws without using up the
    // script.
    if (stop_.stop_requested()) throw agent_sdk::StopRequested{};
    // Only scripted steps move next_ on: with two steps, the third receive and each later one get
    // after_steps.
    const FakeStep& step = next_ < script_.steps.size() ? script_.steps[next_++] : script_.after_steps;
    if (auto* message = std::get_if<agent_sdk::Message>(&step))
      return {agent_sdk::ReceiveStatus::Message, *message};
    if (std::holds_alternative<Silence>(step)) {
      // Without a clock the timeout is reported at once and no time passes.
      if (clock_) clock_->advance(std::chrono::duration_cast<core::Seconds>(timeout));
      return {agent_sdk::ReceiveStatus::Timeout, std::nullopt};
    }
    // Rethrowing the stored pointer keeps the exception's own type, so callers can catch it as if
    // the client had raised it.
    if (auto* raise = std::get_if<Raise>(&step)) std::rethrow_exception(raise->error);
    if (auto* stop = std::get_if<StopWhileWaiting>(&step)) {
      // The source is stopped before the throw, so whoever catches StopRequested already sees the
      // stop on that source's tokens.
      stop->source->request_stop();
      throw agent_sdk::StopRequested{};
    }
    // EndOfStream is the one kind of step left here.
    return {agent_sdk::ReceiveStatus::End, std::nullopt};
  }
  void close() override { ++log_->closes; }

 private:
  FakeConnection script_;
  std::size_t next_ = 0;
  std::shared_ptr<FakeConnectionLog> log_;
  FakeClock* clock_;
  std::stop_token stop_;
};

void FakeAgentClientFactory::add(FakeConnection connection) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(connection));
}

std::unique_ptr<agent_sdk::AgentClient> FakeAgentClientFactory::create(const agent_sdk::ClaudeAgentOptions& options,
                                                                       std::stop_token stop) {
  std::lock_guard lock(mutex_);
  auto log = std::make_shared<FakeConnectionLog>();
  log->options = options;
  FakeConnection script;
  // logs_ doesn't hold the new log yet, so its size is the index of this connection: with two
  // scripts, connections 0, 1, 2 and 3 play scripts 0, 1, 1 and 1. With no script at all, the
  // default one connects and ends the stream at the first receive.
  if (!scripts_.empty()) script = scripts_[std::min(logs_.size(), scripts_.size() - 1)];
  // Must come before the log is moved into the client, or the factory would keep a null pointer.
  logs_.push_back(log);
  return std::make_unique<FakeAgentClient>(std::move(script), std::move(log), clock_, std::move(stop));
}

// Copies the logs themselves, not the pointers, so the result doesn't change when a client goes
// on.
std::vector<FakeConnectionLog> FakeAgentClientFactory::created() const {
  std::lock_guard lock(mutex_);
  std::vector<FakeConnectionLog> copies;
  for (const auto& log : logs_) copies.push_back(*log);
  return copies;
}

agent_sdk::Message assistant_text(std::string text) {
  return agent_sdk::AssistantMessage{{agent_sdk::TextBlock{std::move(text)}}, "claude-opus-4-8"};
}

agent_sdk::Message assistant_tool_use(std::string id, std::string name, core::Json input) {
  return agent_sdk::AssistantMessage{{agent_sdk::ToolUseBlock{std::move(id), std::move(name), std::move(input)}},
                                     "claude-opus-4-8"};
}

agent_sdk::Message result_message(bool is_error, std::string subtype) {
  agent_sdk::ResultMessage result;
  result.subtype = std::move(subtype);
  result.is_error = is_error;
  result.duration_ms = 1200;
  result.num_turns = 2;
  result.session_id = "s1";
  result.total_cost_usd = 0.25;
  result.usage = core::Json{{"input_tokens", 10}, {"output_tokens", 5}};
  result.result = "done";
  return result;
}

}  // namespace rirorer::testing
