#pragma once
// The output file of a run in a container, as the step executor and the CI
// baseline verifier read it to judge the run: its end, where a failing run
// tells why, every byte sequence that is not UTF-8 replaced by U+FFFD.
//
//   no file at the path                      absent
//   it holds up to `max_bytes` bytes         all of it
//   it holds more                            core::left_out_note of the bytes
//                                            before, then its last `max_bytes`
//                                            bytes from a character boundary on
//   it cannot be opened or read, or is no    core::OSError naming the path
//     regular file (a folder, a pipe)
#include <cstddef>
#include <optional>
#include <string>

namespace rirorer::workflow::node_action::detail {

// The most of a run's output file that is read.
inline constexpr std::size_t RUN_LOG_BYTES = 16 * 1024 * 1024;

std::optional<std::string> read_run_log_file(const std::string& path, std::size_t max_bytes = RUN_LOG_BYTES);

}  // namespace rirorer::workflow::node_action::detail
