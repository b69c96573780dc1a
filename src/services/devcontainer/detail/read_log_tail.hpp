#pragma once
// The last lines of a run's log file and how many it holds, for the answers
// about background runs. The file is read once from start to end in
// chunks, its lines counted on the way with the start of the last
// `max_lines` of them kept, and then only those lines are read again: a log
// of any size costs a chunk and the tail in memory.
//
// | file                   | result                                              |
// |------------------------|-----------------------------------------------------|
// | missing                | {"", 0, false}                                      |
// | present                | the last `max_lines` lines joined by "\n", the      |
// |                        | count; bytes that are not UTF-8 read as U+FFFD;     |
// |                        | lines end at every line break str.splitlines knows  |
// |                        | (LF, CR, CR LF, U+2028 ...), a final one starts no  |
// |                        | further line                                        |
// | those lines come to    | cut: their last `max_bytes` bytes from a character  |
// | more than `max_bytes`  | boundary on (an LF first, the end of a CR LF, goes  |
// |                        | too), after core::left_out_note of the bytes        |
// |                        | left out; the count stays whole                     |
// | present, unreadable,   | the read failure (core::OSError by kind)            |
// | or no regular file     |                                                     |
//
// A file that grows meanwhile is answered as it was when the count reached
// its end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/devcontainer/helpers/devcontainer_cli.hpp"

namespace rirorer::services::devcontainer::detail {

// How much of the file one read takes.
inline constexpr std::size_t LOG_READ_CHUNK = 64 * 1024;

struct LogTail {
  std::string text;
  std::int64_t total_lines = 0;
  bool cut = false;  // the last lines were longer than max_bytes
  friend bool operator==(const LogTail&, const LogTail&) = default;
};

LogTail read_log_tail(const std::string& log_path, std::size_t max_lines = TAIL_LINES,
                      std::size_t max_bytes = TAIL_BYTES);

}  // namespace rirorer::services::devcontainer::detail
