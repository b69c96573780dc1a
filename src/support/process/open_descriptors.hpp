#pragma once
// How many file descriptors this process holds open, from its own
// /proc/self/fd (which a non-dumpable process still reads), the one the
// listing itself holds left out. Nothing when the folder cannot be read.
// A long-running program logs it after each unit of work, so that a
// descriptor left open by each one shows as a count that grows.
#include <cstddef>
#include <optional>

namespace rirorer::process {

std::optional<std::size_t> count_open_descriptors();

}  // namespace rirorer::process
