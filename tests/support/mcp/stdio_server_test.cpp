// The tool-server protocol one line at a time, as a program's standard
// input and output serve it.
#include "support/mcp/stdio_server.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/core/errors.hpp"
#include "support/process/unique_fd.hpp"
#include "testing/support/mcp/echo_server.hpp"

namespace rirorer::mcp {
namespace {

using core::Json;
using testing::echo_server;

// A descriptor that reads `text`, then its end: a pipe written and closed.
process::UniqueFd input_of(const std::string& text) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw core::OSError("pipe2 failed");
  process::UniqueFd read_end(ends[0]);
  // This end closes when the function returns, and that gives the reader its end of input; left
  // open, the server would wait for more lines forever.
  const process::UniqueFd write_end(ends[1]);
  // Nobody reads yet, so the text has to fit into the pipe's buffer, or this write would block.
  if (::write(write_end.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw core::OSError("writing the pipe failed");
  return read_end;
}

// Seven lines go in and three answers come out: the parse error, the ping and the tool call. The
// line with a result but no method is a response, not a request, and gets no answer either.
TEST(McpStdioServer, OneAnswerPerRequestLineAndNoneForNotificationsOrBlankLines) {
  // The ping ends in a carriage return and a newline, and the last line has no newline at all;
  // both must still be answered.
  const process::UniqueFd in = input_of(
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "\n"
      "{not json\n"
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\r\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":1}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":9,\"result\":{}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"say\",\"arguments\":"
      "{\"word\":\"\\u00e9\"}}}");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(serve_stdio(echo_server(), in.get(), out, err), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(out.str(),
            "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error\"}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"\xC3\xA9 x1\"}]}}\n");
}

TEST(McpStdioServer, TextThatIsNotUtf8GoesOutReplacedInsteadOfStoppingTheServer) {
  SdkMcpServer server{"raw", "1", {{"name", "", Json::object(), [](const Json&) { return tool_text_result("a\xFF"); }}}};
  const process::UniqueFd in =
      input_of("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"name\"}}\n");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(serve_stdio(server, in.get(), out, err), 0);
  // The lone byte FF is replaced by U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(out.str(), "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"a\xEF\xBF\xBD\"}]}}\n");
}

}  // namespace
}  // namespace rirorer::mcp
