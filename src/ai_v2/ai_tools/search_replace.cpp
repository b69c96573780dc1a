#include "ai_v2/ai_tools/search_replace.hpp"

#include "ai_v2/ai_tools/preprocessings.hpp"
#include "ai_v2/ai_tools/relative_indenter.hpp"
#include "support/core/u32text.hpp"

namespace rirorer::ai_v2::ai_tools {
namespace {

bool is_success(const std::optional<std::u32string>& result) { return result && !result->empty(); }

// Where the one occurrence of `search` starts; nothing when there is none.
std::optional<std::size_t> unique_occurrence(const std::u32string& original, const std::u32string& search) {
  if (search.empty()) {
    if (!original.empty()) throw SearchTextNotUnique();
    return 0;
  }
  const std::size_t first = core::find_text(original, search);
  if (first == std::u32string::npos) return std::nullopt;
  if (core::find_text(original, search, first + search.size()) != std::u32string::npos) throw SearchTextNotUnique();
  return first;
}

}  // namespace

const std::vector<Preproc>& all_preprocs() {
  static const std::vector<Preproc> rows = {
      {false, false, false},
      {true, false, false},
      {false, true, false},
      {true, true, false},
  };
  return rows;
}

std::optional<std::u32string> search_and_replace(const Texts& texts) {
  const auto& [search_text, replace_text, original_text] = texts;
  const std::optional<std::size_t> at = unique_occurrence(original_text, search_text);
  if (!at) return std::nullopt;
  std::u32string result;
  result.reserve(original_text.size() - search_text.size() + replace_text.size());
  result.append(original_text, 0, *at);
  result += replace_text;
  result.append(original_text, *at + search_text.size());
  return result;
}

Strategy search_and_replace_strategy() { return {"search_and_replace", search_and_replace}; }

std::optional<std::u32string> flexible_search_and_replace(const Texts& texts,
                                                          const std::vector<StrategyRow>& strategies) {
  for (const StrategyRow& row : strategies) {
    for (const Preproc& preproc : row.preprocs) {
      std::optional<std::u32string> result = try_strategy(texts, row.strategy, preproc);
      if (is_success(result)) return result;
    }
  }
  return std::nullopt;
}

std::optional<std::u32string> try_strategy(const Texts& texts, const Strategy& strategy, const Preproc& preproc) {
  const auto [strip_blank, relative, reverse] = preproc;
  // The caller's texts serve as they are unless a preprocessing is asked for.
  const Texts* current = &texts;
  Texts stripped;
  if (strip_blank) {
    stripped = strip_blank_lines(*current);
    current = &stripped;
  }
  std::optional<RelativeIndenter> indenter;
  Texts relative_texts;
  if (relative) {
    auto [made, converted] = relative_indent(*current);
    indenter.emplace(made);
    relative_texts = std::move(converted);
    current = &relative_texts;
  }
  Texts reversed;
  if (reverse) {
    for (std::size_t i = 0; i < reversed.size(); ++i) reversed[i] = reverse_lines((*current)[i]);
    current = &reversed;
  }

  std::optional<std::u32string> result = strategy.fn(*current);
  if (!is_success(result)) return result;
  if (reverse) result = reverse_lines(*result);
  if (indenter) {
    try {
      result = indenter->make_absolute(*result);
    } catch (const core::InvalidValueError&) {
      return std::nullopt;  // the indentation cannot be restored
    }
  }
  return result;
}

}  // namespace rirorer::ai_v2::ai_tools
