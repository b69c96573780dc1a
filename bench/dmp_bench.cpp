// The diff-match-patch port and its two strategies on the input of
// bench/make_edit_inputs.py: writes the results and, apart, each row's
// median time and slowest call. scripts/bench.sh runs it beside
// reference/edit_engines.py and compares both.
//
//   dmp_bench <input.json> <results.json> <timings.json> [runs]
//
// Rows: "diff_main" (characters, no time limit, no line speed-up),
// "dmp_apply remap", "dmp_apply", "dmp_lines_apply". Each strategy row times
// the strategy itself; beside its result the patches it makes and what
// patch application gives are worked out again, untimed, step for step, so
// that a difference shows where it starts. A row whose diffs reached their
// time limit says so ("deadline_reached": a timed call as long as the limit,
// or deadline_reached() of an engine of the worked-out steps): its results
// are not comparable.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ai_v2/ai_tools/dmp_strategies.hpp"
#include "edit_bench_support.hpp"
#include "support/core/errors.hpp"

namespace {

using namespace rirorer;
using bench::Json;
using bench::u32;
using bench::utf8;
using dmp::diff_match_patch;

struct TextPair {
  std::u32string text1, text2;
};

Json diffs_json(const dmp::Diffs& diffs, bool line_chars) {
  Json list = Json::array();
  for (const dmp::Diff& diff : diffs) {
    Json text;
    if (line_chars) {
      text = Json::array();
      for (char32_t c : diff.text) text.push_back(static_cast<std::uint32_t>(c));
    } else {
      text = utf8(diff.text);
    }
    list.push_back(Json::array({static_cast<int>(diff.op), std::move(text)}));
  }
  return list;
}

Json patches_json(const dmp::Patches& patches, bool line_chars) {
  Json list = Json::array();
  for (const dmp::Patch& patch : patches)
    list.push_back({{"start1", patch.start1},
                    {"start2", patch.start2},
                    {"length1", patch.length1},
                    {"length2", patch.length2},
                    {"diffs", diffs_json(patch.diffs, line_chars)}});
  return list;
}

dmp::Diffs tidy(diff_match_patch& engine, std::u32string_view from, std::u32string_view to) {
  dmp::Diffs diffs = engine.diff_main(from, to, false);
  engine.diff_cleanupSemantic(diffs);
  engine.diff_cleanupEfficiency(diffs);
  return diffs;
}

// The patches and their application, as the character strategy makes them.
struct StrategySteps {
  dmp::Patches patches;
  dmp::PatchResult applied;
  bool deadline_reached = false;
};

StrategySteps dmp_apply_steps(const ai_v2::ai_tools::Texts& texts, bool remap) {
  const auto& [search_text, replace_text, original_text] = texts;
  diff_match_patch engine;
  engine.Diff_Timeout = 5;
  engine.Match_Threshold = remap ? 0.95 : 0.5;
  engine.Match_Distance = remap ? 500 : 100000;
  engine.Match_MaxBits = remap ? 128 : 32;
  engine.Patch_Margin = remap ? 32 : 8;
  StrategySteps steps;
  steps.patches = engine.patch_make(search_text, tidy(engine, search_text, replace_text));
  if (remap) {
    diff_match_patch mapper;
    mapper.Diff_Timeout = 5;
    const dmp::Diffs diff_s_o = mapper.diff_main(search_text, original_text);
    for (dmp::Patch& patch : steps.patches) {
      patch.start1 = diff_match_patch::diff_xIndex(diff_s_o, patch.start1);
      patch.start2 = diff_match_patch::diff_xIndex(diff_s_o, patch.start2);
    }
    steps.deadline_reached = mapper.deadline_reached();
  }
  steps.applied = engine.patch_apply(steps.patches, original_text);
  steps.deadline_reached = steps.deadline_reached || engine.deadline_reached();
  return steps;
}

std::size_t count_lines(std::u32string_view text) { return core::split_lines_keepends(text).size(); }

// The line strategy's patches (over line characters) and their application,
// the patched line characters decoded.
StrategySteps dmp_lines_apply_steps(const ai_v2::ai_tools::Texts& texts) {
  const auto& [search_text, replace_text, original_text] = texts;
  diff_match_patch engine;
  engine.Diff_Timeout = 5;
  engine.Match_Threshold = 0.1;
  engine.Match_Distance = 100000;
  engine.Match_MaxBits = 32;
  engine.Patch_Margin = 1;
  const dmp::LinesToChars encoded = engine.diff_linesToChars(search_text + replace_text + original_text, U"");
  const std::u32string_view all_lines = encoded.chars1;
  const std::size_t search_num = count_lines(search_text);
  const std::size_t replace_num = count_lines(replace_text);
  const std::u32string_view search_lines = all_lines.substr(0, search_num);
  const std::u32string_view replace_lines = all_lines.substr(search_num, replace_num);
  const std::u32string_view original_lines = all_lines.substr(search_num + replace_num);
  StrategySteps steps;
  steps.patches = engine.patch_make(search_lines, tidy(engine, search_lines, replace_lines));
  steps.applied = engine.patch_apply(steps.patches, original_lines);
  steps.applied.text = ai_v2::ai_tools::lines_to_chars(steps.applied.text, encoded.lineArray);
  steps.deadline_reached = engine.deadline_reached();
  return steps;
}

Json optional_text(const std::optional<std::u32string>& text) { return text ? utf8(*text) : Json(); }

struct StrategyRowOutcome {
  Json results = Json::array();
  Json timing;
};

template <class Strategy, class Steps>
StrategyRowOutcome strategy_row(int runs, const std::vector<ai_v2::ai_tools::Texts>& edits, Strategy strategy,
                                Steps worked_out, bool line_chars) {
  auto [outcomes, timing] = bench::timed_row(runs, edits, strategy);
  StrategyRowOutcome row;
  bool deadline_reached = false;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const StrategySteps steps = worked_out(edits[i]);
    deadline_reached = deadline_reached || steps.deadline_reached;
    row.results.push_back({{"result", optional_text(outcomes[i])},
                           {"patches", patches_json(steps.patches, line_chars)},
                           {"text", utf8(steps.applied.text)},
                           {"flags", steps.applied.applied}});
  }
  row.timing = bench::timing_json(timing);
  row.timing["deadline_reached"] = timing.deadline_reached() || deadline_reached;
  return row;
}

std::vector<ai_v2::ai_tools::Texts> read_edits(const Json& input) {
  std::vector<std::u32string> files;
  for (const Json& file : input.at("files")) files.push_back(u32(file));
  std::vector<ai_v2::ai_tools::Texts> edits;
  for (const Json& edit : input.at("strategies"))
    edits.push_back({u32(edit.at("search")), u32(edit.at("replace")), files.at(edit.at("file").get<std::size_t>())});
  return edits;
}

void run_rows(const Json& input, int runs, Json& results, Json& timings) {

  std::vector<TextPair> pairs;
  for (const Json& pair : input.at("diff")) pairs.push_back({u32(pair.at("text1")), u32(pair.at("text2"))});
  auto [diffs, diff_timing] = bench::timed_row(runs, pairs, [](const TextPair& pair) {
    diff_match_patch engine;
    engine.Diff_Timeout = 0;
    return engine.diff_main(pair.text1, pair.text2, false);
  });
  results["diff_main"] = Json::array();
  for (const dmp::Diffs& list : diffs) results["diff_main"].push_back(diffs_json(list, false));
  timings["diff_main"] = bench::timing_json(diff_timing);

  const std::vector<ai_v2::ai_tools::Texts> edits = read_edits(input);
  auto record = [&](const std::string& name, StrategyRowOutcome row) {
    results[name] = std::move(row.results);
    timings[name] = std::move(row.timing);
  };
  using ai_v2::ai_tools::Texts;
  record("dmp_apply remap",
         strategy_row(
             runs, edits, [](const Texts& t) { return ai_v2::ai_tools::dmp_apply(t, true); },
             [](const Texts& t) { return dmp_apply_steps(t, true); }, false));
  record("dmp_apply",
         strategy_row(
             runs, edits, [](const Texts& t) { return ai_v2::ai_tools::dmp_apply(t, false); },
             [](const Texts& t) { return dmp_apply_steps(t, false); }, false));
  record("dmp_lines_apply",
         strategy_row(
             runs, edits, [](const Texts& t) { return ai_v2::ai_tools::dmp_lines_apply(t); },
             dmp_lines_apply_steps, true));
}

}  // namespace

int main(int argc, char** argv) { return rirorer::bench::run_bench_program("dmp_bench", argc, argv, run_rows); }
