#include "support/mcp/stdio_client.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "support/core/errors.hpp"
#include "support/core/json_parse.hpp"
#include "support/logging/file_logger.hpp"
#include "support/mcp/server.hpp"
#include "support/mcp/stdio_server.hpp"

namespace rirorer::mcp {

namespace {

using core::Json;
using namespace std::chrono_literals;

constexpr logging::FileLogger<"rirorer.mcp"> mcp_client_logger{};

// After SIGTERM, how long the server's tree may take before SIGKILL.
constexpr std::chrono::seconds kKillGrace{2};
// The lines of standard error an error message quotes.
constexpr std::size_t kStderrLinesKept = 10;
constexpr std::size_t kQuotedLine = 200;
// The longest answer read, above what the file servers answer (a file of
// their bound, escaped), and the longest line of standard error logged.
constexpr std::size_t kMaxAnswerLine = 512 * 1024 * 1024;
constexpr std::size_t kMaxStderrLine = 64 * 1024;

std::string seconds_text(std::chrono::milliseconds duration) {
  return fmt::format("{:g} s", std::chrono::duration<double>(duration).count());
}

}  // namespace

struct McpStdioClient::Impl {
  McpServerCommand command;
  McpClientTimeouts timeouts;

  std::mutex mutex;
  std::condition_variable cv;
  std::map<std::int64_t, std::optional<Json>> pending;  // our requests by id, with their answers
  // Requests that were waiting when a line past kMaxAnswerLine came: whose
  // answer it was cannot be read from it.
  std::set<std::int64_t> lost_to_long_line;
  std::int64_t last_id = 0;
  std::deque<std::string> stderr_tail;
  bool output_ended = false;
  std::optional<process::ExitStatus> end_status;  // once the output has ended, when the server has exited
  bool closed = false;
  std::optional<process::ExitStatus> closed_status;
  // Lines for the server's input, written by the writer thread: a server
  // that stops reading blocks that thread alone, never a request past its
  // time.
  std::deque<std::string> outbox;
  bool writing = false;

  std::mutex close_mutex;
  std::thread end_watcher;
  std::thread writer;
  // Last, so that it goes first: its reader thread calls back into the
  // members above until the Process is gone.
  std::optional<process::Process> child;

  Impl(McpServerCommand c, McpClientTimeouts t) : command(std::move(c)), timeouts(t) {}

  ~Impl() {
    try {
      close();
    } catch (const std::exception& e) {
      mcp_client_logger().warning("Closing the tool server {} failed: {}", command.name, e.what());
    }
  }

  // --- the server's output (on the process layer's reader thread) ----------

  void on_stdout_line(std::string_view line) {
    if (line.size() > kMaxAnswerLine) {
      mcp_client_logger().warning("{}: a line longer than {} bytes, the bound of an answer, passed over", command.name,
                                  kMaxAnswerLine);
      {
        std::lock_guard lock(mutex);
        for (const auto& [id, answer] : pending)
          if (!answer) lost_to_long_line.insert(id);
      }
      cv.notify_all();
      return;
    }
    if (is_blank_line(line)) return;
    Json message = core::parse_json_or_discarded(line);
    const auto id = message.is_object() ? message.find("id") : message.end();
    const bool answer = message.is_object() && !message.contains("method") &&
                        (message.contains("result") || message.contains("error"));
    if (!answer || id == message.end() || !id->is_number_integer()) {
      mcp_client_logger().debug("{}: passed over: {}", command.name, line.substr(0, kQuotedLine));
      return;
    }
    {
      std::lock_guard lock(mutex);
      const auto waiting = pending.find(id->get<std::int64_t>());
      if (waiting == pending.end()) return;  // its request has given up
      waiting->second = std::move(message);
    }
    cv.notify_all();
  }

  void on_stderr_line(std::string_view line) {
    mcp_client_logger().debug("{}: {}", command.name, line);
    std::lock_guard lock(mutex);
    stderr_tail.emplace_back(line.substr(0, kQuotedLine));
    if (stderr_tail.size() > kStderrLinesKept) stderr_tail.pop_front();
  }

  void watch_for_end() {
    child->wait_output_end();
    // The output ends when the server exits; one that closes it and lives
    // on is told as still running.
    const std::optional<process::ExitStatus> status = child->wait(timeouts.close);
    {
      std::lock_guard lock(mutex);
      output_ended = true;
      end_status = status;
    }
    cv.notify_all();
  }

  void start() {
    process::SpawnOptions spawn;
    spawn.argv = command.argv;
    spawn.env = command.env;
    spawn.inherit_env = false;
    spawn.stdin_mode = process::StdinMode::Pipe;
    spawn.stdout_mode = process::OutputMode::Stream;
    spawn.stderr_mode = process::OutputMode::Stream;
    spawn.on_stdout_line = [this](std::string_view line) { on_stdout_line(line); };
    spawn.on_stderr_line = [this](std::string_view line) { on_stderr_line(line); };
    spawn.max_stdout_line_bytes = kMaxAnswerLine;
    spawn.max_stderr_line_bytes = kMaxStderrLine;
    spawn.group = process::GroupMode::NewGroup;
    child.emplace(process::spawn(std::move(spawn)));
    end_watcher = std::thread([this] { watch_for_end(); });
    writer = std::thread([this] { write_lines(); });
  }

  void write_lines() {
    for (;;) {
      std::string line;
      {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return closed || !outbox.empty(); });
        if (closed) return;
        line = std::move(outbox.front());
        outbox.pop_front();
        writing = true;
      }
      bool written = false;
      try {
        written = child->write_stdin(line);
      } catch (const std::exception& e) {
        mcp_client_logger().debug("{}: writing its input failed: {}", command.name, e.what());
      }
      if (!written) mcp_client_logger().debug("{}: no longer reads its input", command.name);
      {
        std::lock_guard lock(mutex);
        writing = false;
      }
      cv.notify_all();
    }
  }

  // --- requests ------------------------------------------------------------

  std::string ended_text(const std::string& method) const {
    std::string text = "The tool server " + command.name + " ended (" +
                       (end_status ? end_status->describe() : std::string("output closed, still running")) +
                       ") before it answered " + method;
    if (!stderr_tail.empty()) {
      text += "; its last error output:";
      for (const std::string& line : stderr_tail) text += "\n" + line;
    }
    return text;
  }

  void send(const Json& message) {
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      outbox.push_back(message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
    }
    cv.notify_all();
  }

  // The answer to one request; a server that no longer reads its input is
  // waited for like a silent one: its output ends, or the time runs out.
  Json request(const std::string& method, Json params) {
    std::int64_t id = 0;
    {
      std::lock_guard lock(mutex);
      if (closed) throw core::ConnectionError("The tool server " + command.name + " is closed; " + method + " not sent");
      id = ++last_id;
      pending[id] = std::nullopt;
    }
    send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
    std::unique_lock lock(mutex);
    cv.wait_for(lock, timeouts.request,
                [&] { return pending[id].has_value() || lost_to_long_line.contains(id) || output_ended || closed; });
    std::optional<Json> answer = std::move(pending[id]);
    pending.erase(id);
    if (lost_to_long_line.erase(id) > 0 && !answer)
      throw core::RuntimeError("The tool server " + command.name + " wrote a line longer than " +
                               std::to_string(kMaxAnswerLine) + " bytes, the bound of an answer, while " + method +
                               " waited for its answer");
    if (answer) return result_of(*answer, method);
    if (output_ended) throw core::ConnectionError(ended_text(method));
    if (closed) throw core::ConnectionError("The tool server " + command.name + " was closed before it answered " + method);
    lock.unlock();
    close();
    throw core::TimeoutError("The tool server " + command.name + " did not answer " + method + " within " +
                             seconds_text(timeouts.request));
  }

  Json result_of(const Json& answer, const std::string& method) const {
    if (const auto error = answer.find("error"); error != answer.end()) {
      const std::string message = error->is_object() ? error->value("message", error->dump()) : error->dump();
      const std::string code = error->is_object() && error->contains("code") ? error->at("code").dump() : "none";
      throw core::RuntimeError("The tool server " + command.name + " refused " + method + ": " + message + " (code " +
                               code + ")");
    }
    const auto result = answer.find("result");
    if (result == answer.end())
      throw core::RuntimeError("The tool server " + command.name + " answered " + method + " with no result");
    return *result;
  }

  void initialize() {
    const std::string newest(served_protocol_versions().back());
    const Json result = request("initialize", {{"protocolVersion", newest},
                                               {"capabilities", Json::object()},
                                               {"clientInfo", {{"name", "rirorer"}, {"version", RIRORER_VERSION}}}});
    const Json version = result.is_object() ? result.value("protocolVersion", Json()) : Json();
    const auto& served = served_protocol_versions();
    if (!version.is_string() ||
        std::find(served.begin(), served.end(), version.get_ref<const std::string&>()) == served.end())
      throw core::ConnectionError("The tool server " + command.name + " speaks protocol version " + version.dump() +
                                  ", which is not served here");
    send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  }

  std::optional<process::ExitStatus> close() {
    std::lock_guard closing(close_mutex);
    bool write_stuck = false;
    {
      std::unique_lock lock(mutex);
      if (closed) return closed_status;
      closed = true;
      cv.notify_all();
      // Once closed is set no other write begins; one the server does not
      // take within the bound ends only with the server.
      write_stuck = !cv.wait_for(lock, timeouts.close, [&] { return !writing; });
    }
    std::optional<process::ExitStatus> status;
    if (child) {
      if (write_stuck) child->kill_tree(kKillGrace);
      if (writer.joinable()) writer.join();
      child->close_stdin();
      status = child->wait(timeouts.close);
      // The rest of its group, and the server itself when it did not end.
      child->kill_tree(kKillGrace);
      if (!status) status = child->wait(0ns);
    }
    if (end_watcher.joinable()) end_watcher.join();
    std::lock_guard lock(mutex);
    closed_status = status;
    return status;
  }
};

McpStdioClient::McpStdioClient(McpServerCommand command, McpClientTimeouts timeouts)
    : impl_(std::make_shared<Impl>(std::move(command), timeouts)) {
  // A failure here destroys impl_, which closes the server.
  impl_->start();
  impl_->initialize();
}

McpStdioClient::~McpStdioClient() = default;

const std::string& McpStdioClient::name() const { return impl_->command.name; }

std::vector<McpTool> McpStdioClient::list_tools() {
  std::vector<McpTool> tools;
  std::set<std::string> cursors;
  Json params = Json::object();
  for (;;) {
    const Json page = impl_->request("tools/list", params);
    if (const auto listed = page.find("tools"); listed != page.end() && listed->is_array())
      for (const Json& tool : *listed)
        if (tool.is_object())
          tools.push_back({tool.value("name", ""), tool.value("description", ""),
                         tool.value("inputSchema", Json::object())});
    const Json cursor = page.value("nextCursor", Json());
    if (!cursor.is_string() || cursor.get_ref<const std::string&>().empty()) return tools;
    if (!cursors.insert(cursor.get<std::string>()).second)
      throw core::RuntimeError("The tool server " + name() + " lists its tools in a loop (cursor " + cursor.dump() + ")");
    params = Json{{"cursor", cursor}};
  }
}

Json McpStdioClient::call_tool(const std::string& tool, const Json& arguments) {
  Json result = impl_->request("tools/call", {{"name", tool}, {"arguments", arguments}});
  if (!result.is_object())
    throw core::RuntimeError("The tool server " + name() + " answered tools/call of " + tool + " with no result object");
  return result;
}

std::optional<process::ExitStatus> McpStdioClient::close() { return impl_->close(); }

}  // namespace rirorer::mcp
