#pragma once
// How values stand inside trace and log texts: a text as itself; a list as
// [a, b]; a map as {key: value} in its own order; a text inside a list or
// map between single quotes with line breaks as \n (and ' as \'); true,
// false and null as True, False and None; numbers as JSON writes them.
//
//   printed_form("first")                      -> first
//   printed_form(["first", "sec\nond"])        -> ['first', 'sec\nond']
//   printed_form({"id": "c1", "n": 2})         -> {'id': 'c1', 'n': 2}
#include <string>

#include "support/chat/messages.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::chat {

std::string printed_form(const core::Json& value);

// A tool call as a record: {"name", "args", "id", "type": "tool_call"}.
core::Json tool_call_record(const ToolCall& call);

// A text as it stands inside a printed list or map.
std::string quoted_text(const std::string& text);

}  // namespace rirorer::chat
