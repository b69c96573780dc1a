#pragma once
// A gzip stream of NUL bytes, for answers that decode to far more than they
// weigh on the wire (256 MiB come as 1.1 MiB).
#include <cstddef>
#include <string>

namespace rirorer::testing {

// The gzip stream of `size` NUL bytes, made piece by piece: only the
// stream itself is ever held.
std::string gzip_of_zeros(std::size_t size);

}  // namespace rirorer::testing
