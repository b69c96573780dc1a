/*
 * Builds a tool server value with one tool that answers from its arguments and one that always
 * throws.
 */
#include "testing/support/mcp/echo_server.hpp"

#include <string>

#include "support/core/errors.hpp"

namespace rirorer::mcp::testing {

using core::Json;

SdkMcpServer echo_server() {
  SdkMcpTool say{"say", "Says a word",
                 Json::parse(R"({"type":"object","properties":{"word":{"type":"string"},)"
                             R"("times":{"type":"integer","default":1}},"required":["word"]})"),
                 [](const Json& arguments) {
                   // `times` is read with no fallback here, so the schema's default must be filled
                   // in before the call; "hi" and 2 give "hi x2".
                   return tool_text_result(arguments["word"].get<std::string>() + " x" + arguments["times"].dump());
                 }};
  SdkMcpTool broken{"check", "Checks", Json::object(), [](const Json&) -> Json { throw core::Error("broken"); }};
  return SdkMcpServer{"echo", "1.2.3", {say, broken}};
}

}  // namespace rirorer::mcp::testing
