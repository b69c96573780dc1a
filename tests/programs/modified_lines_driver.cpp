// Prints the modified lines of pairs of files, one list a pair, as
// [1, 2, 3]: modified_lines_driver OLD NEW [OLD NEW]...
#include "helper/function_handler/function_extractor.hpp"
#include "programs/pair_driver.hpp"

int main(int argc, char** argv) {
  return rirorer::testing::run_pair_driver(argc, argv, [](const std::string& before, const std::string& after) {
    const auto lines = rirorer::helper::function_handler::get_modified_lines(before, after);
    std::string out = "[";
    for (std::size_t k = 0; k < lines.size(); ++k) out += (k ? ", " : "") + std::to_string(lines[k]);
    return out + "]";
  });
}
