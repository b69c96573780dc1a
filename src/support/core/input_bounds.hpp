#pragma once
// Bounds in bytes on what a tool server takes in whole from outside. Each is
// set above what a server rightly answers (a 100 MB text file, a 50 MB
// request line) and well below what would exhaust the memory of a machine
// that builds the answer, which costs several times its input (a NUL byte
// goes out as six).
//
//   a request line longer than MAX_REQUEST_LINE_BYTES   dropped, read on to its end unkept; an invalid-request error
//   a file larger than MAX_SERVED_FILE_BYTES            its call fails, before it is read when its size at open
//                                                       tells, else once its read passes the bound
#include <cstddef>

namespace rirorer::core {

inline constexpr std::size_t MAX_REQUEST_LINE_BYTES = std::size_t{128} << 20;
inline constexpr std::size_t MAX_SERVED_FILE_BYTES = std::size_t{128} << 20;

}  // namespace rirorer::core
