#include "support/agent_sdk/claude_sdk_client.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "support/agent_sdk/agent_run_marker.hpp"
#include "support/agent_sdk/command.hpp"
#include "support/agent_sdk/errors.hpp"
#include "support/core/json_parse.hpp"
#include "support/logging/file_logger.hpp"
#include "support/process/process.hpp"

namespace rirorer::agent_sdk {

namespace {

using core::Json;
using namespace std::chrono_literals;

constexpr logging::FileLogger<"rirorer.agent_sdk"> claude_sdk_client_logger{};

// How long the program may take to answer the opening request.
constexpr std::chrono::seconds kInitializeTimeout{60};
// After its input is closed, how long the program may take to end by itself.
constexpr std::chrono::seconds kCloseGrace{5};
// After SIGTERM, how long its tree may take before SIGKILL.
constexpr std::chrono::seconds kKillGrace{2};
constexpr std::size_t kDefaultMaxLine = 1024 * 1024;
constexpr std::size_t kStderrLinesKept = 20;
// Of one line of standard error; what goes on of a longer one ends in
// process::line_cut_note.
constexpr std::size_t kStderrLineBytes = 16 * 1024;
constexpr std::size_t kQuotedLine = 100;

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// One entry of the message stream: a message, an error to raise, or the end.
struct Event {
  std::optional<Message> message;
  std::exception_ptr error;
  bool end = false;
};

Json permission_answer(const PermissionResult& result, const Json& input) {
  if (auto* allow = std::get_if<PermissionResultAllow>(&result))
    return {{"behavior", "allow"}, {"updatedInput", allow->updated_input.value_or(input)}};
  const auto& deny = std::get<PermissionResultDeny>(result);
  Json answer = {{"behavior", "deny"}, {"message", deny.message}};
  if (deny.interrupt) answer["interrupt"] = true;
  return answer;
}

}  // namespace

struct ClaudeSDKClient::Impl {
  ClaudeAgentOptions options;
  std::stop_token stop;

  std::mutex mutex;
  std::condition_variable_any cv;
  std::deque<Event> events;  // an end stays at the front once reached
  std::deque<Json> control_requests;
  std::map<std::string, std::optional<Json>> pending;  // our requests by id, with their answers
  std::deque<std::string> stderr_tail;
  bool closing = false;
  int request_count = 0;

  std::map<std::string, HookCallback> hook_callbacks;  // by callback id
  std::mutex write_mutex;
  std::optional<process::Process> child;
  std::thread control_thread;
  std::thread end_watcher;
  // Tool calls under way, each on a thread of its own, by a number of ours;
  // a call that has ended leaves its number in finished_calls to be joined.
  std::map<int, std::thread> calls;
  std::vector<int> finished_calls;
  int call_count = 0;
  bool closed = false;
  // What the program and everything it starts carry, so that what it leaves
  // is ended with the run (agent_run_marker.hpp).
  const process::ProcessMarker run_marker = process::make_process_marker(AGENT_RUN_MARKER_VARIABLE);

  Impl(ClaudeAgentOptions o, std::stop_token s) : options(std::move(o)), stop(std::move(s)) {}

  void push(Event event) {
    {
      std::lock_guard lock(mutex);
      events.push_back(std::move(event));
    }
    cv.notify_all();
  }
  void push_error(std::exception_ptr error) { push(Event{std::nullopt, std::move(error), false}); }

  // --- output (on the process layer's reader thread; never blocks) ---------

  std::size_t max_line() const { return options.max_buffer_size.value_or(kDefaultMaxLine); }

  // A line longer than the buffer arrives cut there, with a note after it.
  void on_stdout_line(std::string_view line) {
    if (line.size() > max_line()) {
      push_error(std::make_exception_ptr(CLIJSONDecodeError(
          "A line of the agent program's output is longer than the buffer of " + std::to_string(max_line()) +
          " bytes: " + std::string(line.substr(0, kQuotedLine)) + "...")));
      return;
    }
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
    Json object;
    try {
      object = core::parse_json(line);
    } catch (const Json::exception& e) {
      push_error(std::make_exception_ptr(CLIJSONDecodeError("Failed to decode JSON: " +
                                                            std::string(line.substr(0, kQuotedLine)) + "... (" +
                                                            e.what() + ")")));
      return;
    }
    route(std::move(object));
  }

  void route(Json object) {
    std::string type = object.is_object() ? object.value("type", "") : "";
    if (type == "control_response") {
      Json response = object.value("response", Json::object());
      {
        std::lock_guard lock(mutex);
        auto it = pending.find(response.value("request_id", ""));
        if (it != pending.end()) it->second = std::move(response);
      }
      cv.notify_all();
      return;
    }
    if (type == "control_request") {
      {
        std::lock_guard lock(mutex);
        control_requests.push_back(std::move(object));
      }
      cv.notify_all();
      return;
    }
    if (type == "control_cancel_request") return;
    try {
      push(Event{parse_message(object), nullptr, false});
    } catch (const MessageParseError&) {
      push_error(std::current_exception());
    }
  }

  void on_stderr_line(std::string_view line) {
    {
      std::lock_guard lock(mutex);
      stderr_tail.emplace_back(line);
      if (stderr_tail.size() > kStderrLinesKept) stderr_tail.pop_front();
    }
    if (options.stderr_callback) options.stderr_callback(std::string(line));
  }

  // --- writing ---------------------------------------------------------------

  bool write(const Json& object) { return write_line(dump(object) + "\n"); }

  bool write_line(std::string_view line) {
    std::lock_guard lock(write_mutex);
    return child && child->write_stdin(line);
  }

  // --- control requests of the program (on the control thread) -------------

  Json answer(const Json& request) {
    std::string subtype = request.value("subtype", "");
    if (subtype == "can_use_tool") {
      if (!options.can_use_tool) throw CLIConnectionError("No permission callback is set");
      Json input = request.value("input", Json::object());
      auto result = options.can_use_tool(request.value("tool_name", ""), input,
                                         ToolPermissionContext{request.value("permission_suggestions", Json())});
      return permission_answer(result, input);
    }
    if (subtype == "hook_callback") {
      auto it = hook_callbacks.find(request.value("callback_id", ""));
      if (it == hook_callbacks.end()) throw CLIConnectionError("No hook callback " + request.value("callback_id", ""));
      std::optional<std::string> tool_use_id;
      if (auto id = request.find("tool_use_id"); id != request.end() && id->is_string())
        tool_use_id = id->get<std::string>();
      return it->second(request.value("input", Json::object()), tool_use_id, HookContext{});
    }
    if (subtype == "mcp_message") return {{"mcp_response", answer_mcp(request)}};
    throw CLIConnectionError("Unsupported control request: " + subtype);
  }

  Json answer_mcp(const Json& request) {
    std::string name = request.value("server_name", "");
    Json message = request.value("message", Json::object());
    for (const auto& [key, server] : options.mcp_servers) {
      auto* in_process = std::get_if<std::shared_ptr<const mcp::SdkMcpServer>>(&server);
      if (key == name && in_process && *in_process) return mcp::handle_mcp_message(**in_process, message);
    }
    return {{"jsonrpc", "2.0"},
            {"id", message.value("id", Json())},
            {"error", {{"code", -32601}, {"message", "Server '" + name + "' not found"}}}};
  }

  // A tool call may take as long as its tool does (a wait for a background
  // run may take an hour): it must not hold the answers to the program's
  // other requests, permissions and hooks among them.
  static bool is_tool_call(const Json& request) {
    const auto body = request.find("request");
    if (body == request.end() || !body->is_object() || body->value("subtype", Json()) != "mcp_message") return false;
    const auto message = body->find("message");
    return message != body->end() && message->is_object() && message->value("method", Json()) == "tools/call";
  }

  // Whatever fails while the answer is built or written out, memory running
  // short for a large one among it, fails this request alone.
  void respond(const Json& request) {
    const auto id_field = request.find("request_id");
    const std::string id = id_field != request.end() && id_field->is_string() ? id_field->get<std::string>() : "";
    std::string line;
    try {
      line = dump({{"type", "control_response"},
                   {"response",
                    {{"subtype", "success"},
                     {"request_id", id},
                     {"response", answer(request.value("request", Json::object()))}}}});
    } catch (const std::exception& e) {
      line = dump({{"type", "control_response"},
                   {"response", {{"subtype", "error"}, {"request_id", id}, {"error", e.what()}}}});
    }
    line += '\n';
    if (!write_line(line))
      claude_sdk_client_logger().debug("The agent program no longer reads its input; answer to {} dropped", id);
  }

  // Starts the call on a thread of its own, after joining the calls that
  // have ended since the last one started.
  void start_call(Json request) {
    std::vector<std::thread> ended;
    {
      std::lock_guard lock(mutex);
      for (int number : finished_calls) {
        ended.push_back(std::move(calls[number]));
        calls.erase(number);
      }
      finished_calls.clear();
      const int number = ++call_count;
      calls[number] = std::thread([this, number, request = std::move(request)] {
        respond(request);
        std::lock_guard done(mutex);
        finished_calls.push_back(number);
      });
    }
    for (auto& thread : ended) thread.join();
  }

  void serve_control_requests() {
    for (;;) {
      Json request;
      {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return closing || !control_requests.empty(); });
        if (control_requests.empty()) return;
        request = std::move(control_requests.front());
        control_requests.pop_front();
      }
      if (is_tool_call(request))
        start_call(std::move(request));
      else
        respond(request);
    }
  }

  void join_calls() {
    std::map<int, std::thread> running;
    {
      std::lock_guard lock(mutex);
      running.swap(calls);
      finished_calls.clear();
    }
    for (auto& [number, thread] : running) thread.join();
  }

  // --- end of output ---------------------------------------------------------

  // The output ends with the program, or soon after it: something it left
  // holding the output (a process outside its session) is not waited for,
  // so that every way out of a connection ends.
  void watch_for_end() {
    child->drain_output();
    auto status = child->wait();
    std::string tail;
    bool was_closing;
    {
      std::lock_guard lock(mutex);
      was_closing = closing;
      for (const auto& line : stderr_tail) tail += (tail.empty() ? "" : "\n") + line;
    }
    if (!was_closing && status && !status->ok()) {
      int code = status->code ? *status->code : -status->signal.value_or(0);
      std::string text = "Command failed with exit code " + std::to_string(code);
      if (!tail.empty()) text += "\nError output: " + tail;
      push_error(std::make_exception_ptr(ProcessError(code, text)));
    }
    push(Event{std::nullopt, nullptr, true});
  }

  // --- our own requests --------------------------------------------------------

  Json hooks_config() {
    Json config = Json::object();
    for (const auto& [event, matchers] : options.hooks) {
      Json list = Json::array();
      for (const auto& matcher : matchers) {
        Json ids = Json::array();
        for (const auto& hook : matcher.hooks) {
          std::string id = "hook_" + std::to_string(hook_callbacks.size());
          hook_callbacks[id] = hook;
          ids.push_back(id);
        }
        list.push_back({{"matcher", matcher.matcher ? Json(*matcher.matcher) : Json()}, {"hookCallbackIds", ids}});
      }
      config[event] = list;
    }
    return config.empty() ? Json() : config;
  }

  void initialize() {
    std::string id;
    {
      std::lock_guard lock(mutex);
      id = "req_" + std::to_string(++request_count) + "_init";
      pending[id] = std::nullopt;
    }
    Json request = {{"subtype", "initialize"}, {"hooks", hooks_config()}};
    if (!write({{"type", "control_request"}, {"request_id", id}, {"request", request}}))
      throw CLIConnectionError("The agent program does not read its input");
    std::unique_lock lock(mutex);
    bool settled = cv.wait_for(lock, stop, kInitializeTimeout, [&] { return pending[id].has_value() || !events.empty(); });
    if (stop.stop_requested()) throw StopRequested{};
    if (!settled) throw CLIConnectionError("The agent program did not answer the initialize request");
    if (!pending[id]) {
      Event event = events.front();
      if (event.error) {
        events.pop_front();
        std::rethrow_exception(event.error);
      }
      throw CLIConnectionError("The agent program ended before it answered the initialize request");
    }
    Json response = *pending[id];
    pending.erase(id);
    if (response.value("subtype", "") == "error")
      throw CLIConnectionError("The agent program refused the initialize request: " + response.value("error", ""));
  }

  void start() {
    process::SpawnOptions spawn;
    spawn.argv = {options.cli_path.value_or("claude")};
    for (auto& arg : build_arguments(options)) spawn.argv.push_back(std::move(arg));
    spawn.cwd = options.cwd;
    spawn.env = options.env;
    spawn.env[run_marker.variable] = run_marker.value;
    spawn.env[agent_marker().variable] = agent_marker().value;
    spawn.inherit_env = options.inherit_env;
    spawn.stdin_mode = process::StdinMode::Pipe;
    spawn.stdout_mode = process::OutputMode::Stream;
    spawn.stderr_mode = process::OutputMode::Stream;
    spawn.on_stdout_line = [this](std::string_view line) { on_stdout_line(line); };
    spawn.on_stderr_line = [this](std::string_view line) { on_stderr_line(line); };
    spawn.max_stdout_line_bytes = max_line();
    spawn.max_stderr_line_bytes = kStderrLineBytes;
    spawn.group = process::GroupMode::NewSession;
    spawn.file_mode_mask = options.file_mode_mask;
    try {
      child.emplace(process::spawn(std::move(spawn)));
    } catch (const process::ProgramNotFoundError& e) {
      throw CLINotFoundError(std::string("Claude Code not found: ") + e.what());
    }
    control_thread = std::thread([this] { serve_control_requests(); });
    end_watcher = std::thread([this] { watch_for_end(); });
  }

  void finish() {
    if (closed) return;
    closed = true;
    {
      std::lock_guard lock(mutex);
      closing = true;
    }
    cv.notify_all();
    if (child) {
      {
        std::lock_guard lock(write_mutex);
        child->close_stdin();
      }
      if (!stop.stop_requested()) child->wait(kCloseGrace);
      child->kill_tree(kKillGrace);
      // What it started outside its tree and group (a server of its own
      // session, an orphan) ends with the run, before the worker goes on.
      end_agent_leftovers(run_marker);
    }
    if (control_thread.joinable()) control_thread.join();
    join_calls();
    if (end_watcher.joinable()) end_watcher.join();
  }
};

ClaudeSDKClient::ClaudeSDKClient(ClaudeAgentOptions options, std::stop_token stop)
    : impl_(std::make_shared<Impl>(std::move(options), std::move(stop))) {}

ClaudeSDKClient::~ClaudeSDKClient() {
  try {
    impl_->finish();
  } catch (const std::exception& e) {
    claude_sdk_client_logger().warning("Closing the agent program failed: {}", e.what());
  }
}

void ClaudeSDKClient::connect() {
  if (impl_->stop.stop_requested()) throw StopRequested{};
  impl_->start();
  impl_->initialize();
}

void ClaudeSDKClient::query(const std::string& prompt) {
  Json message = {{"type", "user"},
                  {"message", {{"role", "user"}, {"content", prompt}}},
                  {"parent_tool_use_id", nullptr},
                  {"session_id", "default"}};
  if (!impl_->write(message)) throw CLIConnectionError("The agent program does not read its input");
}

Received ClaudeSDKClient::receive(std::chrono::nanoseconds timeout) {
  auto& impl = *impl_;
  std::unique_lock lock(impl.mutex);
  bool ready = impl.cv.wait_for(lock, impl.stop, timeout, [&] { return !impl.events.empty(); });
  if (impl.stop.stop_requested()) throw StopRequested{};
  if (!ready) return Received{ReceiveStatus::Timeout, std::nullopt};
  Event& front = impl.events.front();
  if (front.end) return Received{ReceiveStatus::End, std::nullopt};
  Event event = std::move(front);
  impl.events.pop_front();
  if (event.error) std::rethrow_exception(event.error);
  return Received{ReceiveStatus::Message, std::move(event.message)};
}

void ClaudeSDKClient::close() { impl_->finish(); }

std::unique_ptr<AgentClient> ClaudeSDKClientFactory::create(const ClaudeAgentOptions& options, std::stop_token stop) {
  return std::make_unique<ClaudeSDKClient>(options, std::move(stop));
}

}  // namespace rirorer::agent_sdk
