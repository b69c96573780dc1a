#include "testing/allocation_bound.hpp"

#include <cstdlib>

#include "testing/locations.hpp"

namespace rirorer::testing {

std::map<std::string, std::string> allocation_bound_env(std::size_t bytes) {
  // The preloaded library comes before the sanitizer's runtime, and memory
  // from its malloc goes back through the sanitizer's operator delete.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string options = asan ? std::string(asan) + ":" : "";
  options += "verify_asan_link_order=0:alloc_dealloc_mismatch=0";
  return {{"LD_PRELOAD", test_program("bounded_new.so")},
          {"RIRORER_TEST_MAX_ALLOCATION", std::to_string(bytes)},
          {"ASAN_OPTIONS", options}};
}

}  // namespace rirorer::testing
