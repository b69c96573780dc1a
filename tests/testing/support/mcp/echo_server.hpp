#pragma once
// A small tool server for the protocol's tests, on either road:
//
//   tool    arguments                          answer
//   say     {"word": text, "times": 1 default}  the text "<word> x<times>"
//   check   anything                           throws core::Error("broken")
#include "support/mcp/server.hpp"

namespace rirorer::mcp::testing {

// The server "echo", version "1.2.3", with `say` and then `check`.
SdkMcpServer echo_server();

}  // namespace rirorer::mcp::testing
