#pragma once
// The last lines of a run's log file and how many it holds, for the answers
// about background runs.
//
// | file                 | result                                                  |
// |----------------------|---------------------------------------------------------|
// | missing              | ("", 0)                                                 |
// | present              | the last `max_lines` lines joined by "\n", the count;    |
// |                      | bytes that are not UTF-8 read as U+FFFD; lines end at   |
// |                      | every line break str.splitlines knows (LF, CR, CR LF,   |
// |                      | U+2028 ...), a final one starts no further line         |
// | present, unreadable  | the read failure (core::OSError by kind)                |
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "services/devcontainer/helpers/devcontainer_cli.hpp"

namespace rirorer::services::devcontainer::detail {

std::pair<std::string, std::int64_t> read_log_tail(const std::string& log_path, std::size_t max_lines = TAIL_LINES);

}  // namespace rirorer::services::devcontainer::detail
