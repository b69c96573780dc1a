#pragma once
// The file tool server programs of the build, started for a test through
// the tool-server client.
//
//   mcp::McpStdioClient reader(file_tool_command(file_reader_tool_path(), {project}));
//   call_text(reader.call_tool("list_directory", {{"path", "src"}}))
#include <string>
#include <vector>

#include "support/core/json_fwd.hpp"
#include "support/mcp/stdio_client.hpp"

namespace rirorer::testing {

// The installed programs of the build (share/rirorer/mcp/tools).
std::string file_reader_tool_path();
std::string file_editor_tool_path();

// The program with its arguments, in this program's environment less the
// worker's credentials; `prefix` runs before the program (e.g. {"bash", "-c",
// "ulimit -f 1; exec \"$0\" \"$@\""}).
mcp::McpServerCommand file_tool_command(const std::string& program, const std::vector<std::string>& args,
                                        const std::vector<std::string>& prefix = {});

// The text of a tool result's first item.
std::string call_text(const core::Json& result);

// Request lines as a client writes them, each with its line feed.
std::string call_line(int id, const std::string& tool, const core::Json& arguments);
std::string ping_line(int id);

}  // namespace rirorer::testing
