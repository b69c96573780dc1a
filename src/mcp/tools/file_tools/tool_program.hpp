#pragma once
// The start of a file tool server program: the base folder is its first
// argument (later ones are ignored), then it serves over standard input and
// output until the input closes. A failure other than a write says why on
// standard error.
//
//   no argument          asks for the base path                     exit 1
//   no folder there      names the path as no valid directory       exit 1
//   the input closed                                                exit 0
//   a read fails         names the reason                           exit 1
//   a write fails        (the client is gone)                       exit 1
#include <string>

#include "support/mcp/server.hpp"

namespace rirorer::mcp::tools {

using ServerMaker = SdkMcpServer (*)(const std::string& base);

int run_file_tool_program(int argc, char** argv, ServerMaker make_server);

}  // namespace rirorer::mcp::tools
