#include "support/mcp/stdio_server.hpp"

#include <exception>

#include "support/core/json_parse.hpp"

namespace rirorer::mcp {

namespace {

using core::Json;

// A file name that is not UTF-8 must not stop the server: such bytes go
// out as U+FFFD.
std::string wire_text(const Json& message) { return message.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json invalid_request(const std::string& reason) {
  Json answer = error_reply(nullptr, kInvalidRequest, "Invalid Request");
  answer["error"]["data"] = reason;
  return answer;
}

}  // namespace

bool is_blank_line(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

std::optional<std::string> answer_line(const SdkMcpServer& server, std::string_view line) {
  if (is_blank_line(line)) return std::nullopt;
  Json message;
  try {
    message = core::parse_json(line);
  } catch (const core::JsonNestingError& error) {
    // Well-formed perhaps, but refused unread: its id stays unknown.
    return wire_text(invalid_request(error.what()));
  } catch (const Json::exception&) {
    return wire_text(error_reply(nullptr, kParseError, "Parse error"));
  } catch (const std::exception& error) {
    return wire_text(failed_answer(nullptr, error.what()));
  }
  if (message.is_object() && !message.contains("id")) return std::nullopt;  // a notification
  // A client's answer to a request of ours: this server sends none.
  if (message.is_object() && !message.contains("method") && (message.contains("result") || message.contains("error")))
    return std::nullopt;
  std::optional<Json> answer = handle_mcp_message(server, message);
  std::string reason;
  try {
    return wire_text(*answer);
  } catch (const std::exception& error) {
    reason = error.what();
  }
  answer.reset();  // what could not be written out makes room for what can
  return wire_text(failed_answer(message, reason));
}

int serve_stdio(const SdkMcpServer& server, std::istream& in, std::ostream& out) {
  std::string line;
  while (std::getline(in, line)) {
    const std::optional<std::string> answer = answer_line(server, line);
    if (!answer) continue;
    out << *answer << '\n' << std::flush;
    if (!out) return 1;
  }
  return 0;
}

}  // namespace rirorer::mcp
