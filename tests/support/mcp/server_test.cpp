// The tool-server protocol's answers, on both roads: every message handed
// over in process, and one line at a time as a program's standard input
// and output serve them.
#include "support/mcp/server.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

#include "support/core/errors.hpp"
#include "support/mcp/stdio_server.hpp"
#include "support/process/unique_fd.hpp"

namespace rirorer::mcp {
namespace {

using core::Json;

SdkMcpServer echo_server() {
  SdkMcpTool say{"say", "Says a word",
                 Json::parse(R"({"type":"object","properties":{"word":{"type":"string"},)"
                             R"("times":{"type":"integer","default":1}},"required":["word"]})"),
                 [](const Json& arguments) {
                   return tool_text_result(arguments["word"].get<std::string>() + " x" + arguments["times"].dump());
                 }};
  SdkMcpTool broken{"check", "Checks", Json::object(), [](const Json&) -> Json { throw core::Error("broken"); }};
  return SdkMcpServer{"echo", "1.2.3", {say, broken}};
}

// A descriptor that reads `text`, then its end: a pipe written and closed.
process::UniqueFd input_of(const std::string& text) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw core::OSError("pipe2 failed");
  process::UniqueFd read_end(ends[0]);
  const process::UniqueFd write_end(ends[1]);
  if (::write(write_end.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw core::OSError("writing the pipe failed");
  return read_end;
}

std::string answer(const std::string& message) { return handle_mcp_message(echo_server(), Json::parse(message)).dump(); }

TEST(McpServer, InitializeAnswersTheClientsVersionWhenServedElseTheNewest) {
  const std::string head = R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":")";
  const std::string tail = R"(","capabilities":{"tools":{}},"serverInfo":{"name":"echo","version":"1.2.3"}}})";
  for (const std::string version : {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"})
    EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")" + version +
                     R"("}})"),
              head + version + tail);
  EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})"),
            head + "2025-11-25" + tail);
  EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"), head + "2025-11-25" + tail);
}

struct MessageCase {
  std::string name;
  std::string message;
  std::string answer;
};

class McpMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(McpMessages, AnswerInProcess) { EXPECT_EQ(answer(GetParam().message), GetParam().answer); }

INSTANTIATE_TEST_SUITE_P(
    Table, McpMessages,
    ::testing::Values(
        MessageCase{"ping", R"({"jsonrpc":"2.0","id":"p","method":"ping"})", R"({"jsonrpc":"2.0","id":"p","result":{}})"},
        MessageCase{"tools_in_order", R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})",
                    R"({"jsonrpc":"2.0","id":2,"result":{"tools":[{"name":"say","description":"Says a word",)"
                    R"("inputSchema":{"type":"object","properties":{"word":{"type":"string"},)"
                    R"("times":{"type":"integer","default":1}},"required":["word"]}},)"
                    R"({"name":"check","description":"Checks","inputSchema":{}}]}})"},
        MessageCase{"call_with_a_default_filled_in",
                    R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"say","arguments":{"word":"hi"}}})",
                    R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"hi x1"}]}})"},
        MessageCase{"a_thrown_error_is_a_failed_call", R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"check"}})",
                    R"({"jsonrpc":"2.0","id":4,"result":{"content":[{"type":"text","text":"broken"}],"isError":true}})"},
        MessageCase{"a_required_argument_missing",
                    R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"say","arguments":{}}})",
                    R"({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":)"
                    R"("Invalid arguments for tool 'say': 'word' is required"}],"isError":true}})"},
        MessageCase{"a_string_argument_of_another_type",
                    R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"say","arguments":{"word":7}}})",
                    R"({"jsonrpc":"2.0","id":6,"result":{"content":[{"type":"text","text":)"
                    R"("Invalid arguments for tool 'say': 'word' must be a string"}],"isError":true}})"},
        MessageCase{"an_unknown_tool", R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"nope"}})",
                    R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"Tool 'nope' not found"}],)"
                    R"("isError":true}})"},
        MessageCase{"a_call_without_a_name", R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{}})",
                    R"({"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"Invalid params: no tool name"}})"},
        MessageCase{"arguments_that_are_no_object",
                    R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"say","arguments":[1]}})",
                    R"({"jsonrpc":"2.0","id":9,"error":{"code":-32602,)"
                    R"("message":"Invalid params: arguments must be an object"}})"},
        MessageCase{"params_that_are_no_object", R"({"jsonrpc":"2.0","id":10,"method":"tools/list","params":3})",
                    R"({"jsonrpc":"2.0","id":10,"error":{"code":-32602,"message":"Invalid params: params must be an object"}})"},
        MessageCase{"no_method", R"({"jsonrpc":"2.0","id":11})",
                    R"({"jsonrpc":"2.0","id":11,"error":{"code":-32600,"message":"Invalid Request"}})"},
        MessageCase{"no_object", R"([1,2])", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
        MessageCase{"an_unknown_method", R"({"jsonrpc":"2.0","id":12,"method":"resources/list"})",
                    R"({"jsonrpc":"2.0","id":12,"error":{"code":-32601,"message":"Method 'resources/list' not found"}})"},
        // The agent's control channel answers every message it hands over.
        MessageCase{"a_notification_in_process", R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
                    R"({"jsonrpc":"2.0","result":{}})"},
        // Sent with an id, it is a request: its client waits for that id.
        MessageCase{"a_notification_with_an_id", R"({"jsonrpc":"2.0","id":14,"method":"notifications/foo"})",
                    R"({"jsonrpc":"2.0","id":14,"result":{}})"}),
    [](const auto& info) { return info.param.name; });

// A tool that answers missing or misfit arguments itself sees them as sent:
// no required name enforced, no type checked, no default filled in.
TEST(McpServer, AToolThatReadsItsArgumentsAsSentGetsThemUnchecked) {
  SdkMcpTool raw = echo_server().tools.front();
  raw.reads_arguments_as_sent = true;
  raw.handler = [](const Json& arguments) { return tool_text_result(arguments.dump()); };
  const SdkMcpServer server{"raw", "1.0.0", {raw}};
  for (const std::string arguments : {R"({})", R"({"word":7})", R"({"times":"twice","other":null})"}) {
    const Json reply = handle_mcp_message(
        server, Json::parse(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"say","arguments":)" +
                            arguments + "}}"));
    EXPECT_EQ(reply.dump(), R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":)" +
                                Json(arguments).dump() + "}]}}");
  }
}

TEST(McpStdioServer, OneAnswerPerRequestLineAndNoneForNotificationsOrBlankLines) {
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
  EXPECT_EQ(out.str(), "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"a\xEF\xBF\xBD\"}]}}\n");
}

}  // namespace
}  // namespace rirorer::mcp
