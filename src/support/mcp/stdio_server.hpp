#pragma once
// Serving a tool server over a program's standard input and output: one
// JSON-RPC message per line each way and nothing else on the output. A
// notification (a message without an id) is never answered; a line that is
// no JSON is answered with a parse error, a line nested deeper than
// core::MAX_JSON_NESTING with an invalid request (id null, the reason in the
// error's "data"), and serving goes on; a blank line is passed over. An
// answer that cannot be built or written out fails its one request
// (failed_answer).
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "support/mcp/server.hpp"

namespace rirorer::mcp {

// A line of blanks alone, which both sides pass over.
bool is_blank_line(std::string_view line);

// The text of the answer to one input line, without its line end, or
// nothing when none is due.
std::optional<std::string> answer_line(const SdkMcpServer& server, std::string_view line);

// Serves until `in` ends: 0 then, 1 when `out` fails (the client is gone).
int serve_stdio(const SdkMcpServer& server, std::istream& in, std::ostream& out);

}  // namespace rirorer::mcp
