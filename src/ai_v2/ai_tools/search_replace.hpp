#pragma once
// The search-and-replace engine: applies one edit (a search text and its
// replacement) to an original text by a caller's list of strategies, each
// tried under a list of preprocessings, until one attempt gives a text.
//
//   flexible_search_and_replace   first non-empty result   -> that text
//                                 every attempt failed     -> nothing
//                                 SearchTextNotUnique      -> thrown at once,
//                                 later attempts never run
//   try_strategy                  make_absolute refuses     -> nothing
//                                 any other error          -> thrown
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ai_v2/ai_tools/texts.hpp"

namespace rirorer::ai_v2::ai_tools {

// A strategy gives the whole edited original text, or nothing when it
// cannot place the edit; an empty text counts as failure too. The name is
// how reports refer to it.
struct Strategy {
  std::string name;
  std::function<std::optional<std::u32string>(const Texts&)> fn;
};

struct StrategyRow {
  Strategy strategy;
  std::vector<Preproc> preprocs;
};

// The four preprocessing rows, in order: none, strip blank lines, relative
// indentation, both. None reverses lines.
const std::vector<Preproc>& all_preprocs();

// The exact, unique match: nothing when the search text does not occur,
// SearchTextNotUnique when it occurs more than once (occurrences do not
// overlap; an empty search text occurs before every character and at the
// end).
std::optional<std::u32string> search_and_replace(const Texts& texts);
// search_and_replace as a strategy.
Strategy search_and_replace_strategy();

std::optional<std::u32string> flexible_search_and_replace(const Texts& texts,
                                                          const std::vector<StrategyRow>& strategies);

// One attempt: preprocess (strip, relative indentation, reverse, in that
// order), run the strategy, undo (reverse, then relative indentation). The
// stripping is never undone.
std::optional<std::u32string> try_strategy(const Texts& texts, const Strategy& strategy, const Preproc& preproc);

}  // namespace rirorer::ai_v2::ai_tools
