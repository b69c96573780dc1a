#pragma once
// The program's own file tool servers, started for one project folder for
// the length of a scope, as the tools of a tool-calling agent.
//
//   auto scope = file_reader_and_writer_mcp_client(project_path);
//   run_tool_agent(model, scope.get_tools(), {}, messages, config);
//   // leaving the scope, on every way out, ends the servers
//
//   file_reader_mcp_client(p)             file_reader_tool: list_directory,
//                                         get_file_content
//   file_reader_and_writer_mcp_client(p)  file_reader_tool, then
//                                         file_editor_tool: modify_file too
//
// Opening writes one debug line on the root logger naming the server program
// and p (the editor alone when both start), then starts each
// server from the argument vector {server program, p} with this program's
// environment less the worker's credentials and every value that holds a
// registered secret (the servers need none), and loads its tools. It fails
//   p absent                      core::InvalidValueError, before any server starts
//   p no folder                   core::ConnectionError: the server ends at once
//   a server silent for 60 s      core::TimeoutError
// and a failed opening leaves no server running. Each scope starts servers
// of its own; they are not registered with the process registry (as
// children of the process layer, its clean-up on a signal still ends them).
//
// get_tools(): per tool its name, description and input schema as the
// server lists them; a call forwards tools/call and answers the texts of
// the result's text items joined by "\n". A result marked as an error
// throws its text (core::RuntimeError), which the agent hands the model as
// an error answer; a call after the scope has closed throws
// core::ConnectionError.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workflow/graph/tool_agent.hpp"

namespace rirorer::mcp {
class McpStdioClient;
}  // namespace rirorer::mcp

namespace rirorer::workflow::node_action {

// program_data_dir() / "mcp" / "tools" / <server>, absolute.
std::string file_reader_tool_path();
std::string file_editor_tool_path();

// The connected servers of one scope; closing them is its destructor's.
class McpClientScope {
 public:
  McpClientScope(McpClientScope&&) noexcept;
  McpClientScope& operator=(McpClientScope&&) = delete;
  ~McpClientScope();

  std::vector<graph_utils::AgentTool> get_tools() const;

 private:
  friend McpClientScope file_reader_mcp_client(const std::optional<std::string>& project_path);
  friend McpClientScope file_reader_and_writer_mcp_client(const std::optional<std::string>& project_path);
  // Starts the servers in order; one that fails closes those before it.
  McpClientScope(const std::vector<std::string>& server_paths, const std::string& project_path);

  std::vector<std::shared_ptr<mcp::McpStdioClient>> clients_;
  std::vector<graph_utils::AgentTool> tools_;
};

McpClientScope file_reader_mcp_client(const std::optional<std::string>& project_path);
McpClientScope file_reader_and_writer_mcp_client(const std::optional<std::string>& project_path);

}  // namespace rirorer::workflow::node_action
