// One line a client sends a tool server, through the handling the server
// programs use on their standard input (answer_line) and the worker's
// in-process servers use on the agent program's control messages
// (handle_mcp_message on the message as read). Whatever the line, the
// answer is a JSON-RPC answer that can be written out, and a request that
// carries an id is answered with that id.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/fuzz_targets.hpp"
#include "fuzz/scratch_file.hpp"
#include "support/core/json_parse.hpp"
#include "support/mcp/stdio_server.hpp"

namespace rirorer::fuzz {
namespace {

using core::Json;

// Tools of each kind the servers have: a schema with a required text and a
// default, arguments read as sent, a handler that throws.
const mcp::SdkMcpServer& server() {
  static const mcp::SdkMcpServer instance = [] {
    mcp::SdkMcpServer s;
    s.name = "fuzz";
    mcp::SdkMcpTool echo{"echo", "Echoes its arguments",
                         Json::parse(R"({"type":"object","properties":{"text":{"type":"string"},)"
                                     R"("count":{"type":"integer","default":1}},"required":["text"]})"),
                         [](const Json& arguments) {
                           return mcp::tool_text_result(arguments.dump(-1, ' ', false, Json::error_handler_t::replace));
                         }};
    mcp::SdkMcpTool as_sent = echo;
    as_sent.name = "as_sent";
    as_sent.reads_arguments_as_sent = true;
    mcp::SdkMcpTool fails{"fails", "", Json::object(), [](const Json&) -> Json { throw std::runtime_error("no"); }};
    s.tools = {echo, as_sent, fails};
    return s;
  }();
  return instance;
}

void check_answer(const Json& answer, const Json& message, const char* road) {
  const std::string where = std::string(" (") + road + ")";
  if (!answer.is_object() || answer.value("jsonrpc", "") != "2.0")
    property_failed("an answer that is no JSON-RPC object" + where);
  if (answer.contains("result") == answer.contains("error"))
    property_failed("an answer without exactly one of result and error" + where);
  (void)answer.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (message.is_object() && message.contains("id") && message.contains("method") &&
      (!answer.contains("id") || answer["id"] != message["id"]))
    property_failed("a request answered without its id" + where);
}

}  // namespace

int fuzz_mcp_request(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const Json message = core::parse_json_or_discarded(line);
  // A program reads one line at a time: a line break ends the request.
  if (line.find('\n') == std::string_view::npos) {
    const std::optional<std::string> answer = mcp::answer_line(server(), line);
    if (answer && answer->find('\n') != std::string::npos) property_failed("an answer of more than one line");
    if (answer) check_answer(core::parse_json(*answer), message, "standard input");
    if (!answer && message.is_object() && message.contains("id") && message.contains("method"))
      property_failed("a request with an id left unanswered");
  }
  if (!message.is_discarded()) check_answer(mcp::handle_mcp_message(server(), message), message, "in process");
  return 0;
}

}  // namespace rirorer::fuzz
