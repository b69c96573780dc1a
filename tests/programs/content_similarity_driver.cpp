// Prints the character similarity of pairs of UTF-8 files, one a line, as
// Python prints a float: content_similarity_driver A B [A B]...
#include "helper/patch_analyzer/detail/patch_parsing.hpp"
#include "programs/pair_driver.hpp"
#include "support/core/pytext.hpp"

int main(int argc, char** argv) {
  return rirorer::testing::run_pair_driver(argc, argv, [](const std::string& a, const std::string& b) {
    return rirorer::core::py_float_repr(rirorer::helper::patch_analyzer::_calculate_content_similarity(a, b));
  });
}
