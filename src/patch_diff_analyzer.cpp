// The patch analyzer: compares a patch of real changes with a generated one
// and writes a JSON report of their likeness.
#include <iostream>
#include <string>
#include <vector>

#include "helper/patch_analyzer/patch_analyzer_cli.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return rirorer::helper::patch_analyzer::run_patch_analyzer(args, std::cout, std::cerr);
}
