#pragma once
// Reading back a file that a child process wrote (a run's log, a test
// runner's log) without holding more of it than a bound: the file is opened
// once, judged by its descriptor, and only its last bytes are read.
//
// open_regular_if_present(path, what):
// | the path                              | result                                  |
// |---------------------------------------|-----------------------------------------|
// | nothing there                         | absent                                  |
// | a regular file                        | its descriptor, open for reading        |
// | a folder                              | IsADirectoryError                       |
// | a pipe, a device, a socket            | OSError, not a regular file (nothing    |
// |                                       | blocks on a pipe)                       |
// | cannot be opened (no permission)      | OSError                                 |
// Each error names `what` and the path.
//
// read_range_tail(fd, from, to, max_bytes, message): the bytes [from, to)
// of the open file, at most the last max_bytes of them. A range cut so
// begins on a character boundary (core::character_boundary_from), and
// left_out counts the range's bytes before it. A file shorter than `to`
// gives what it holds; a failed read is an OSError with `message`.
//
// read_tail_if_present(path, what, max_bytes): the two above for the whole
// file (its size as fstat tells it when opened).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "support/process/unique_fd.hpp"

namespace rirorer::os_path {

struct FileTail {
  std::string bytes;
  std::uint64_t left_out = 0;
  friend bool operator==(const FileTail&, const FileTail&) = default;
};

std::optional<process::UniqueFd> open_regular_if_present(const std::string& path, const std::string& what);

FileTail read_range_tail(int fd, std::uint64_t from, std::uint64_t to, std::size_t max_bytes,
                         const std::string& message);

std::optional<FileTail> read_tail_if_present(const std::string& path, const std::string& what, std::size_t max_bytes);

}  // namespace rirorer::os_path
