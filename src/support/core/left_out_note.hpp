#pragma once
// The line put in front of a text whose beginning was left out to keep it
// within its bound (a log's tail, a command's output): what the reader
// sees first tells that more came before, and how many bytes.
#include <cstdint>
#include <string>

namespace rirorer::core {

inline std::string left_out_note(std::uint64_t bytes) {
  return "[... " + std::to_string(bytes) + " earlier bytes left out ...]\n";
}

}  // namespace rirorer::core
