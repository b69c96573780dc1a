// Prints core::keyed_string_hash of each argument, one a line in decimal: the
// hash as a process of its own draws its key, for the tests that compare it
// across processes.
#include <cstdio>

#include "support/core/keyed_string_hash.hpp"

int main(int argc, char** argv) {
  for (int text = 1; text < argc; ++text) std::printf("%zu\n", rirorer::core::keyed_string_hash(argv[text]));
  return 0;
}
