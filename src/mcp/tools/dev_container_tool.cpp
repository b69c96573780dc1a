#include "mcp/tools/dev_container_tool.hpp"

#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "mcp/tools/detail/dev_container_tool_texts.hpp"
#include "services/claudecode/git_command_policy.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_map.hpp"
#include "support/core/pytext.hpp"
#include "support/core/pytext_json.hpp"
#include "support/logging/file_logger.hpp"
#include "support/mcp/server.hpp"
#include "utils/timer.hpp"

namespace rirorer::mcp::tools {

namespace {

using core::Json;
using services::devcontainer::DevContainerManager;

constexpr logging::FileLogger<"rirorer.mcp.tools.dev_container_tool"> dev_container_tool_logger{};

// The values of the arguments the agent leaves out.
const Json kNoText = "";
const Json kNoValue = nullptr;
const Json kRunTimeout = 300;
const Json kWaitTimeout = 3600;
const Json kRebuildTimeout = 1800;

// --- arguments ---------------------------------------------------------------

// The argument as the agent sent it, or `fallback` when it sent none.
const Json& argument(const Json& args, const char* name, const Json& fallback) {
  const auto given = args.find(name);
  return given == args.end() ? fallback : *given;
}

// Python's truth value of a JSON value: null, false, 0, "", [] and {} are false.
bool truthy(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() != 0;
  if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
  if (value.is_number_float()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return true;
}

// The conversions into the manager's types. A value of another kind is a
// failure of the call, answered as the manager's failures are.
std::string text_argument(const Json& value, const char* name) {
  if (!value.is_string())
    throw core::InvalidValueError(std::string("'") + name + "' must be a string, not " + core::py_repr(value));
  return value.get<std::string>();
}

int integer_argument(const Json& value, const char* name) {
  const bool fits = value.is_number_unsigned()
                        ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                        : value.is_number_integer() && value.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                              value.get<std::int64_t>() <= std::numeric_limits<int>::max();
  if (!fits)
    throw core::InvalidValueError(std::string("'") + name + "' must be an integer, not " + core::py_repr(value));
  return value.get<int>();
}

// An absent (or null) output file: the manager chooses one.
std::string output_file_argument(const Json& value) {
  return value.is_null() ? std::string() : text_argument(value, "output_file_path");
}

// --- answers -----------------------------------------------------------------

// The text of the failure being handled, empty when it has none.
std::string failure_message() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

// A value of an answer in a log line: its plain text, "None" when absent.
std::string shown(const Json& answer, const char* key) { return core::py_str(answer.value(key, Json())); }

Json foreground_failure(const Json& repo, const Json& output_file, const std::string& tail, int total_lines) {
  Json answer = Json::object();
  answer["exit_code"] = 1;
  answer["repo"] = repo;
  answer["output_file"] = output_file;
  answer["output_tail"] = tail;
  answer["total_lines"] = total_lines;
  answer["output_truncated"] = false;
  return answer;
}

Json background_answer(const Json& repo, const std::string& status, const std::string& handle_id,
                       const std::string& output_file) {
  Json answer = Json::object();
  answer["status"] = status;
  answer["repo"] = repo;
  answer["handle_id"] = handle_id;
  answer["output_file"] = output_file;
  return answer;
}

Json background_failure(const Json& repo, const std::string& error) {
  Json answer = background_answer(repo, "error", "", "");
  answer["error"] = error;
  return answer;
}

Json handle_failure(const Json& handle_id, const std::string& error) {
  Json answer = Json::object();
  answer["status"] = "error";
  answer["handle_id"] = handle_id;
  answer["error"] = error;
  return answer;
}

Json text_answer(const Json& answer) { return mcp::tool_text_result(core::json_dumps(answer)); }

// --- the tools ---------------------------------------------------------------

Json start_in_background(DevContainerManager& manager, const Json& repo, const Json& command,
                         const utils::Timer& timer) {
  Json answer;
  try {
    const auto run = manager.start_in_repo(text_argument(repo, "repo"), text_argument(command, "command"));
    answer = background_answer(repo, "running", run.handle_id, run.output_file);
  } catch (...) {
    dev_container_tool_logger().exception("run_in_repo (background) failed");
    answer = background_failure(repo, "Error starting background command: " + failure_message());
  }
  dev_container_tool_logger().info("run_in_repo (background) repo='{}' started in {} (handle_id={}, log={})",
                                   core::py_str(repo), timer.elapsed_formatted(), shown(answer, "handle_id"),
                                   shown(answer, "output_file"));
  return text_answer(answer);
}

Json run_in_foreground(DevContainerManager& manager, const Json& repo, const Json& command, const Json& timeout,
                       const Json& output_file_path, const utils::Timer& timer) {
  Json answer;
  try {
    answer = core::to_dict(manager.run_in_repo(text_argument(repo, "repo"), text_argument(command, "command"),
                                               integer_argument(timeout, "timeout_seconds"),
                                               output_file_argument(output_file_path)));
  } catch (...) {
    const std::string message = failure_message();
    dev_container_tool_logger().error("run_in_repo failed: {}", message);
    answer = foreground_failure(repo, output_file_path.is_string() ? output_file_path : kNoText,
                                "Error executing command: " + message, 0);
  }
  dev_container_tool_logger().info("run_in_repo repo='{}' command='{}' completed in {} (exit_code={}, log={})",
                                   core::py_str(repo), core::py_str(command), timer.elapsed_formatted(),
                                   shown(answer, "exit_code"), shown(answer, "output_file"));
  const std::string text = core::json_dumps(answer);
  dev_container_tool_logger().debug("run_in_repo result: {}", text);
  return mcp::tool_text_result(text);
}

Json run_in_repo(DevContainerManager& manager, const Json& args) {
  const Json& repo = argument(args, "repo", kNoText);
  const Json& command = argument(args, "command", kNoText);
  const Json& timeout = argument(args, "timeout_seconds", kRunTimeout);
  const Json& output_file_path = argument(args, "output_file_path", kNoValue);
  const bool background = truthy(argument(args, "run_in_background", kNoValue));
  dev_container_tool_logger().info(
      "[INVOCATION] run_in_repo called: repo={}, command={}, timeout={}, run_in_background={}", core::py_str(repo),
      core::py_str(command), core::py_str(timeout), background ? "True" : "False");
  const utils::Timer timer;
  // Commits, pushes and the like belong to the workflow's own steps.
  const std::optional<std::string> refusal =
      command.is_string() ? services::claudecode::get_git_command_denial_reason(command.get<std::string>())
                          : std::nullopt;
  if (core::has_text(refusal)) {
    dev_container_tool_logger().warning("BLOCKING run_in_repo command - {}", *refusal);
    return text_answer(background ? background_failure(repo, *refusal)
                                  : foreground_failure(repo, kNoText, *refusal, 1));
  }
  if (background) return start_in_background(manager, repo, command, timer);
  return run_in_foreground(manager, repo, command, timeout, output_file_path, timer);
}

Json kill_repo_run(DevContainerManager& manager, const Json& args) {
  const Json& handle_id = argument(args, "handle_id", kNoText);
  dev_container_tool_logger().info("[INVOCATION] kill_repo_run called: handle_id={}", core::py_str(handle_id));
  bool killed = false;
  try {
    killed = manager.kill_run(text_argument(handle_id, "handle_id"));
  } catch (...) {
    const std::string message = failure_message();
    dev_container_tool_logger().error("kill_repo_run failed: {}", message);
    return text_answer(handle_failure(handle_id, "Error killing run: " + message));
  }
  Json answer = Json::object();
  answer["status"] = killed ? "killed" : "unknown_handle";
  answer["handle_id"] = handle_id;
  const Json result = text_answer(answer);
  dev_container_tool_logger().info("kill_repo_run handle_id={} -> {}", core::py_str(handle_id),
                                   shown(answer, "status"));
  return result;
}

Json wait_for_repo_run(DevContainerManager& manager, const Json& args) {
  const Json& handle_id = argument(args, "handle_id", kNoText);
  const Json& timeout = argument(args, "timeout_seconds", kWaitTimeout);
  dev_container_tool_logger().info("[INVOCATION] wait_for_repo_run called: handle_id={}, timeout={}",
                                   core::py_str(handle_id), core::py_str(timeout));
  Json answer;
  try {
    answer = core::to_dict(
        manager.wait_for_run(text_argument(handle_id, "handle_id"), integer_argument(timeout, "timeout_seconds")));
  } catch (...) {
    const std::string message = failure_message();
    dev_container_tool_logger().error("wait_for_repo_run failed: {}", message);
    return text_answer(handle_failure(handle_id, "Error waiting for run: " + message));
  }
  const Json result = text_answer(answer);
  dev_container_tool_logger().info("wait_for_repo_run handle_id={} -> {} (exit_code={})", core::py_str(handle_id),
                                   shown(answer, "status"), shown(answer, "exit_code"));
  return result;
}

// Declared with a rebuild contract, but a volume already shows the host's
// changes inside the container: it rebuilds nothing.
Json rebuild_repo(DevContainerManager&, const Json& args) {
  dev_container_tool_logger().info("rebuild_repo called: repo={}, timeout={}",
                                   core::py_str(argument(args, "repo", kNoText)),
                                   core::py_str(argument(args, "timeout_seconds", kRebuildTimeout)));
  return mcp::tool_text_result(std::string(detail::REBUILD_REPO_ADVICE));
}

using ToolHandler = Json (*)(DevContainerManager&, const Json&);

ToolHandler handler_of(std::string_view tool) {
  if (tool == "run_in_repo") return run_in_repo;
  if (tool == "rebuild_repo") return rebuild_repo;
  if (tool == "kill_repo_run") return kill_repo_run;
  return wait_for_repo_run;
}

}  // namespace

agent_sdk::McpServerConfig create_dev_container_server(std::shared_ptr<DevContainerManager> manager) {
  auto server = std::make_shared<mcp::SdkMcpServer>();
  server->name = "dev_container";
  server->version = "1.0.0";
  for (const auto& text : detail::dev_container_tool_texts()) {
    mcp::SdkMcpTool tool;
    tool.name = std::string(text.name);
    tool.description = std::string(text.description);
    tool.input_schema = Json::parse(text.input_schema);
    // Missing arguments take the tools' own defaults, and a value of the
    // wrong kind is answered in the tool's own error form.
    tool.reads_arguments_as_sent = true;
    tool.handler = [manager, handler = handler_of(text.name)](const Json& args) { return handler(*manager, args); };
    server->tools.push_back(std::move(tool));
  }
  return std::shared_ptr<const mcp::SdkMcpServer>(std::move(server));
}

}  // namespace rirorer::mcp::tools
