// The tool-server protocol's answers to every message handed over in
// process (the standard input and output road: stdio_server_test.cpp).
#include "support/mcp/server.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testing/support/mcp/echo_server.hpp"

namespace rirorer::mcp {
namespace {

using core::Json;
using testing::echo_server;

// Replies are compared as dumped text, so the order of the keys counts as well as their values.
std::string answer(const std::string& message) { return handle_mcp_message(echo_server(), Json::parse(message)).dump(); }

// A version the server knows is echoed back to the client. An unknown one, or none at all, is
// answered with the newest, 2025-11-25, as a normal result and not as an error, which leaves it to
// the client to go on or give up.
TEST(McpServer, InitializeAnswersTheClientsVersionWhenServedElseTheNewest) {
  // Only the version differs between the replies, so the expected text is put together from the
  // fixed parts before and after it.
  const std::string head = R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":")";
  const std::string tail = R"(","capabilities":{"tools":{}},"serverInfo":{"name":"echo","version":"1.2.3"}}})";
  for (const std::string version : {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"})
    EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")" + version +
                     R"("}})"),
              head + version + tail);
  EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})"),
            head + "2025-11-25" + tail);
  // Without params there is no version to look up, which ends the same way as an unknown one.
  EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"), head + "2025-11-25" + tail);
}

// One message as it is sent and the exact reply expected for it; the name becomes part of the
// test's name, so it may hold only letters, digits and underscores.
struct MessageCase {
  std::string name;
  std::string message;
  std::string answer;
};

class McpMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(McpMessages, AnswerInProcess) { EXPECT_EQ(answer(GetParam().message), GetParam().answer); }

// Failures come back in two shapes. What goes wrong with a tool (it throws, is unknown, or its
// arguments do not fit its schema) is a result with isError set, so the caller reads the reason as
// the tool's text. What is wrong with the message itself is a JSON-RPC error: -32600 for no valid
// request, -32601 for an unknown method, -32602 for misfit params. The id returns as it was sent,
// the string "p" as well as a number; it is null where the message is no object and left out where
// a notification had none.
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
  // The first tool is "say", whose schema requires the string "word" and gives "times" a default
  // of 1, so each kind of check has something to act on. The copy keeps that schema; only the flag
  // and the handler change.
  SdkMcpTool raw = echo_server().tools.front();
  raw.reads_arguments_as_sent = true;
  // The handler returns the arguments it was given as text, which makes any change on the way to
  // it visible in the reply.
  raw.handler = [](const Json& arguments) { return tool_text_result(arguments.dump()); };
  const SdkMcpServer server{"raw", "1.0.0", {raw}};
  // In turn: the required word missing, the word of a wrong type, and a misfit "times" next to a
  // name the schema does not have. With the checks on, the first would end as "'word' is required"
  // and the second as "'word' must be a string".
  for (const std::string arguments : {R"({})", R"({"word":7})", R"({"times":"twice","other":null})"}) {
    const Json reply = handle_mcp_message(
        server, Json::parse(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"say","arguments":)" +
                            arguments + "}}"));
    // The arguments come back as text inside JSON, so they are dumped once more as a string to get
    // the same escapes: {"word":7} is expected as "{\"word\":7}". The match also needs the keys to
    // keep the order they were sent in, "times" before "other".
    EXPECT_EQ(reply.dump(), R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":)" +
                                Json(arguments).dump() + "}]}}");
  }
}

}  // namespace
}  // namespace rirorer::mcp
