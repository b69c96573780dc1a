#pragma once
// The search-and-replace benchmark: how well the engine places recorded
// edits. Each case folder holds "search", "replace", "original" and the text
// expected after the edit, "correct". Every strategy and preprocessing
// combination of the strategy list runs once per folder through
// try_strategy; what it produced is written back as "original.<method>" and
// graded against "correct"; one coloured matrix (a line per folder, best
// first, a column per method) ends the run.
//
//   proc   "search", "replace" or "original" missing  -> nothing; the folder
//                                                          is left untouched
//          a combination gives no text or ""           -> "fail", its stale
//                                                          output deleted
//          it gives the text of "correct"              -> "pass"
//          it gives another text                       -> "WRONG"
//          any other error (engine, reading "correct", writing an output)
//                                                      -> thrown; outputs
//                                                          already handled stay
//   main   an error of proc                            -> thrown before any
//                                                          line of the matrix
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai_v2/ai_tools/search_replace.hpp"

namespace rirorer::ai_v2::ai_tools {

// (method name, result word) per combination, in the order of the strategy
// list and of each preprocessing list.
using CaseResults = std::vector<std::pair<std::string, std::string>>;

// The whole file as UTF-8 text, CR LF and a lone CR read as LF. A missing
// file is a core::FileNotFoundError, bad UTF-8 a core::DecodeError.
std::u32string read_text(const std::filesystem::path& fname);

// The benchmark's strategy list: the line strategy under all_preprocs.
const std::vector<StrategyRow>& strategies();

// Strategy name -> the short name its method names begin with.
const std::vector<std::pair<std::string, std::string>>& short_names();

// The short name, "_" when stripping or relative indentation is on, then
// "s", "i", "r" for the flags that are set. A strategy without a short name
// is a core::KeyError.
std::string method_name(std::string_view strategy_name, const Preproc& preproc);

// Runs, writes and grades every combination of `strategy_list` on one case
// folder (see the table above).
std::optional<CaseResults> proc(const std::filesystem::path& dname,
                                const std::vector<StrategyRow>& strategy_list = strategies());

// "pass", "WRONG" and "fail" in their colours; any other text as it is.
std::string colorize_result(const std::string& result);

// Runs proc on every folder, in order, behind a progress indicator on
// `progress` ("\r<n>/<N>" per folder), then prints the matrix on `out`.
void main(const std::vector<std::string>& dnames, std::ostream& out, std::ostream& progress,
          const std::vector<StrategyRow>& strategy_list = strategies());

}  // namespace rirorer::ai_v2::ai_tools
