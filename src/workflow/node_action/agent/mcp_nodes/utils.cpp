#include "workflow/node_action/agent/mcp_nodes/utils.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include "support/core/errors.hpp"
#include "support/logging/logging.hpp"
#include "support/mcp/stdio_client.hpp"
#include "utils/program_location.hpp"
#include "utils/worker_credentials.hpp"

namespace rirorer::workflow::node_action {

namespace {

using core::Json;

std::string tool_server_path(const char* name) {
  return std::filesystem::absolute(utils::program_data_dir() / "mcp" / "tools" / name).string();
}

// The server's key: the name of its program.
std::string server_key(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The texts of the result's text items, joined by "\n"; an error result
// throws them.
std::string result_text(const Json& result) {
  std::string text;
  bool first = true;
  if (const auto content = result.find("content"); content != result.end() && content->is_array())
    for (const Json& item : *content) {
      if (!item.is_object() || item.value("type", "") != "text") continue;
      if (!first) text += "\n";
      text += item.value("text", "");
      first = false;
    }
  if (result.value("isError", false)) throw core::RuntimeError(text);
  return text;
}

graph_utils::AgentTool agent_tool(const std::shared_ptr<mcp::McpStdioClient>& client, mcp::McpTool tool) {
  std::weak_ptr<mcp::McpStdioClient> server = client;
  const std::string name = tool.name;
  return {{std::move(tool.name), std::move(tool.description), std::move(tool.input_schema)},
          [server, name](const Json& args) {
            const std::shared_ptr<mcp::McpStdioClient> open = server.lock();
            if (!open) throw core::ConnectionError("The tool server of " + name + " is closed");
            return result_text(open->call_tool(name, args));
          }};
}

}  // namespace

std::string file_reader_tool_path() { return tool_server_path("file_reader_tool"); }
std::string file_editor_tool_path() { return tool_server_path("file_editor_tool"); }

McpClientScope::McpClientScope(const std::vector<std::string>& server_paths, const std::string& project_path) {
  const auto environment = utils::environment_without_credentials(utils::RegisteredSecrets::Drop);
  for (const std::string& path : server_paths) {
    auto client = std::make_shared<mcp::McpStdioClient>(
        mcp::McpServerCommand{server_key(path), {path, project_path}, environment});
    clients_.push_back(client);
    for (mcp::McpTool& tool : client->list_tools()) tools_.push_back(agent_tool(client, std::move(tool)));
  }
}

McpClientScope::McpClientScope(McpClientScope&&) noexcept = default;

McpClientScope::~McpClientScope() {
  // Last started, first closed; the tools handed out only point at them.
  for (auto client = clients_.rbegin(); client != clients_.rend(); ++client) {
    try {
      (*client)->close();
    } catch (const std::exception& error) {
      logging::root_logger().warning("Closing the tool server {} failed: {}", (*client)->name(), error.what());
    }
  }
}

std::vector<graph_utils::AgentTool> McpClientScope::get_tools() const { return tools_; }

namespace {

const std::string& opened_path(const std::optional<std::string>& project_path) {
  if (!project_path) throw core::InvalidValueError("The file tool servers need a project path; none is given");
  return *project_path;
}

}  // namespace

McpClientScope file_reader_mcp_client(const std::optional<std::string>& project_path) {
  const std::string reader = file_reader_tool_path();
  logging::root_logger().debug("FILE_READER_TOOL PATH: {}, PROJECT_PATH: {}", reader, project_path.value_or("None"));
  return McpClientScope({reader}, opened_path(project_path));
}

McpClientScope file_reader_and_writer_mcp_client(const std::optional<std::string>& project_path) {
  const std::string editor = file_editor_tool_path();
  logging::root_logger().debug("FILE_EDITOR_TOOL PATH: {}, PROJECT_PATH: {}", editor, project_path.value_or("None"));
  return McpClientScope({file_reader_tool_path(), editor}, opened_path(project_path));
}

}  // namespace rirorer::workflow::node_action
