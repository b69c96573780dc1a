// The search-and-replace benchmark command: every argument is a case folder
// (no options). Prints the result matrix on standard output; an error ends
// the run with "search_replace: <message>" on standard error, no matrix and
// exit status 1.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "ai_v2/ai_tools/search_replace_bench.hpp"
#include "support/core/errors.hpp"

int main(int argc, char** argv) {
  try {
    rirorer::ai_v2::ai_tools::main(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    return 0;
  } catch (const rirorer::core::Error& error) {
    // Some engine errors carry no message (an assertion on the line counts).
    std::cerr << "search_replace: " << (*error.what() ? error.what() : error.kind()) << "\n";
  } catch (const std::exception& error) {
    std::cerr << "search_replace: " << error.what() << "\n";
  } catch (...) {
    // Whatever else is thrown still ends the run as an error, never as an abort.
    std::cerr << "search_replace: unknown error\n";
  }
  return 1;
}
