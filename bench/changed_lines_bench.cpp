// The changed-line selection of the changes validator over pairs of
// JavaScript texts: the numbers of the changed lines, then the outermost
// calls covering them. scripts/bench.sh runs it beside
// reference/changed_lines.py on the same input and compares both.
//
//   changed_lines_bench calls <input.json> <output.json>
//       writes the input again with each pair's "calls": the [start, end]
//       lines of the new text's calls in pre-order, which the reference reads
//       in place of a parser
//   changed_lines_bench <input.json> <results.json> <timings.json> [runs]
//       writes {name: {"modified_lines", "selected"}} and, apart, the median
//       milliseconds of the whole input: modified lines plus selection, and
//       parsing on its own (the reference has no parser)
//
// Input: {"pairs": [{"name", "before", "after"}]}.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "helper/function_handler/function_extractor.hpp"
#include "bench_program.hpp"
#include "median_time.hpp"
#include "support/core/json_value.hpp"

namespace {

using Json = rirorer::core::Json;
using rirorer::helper::function_handler::FunctionCall;
namespace extractor = rirorer::helper::function_handler;

struct Pair {
  std::string name;
  std::string before;
  std::string after;
};

std::vector<Pair> read_pairs(const Json& input) {
  std::vector<Pair> pairs;
  for (const Json& item : input.at("pairs")) pairs.push_back({item.at("name"), item.at("before"), item.at("after")});
  return pairs;
}

int write_calls(const char* input_path, const char* output_path) {
  Json input = rirorer::bench::read_json(input_path);
  for (Json& pair : input.at("pairs")) {
    Json spans = Json::array();
    for (const FunctionCall& call : extractor::extract_function_calls(pair.at("after").get<std::string>()))
      spans.push_back({call.start_line, call.end_line});
    pair["calls"] = std::move(spans);
  }
  rirorer::bench::write_json(output_path, input);
  return 0;
}

void time_selection(const Json& input, int runs, Json& results, Json& timings) {
  const std::vector<Pair> pairs = read_pairs(input);

  using CallLists = std::vector<std::vector<FunctionCall>>;
  auto [calls, parse_ms] = rirorer::bench::median_time(runs, [&] {
    CallLists lists;
    for (const Pair& pair : pairs) lists.push_back(extractor::extract_function_calls(pair.after));
    return lists;
  });
  struct Selection {
    std::vector<int> modified_lines;
    std::vector<std::size_t> selected;
  };
  auto [selections, select_ms] = rirorer::bench::median_time(runs, [&, &calls = calls] {
    std::vector<Selection> out;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      std::vector<int> lines = extractor::get_modified_lines(pairs[k].before, pairs[k].after);
      std::vector<std::size_t> selected = extractor::select_calls_on_lines(calls[k], lines);
      out.push_back({std::move(lines), std::move(selected)});
    }
    return out;
  });
  for (std::size_t k = 0; k < pairs.size(); ++k)
    results[pairs[k].name] = {{"modified_lines", selections[k].modified_lines}, {"selected", selections[k].selected}};
  timings["modified lines + selection"] = select_ms;
  timings["parsing"] = parse_ms;
}

}  // namespace

int main(int argc, char** argv) {
  return rirorer::bench::guarded_main("changed_lines_bench", [&] {
    if (argc == 4 && std::string_view(argv[1]) == "calls") return write_calls(argv[2], argv[3]);
    if (argc >= 4) return rirorer::bench::run_rows(argc, argv, time_selection);
    std::cerr << "usage: changed_lines_bench calls <input.json> <output.json>\n"
                 "       changed_lines_bench <input.json> <results.json> <timings.json> [runs]\n";
    return 2;
  });
}
