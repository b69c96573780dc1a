#pragma once
// The start of a file tool server program: the base folder is its first
// argument (later ones are ignored), then it serves over standard input and
// output until the input closes.
//
//   no argument          "Please provide the base path as a command-line argument."  exit 1
//   no folder there      "<path> is not a valid directory."                          exit 1
//   the input closed                                                                 exit 0
//   a read fails         "Cannot read the requests: <reason>"                        exit 1
//   a write fails        (the client is gone)                                        exit 1
#include <string>

#include "support/mcp/server.hpp"

namespace rirorer::mcp::tools {

using ServerMaker = SdkMcpServer (*)(const std::string& base);

int run_file_tool_program(int argc, char** argv, ServerMaker make_server);

}  // namespace rirorer::mcp::tools
