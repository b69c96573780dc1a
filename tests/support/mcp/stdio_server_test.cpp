// The tool-server protocol one line at a time, as a program's standard
// input and output serve it.
#include "support/mcp/stdio_server.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/support/mcp/echo_server.hpp"

namespace rirorer::mcp {
namespace {

using core::Json;
using testing::echo_server;

TEST(McpStdioServer, OneAnswerPerRequestLineAndNoneForNotificationsOrBlankLines) {
  std::istringstream in(
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "\n"
      "{not json\n"
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\r\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":1}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":9,\"result\":{}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"say\",\"arguments\":"
      "{\"word\":\"\\u00e9\"}}}");
  std::ostringstream out;
  EXPECT_EQ(serve_stdio(echo_server(), in, out), 0);
  EXPECT_EQ(out.str(),
            "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error\"}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"\xC3\xA9 x1\"}]}}\n");
}

TEST(McpStdioServer, TextThatIsNotUtf8GoesOutReplacedInsteadOfStoppingTheServer) {
  SdkMcpServer server{"raw", "1", {{"name", "", Json::object(), [](const Json&) { return tool_text_result("a\xFF"); }}}};
  std::istringstream in("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"name\"}}\n");
  std::ostringstream out;
  EXPECT_EQ(serve_stdio(server, in, out), 0);
  EXPECT_EQ(out.str(), "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"a\xEF\xBF\xBD\"}]}}\n");
}

}  // namespace
}  // namespace rirorer::mcp
