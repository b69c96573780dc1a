// The libFuzzer entry of one target; the build names the target's function
// in RIRORER_FUZZ_TARGET (fuzz/CMakeLists.txt).
#include "fuzz/fuzz_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return rirorer::fuzz::RIRORER_FUZZ_TARGET(data, size);
}
