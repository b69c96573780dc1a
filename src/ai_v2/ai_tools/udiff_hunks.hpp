#pragma once
// Normalising and applying one unified-diff hunk (udiff_parser.hpp's HunkLines)
// to the current text of a file. Every textual match is the
// search-and-replace engine's exact, unique match under all_preprocs().
//
//   do_replace     no file, blank before text   -> empty file created,
//                                                  the after text
//                  file, blank before text      -> content + after text
//                  content absent               -> nothing
//                  otherwise                    -> apply_hunk, an empty
//                                                  text counted as nothing
//   apply_hunk     the whole hunk; else the hunk made explicit against the
//                  content, each run of changes placed with as much of its
//                  context as still matches; one run failing fails all
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai_v2/ai_tools/texts.hpp"
#include "ai_v2/ai_tools/udiff_parser.hpp"

namespace rirorer::ai_v2::ai_tools {

// ---- normalisation ----

// The hunk derived afresh from its own before and after sides (blank lines
// cleaned): a line removed and added back unchanged becomes context. Empty
// when the hunk changes nothing.
HunkLines normalize_hunk(const HunkLines& hunk);

// The hunk with the context lines that `content` lacks turned into added
// lines (and removed lines it lacks dropped); the given hunk when the
// rewrite cannot be trusted (nothing kept, under 10 characters kept, or
// fewer than 66 % of the before lines kept).
HunkLines make_new_lines_explicit(std::u32string_view content, const HunkLines& hunk);

// Each line made only of white space reduced to its final run of CR and LF
// characters (a line without such an end stays as it is).
std::vector<std::u32string> cleanup_pure_whitespace_lines(const std::vector<std::u32string>& lines);

// Each run of one repeated character shrunk to that character.
std::u32string collapse_repeats(std::u32string_view s);

// The lines that run from `before` to `after` through one hunk holding every
// line of both: ' ' for a line the comparison pairs up, '-' and '+' for the
// others, removals before additions within a change. Empty when equal.
HunkLines whole_context_diff(const std::vector<std::u32string>& before, const std::vector<std::u32string>& after);

// ---- application ----

// The text the hunk expects (context and removed lines) and the text that
// takes its place (context and added lines), operation characters removed.
// A one-character line is context; a line starting with another character
// is in neither.
std::pair<std::u32string, std::u32string> hunk_to_before_after(const HunkLines& hunk);
std::pair<std::vector<std::u32string>, std::vector<std::u32string>> hunk_to_before_after_lines(const HunkLines& hunk);

std::optional<std::u32string> do_replace(const std::filesystem::path& fname,
                                         const std::optional<std::u32string>& content, const HunkLines& hunk);
std::optional<std::u32string> apply_hunk(std::u32string_view content, const HunkLines& hunk);
// The whole hunk in one search. Nothing for a hunk that only adds, for an
// ambiguous short anchor (under 10 visible characters occurring more than
// once) and for a before text that occurs more than once.
std::optional<std::u32string> directly_apply_hunk(std::u32string_view content, const HunkLines& hunk);
// One run of changes with the context next to it, tried from all context
// lines down to none in context_combinations' order.
std::optional<std::u32string> apply_partial_hunk(std::u32string_view content, const HunkLines& preceding_context,
                                                 const HunkLines& changes, const HunkLines& following_context);
// Every (preceding, following) number of context lines once: by falling
// total, and within one total by falling preceding count.
std::vector<std::pair<std::size_t, std::size_t>> context_combinations(std::size_t len_prec, std::size_t len_foll);
// The unique search and replace under each preprocessing row in turn;
// SearchTextNotUnique passes through.
std::optional<std::u32string> flexi_just_search_and_replace(const Texts& texts);

}  // namespace rirorer::ai_v2::ai_tools
