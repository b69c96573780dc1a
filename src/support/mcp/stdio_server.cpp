#include "support/mcp/stdio_server.hpp"

#include <string>

#include "support/core/json_parse.hpp"

namespace rirorer::mcp {

using core::Json;

bool is_blank_line(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

std::optional<Json> answer_line(const SdkMcpServer& server, std::string_view line) {
  if (is_blank_line(line)) return std::nullopt;
  Json message;
  try {
    message = core::parse_json(line);
  } catch (const core::JsonNestingError& error) {
    // Well-formed perhaps, but refused unread: its id stays unknown.
    Json answer = error_reply(nullptr, kInvalidRequest, "Invalid Request");
    answer["error"]["data"] = error.what();
    return answer;
  } catch (const Json::exception&) {
    return error_reply(nullptr, kParseError, "Parse error");
  }
  if (message.is_object() && !message.contains("id")) return std::nullopt;  // a notification
  // A client's answer to a request of ours: this server sends none.
  if (message.is_object() && !message.contains("method") && (message.contains("result") || message.contains("error")))
    return std::nullopt;
  return handle_mcp_message(server, message);
}

int serve_stdio(const SdkMcpServer& server, std::istream& in, std::ostream& out) {
  std::string line;
  while (std::getline(in, line)) {
    const std::optional<Json> answer = answer_line(server, line);
    if (!answer) continue;
    // A file name that is not UTF-8 must not stop the server: such bytes go
    // out as U+FFFD.
    out << answer->dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
    if (!out) return 1;
  }
  return 0;
}

}  // namespace rirorer::mcp
