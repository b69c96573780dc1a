// Prints the unified diffs of pairs of files, one JSON list a pair holding
// the diff's lines at 0, 3 and 1000 lines of context:
// unified_diff_driver OLD NEW [OLD NEW]...
#include <nlohmann/json.hpp>

#include "programs/pair_driver.hpp"
#include "support/core/pytext.hpp"
#include "support/linediff/unified_diff.hpp"

int main(int argc, char** argv) {
  return rirorer::testing::run_pair_driver(argc, argv, [](const std::string& before, const std::string& after) {
    const auto old_lines = rirorer::core::splitlines(before);
    const auto new_lines = rirorer::core::splitlines(after);
    nlohmann::json diffs = nlohmann::json::array();
    for (std::size_t context : {0, 3, 1000}) diffs.push_back(rirorer::linediff::unified_diff(old_lines, new_lines, context));
    return diffs.dump();
  });
}
