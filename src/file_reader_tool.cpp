// The file reader tool server: a project's files for a chat model, over
// standard input and output. Installed in share/rirorer/mcp/tools.
#include "mcp/tools/file_tools/file_reader_tool.hpp"
#include "mcp/tools/file_tools/tool_program.hpp"

int main(int argc, char** argv) {
  return rirorer::mcp::tools::run_file_tool_program(argc, argv, rirorer::mcp::tools::make_file_reader_server);
}
