#pragma once
// Serving a tool server over a program's standard input and output: one
// JSON-RPC message per line each way and nothing else on the output. A
// notification (a message without an id) is never answered; a line that is
// no JSON is answered with a parse error, a line nested deeper than
// core::MAX_JSON_NESTING or longer than core::MAX_REQUEST_LINE_BYTES with an
// invalid request (id null, the reason in the error's "data"), and serving
// goes on; a blank line is passed over. A line over the bound is dropped
// once it passes the bound and read on to its line feed without being kept.
// An answer that cannot be built or written out fails its one request
// (failed_answer).
//
//   the input ends                     -> 0
//   a write to `out` fails             -> 1 (the client is gone)
//   a read of the input fails          -> 1, the reason on `err`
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

// Serves the requests read from the descriptor `in` until it ends.
int serve_stdio(const SdkMcpServer& server, int in, std::ostream& out, std::ostream& err);

}  // namespace rirorer::mcp
