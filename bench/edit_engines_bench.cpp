// The search-and-replace engine and hunk normalisation on the input of
// bench/make_edit_inputs.py: writes the results and, apart, each row's
// median time and slowest call. scripts/bench.sh runs it beside
// reference/edit_engines.py and compares both.
//
//   edit_engines_bench <input.json> <results.json> <timings.json> [runs]
//
// Rows: "flexible_search_and_replace" (the exact match under the four
// preprocessing rows: the text, or the error's kind), "normalize_hunk",
// "make_new_lines_explicit" (each hunk against the part of its file around it).
// Each row's timing says whether a call was as long as the diffs' time
// limit ("deadline_reached"): such a row is not comparable.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai_v2/ai_tools/search_replace.hpp"
#include "ai_v2/ai_tools/udiff_hunks.hpp"
#include "edit_bench_support.hpp"

namespace {

using namespace rirorer;
using ai_v2::ai_tools::HunkLines;
using ai_v2::ai_tools::Texts;
using bench::Json;
using bench::u32;
using bench::utf8;

// The placed text, or the kind of error that stopped the search.
struct Placement {
  std::optional<std::u32string> result;
  std::optional<std::string> error;
};

Placement place(const Texts& texts) {
  static const std::vector<ai_v2::ai_tools::StrategyRow> just_search_and_replace = {
      {ai_v2::ai_tools::search_and_replace_strategy(), ai_v2::ai_tools::all_preprocs()}};
  try {
    return {ai_v2::ai_tools::flexible_search_and_replace(texts, just_search_and_replace), std::nullopt};
  } catch (const ai_v2::ai_tools::SearchTextNotUnique& error) {
    return {std::nullopt, error.kind()};
  }
}

Json lines_json(const HunkLines& lines) {
  Json list = Json::array();
  for (const std::u32string& line : lines) list.push_back(utf8(line));
  return list;
}

struct HunkItem {
  std::u32string content;
  HunkLines hunk;
};

void run_rows(const Json& input, int runs, Json& results, Json& timings) {
  std::vector<std::u32string> files;
  for (const Json& file : input.at("files")) files.push_back(u32(file));

  std::vector<Texts> edits;
  for (const Json& edit : input.at("flexible"))
    edits.push_back({u32(edit.at("search")), u32(edit.at("replace")), files.at(edit.at("file").get<std::size_t>())});
  auto [placements, placement_timing] = bench::timed_row(runs, edits, place);
  results["flexible_search_and_replace"] = Json::array();
  for (const Placement& placement : placements) {
    results["flexible_search_and_replace"].push_back(
        {{"result", placement.result ? utf8(*placement.result) : Json()},
         {"error", placement.error ? Json(*placement.error) : Json()}});
  }
  timings["flexible_search_and_replace"] = bench::timing_json(placement_timing);

  std::vector<HunkItem> hunks;
  for (const Json& item : input.at("hunks")) {
    HunkItem hunk{u32(item.at("content")), {}};
    for (const Json& line : item.at("hunk")) hunk.hunk.push_back(u32(line));
    hunks.push_back(std::move(hunk));
  }
  auto record = [&](const std::string& name, const auto& operation) {
    auto [outcomes, timing] = bench::timed_row(runs, hunks, operation);
    results[name] = Json::array();
    for (const HunkLines& lines : outcomes) results[name].push_back(lines_json(lines));
    timings[name] = bench::timing_json(timing);
  };
  record("normalize_hunk", [](const HunkItem& item) { return ai_v2::ai_tools::normalize_hunk(item.hunk); });
  record("make_new_lines_explicit",
         [](const HunkItem& item) { return ai_v2::ai_tools::make_new_lines_explicit(item.content, item.hunk); });
}

}  // namespace

int main(int argc, char** argv) { return rirorer::bench::run_bench_program("edit_engines_bench", argc, argv, run_rows); }
