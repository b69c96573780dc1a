#include "ai_v2/ai_tools/udiff_hunks.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "ai_v2/ai_tools/dmp_strategies.hpp"
#include "ai_v2/ai_tools/search_replace.hpp"
#include "support/core/errors.hpp"
#include "support/core/text_numbers.hpp"
#include "support/core/u32text.hpp"
#include "support/linediff/sequence_matcher.hpp"

namespace rirorer::ai_v2::ai_tools {
namespace {

bool is_blank(std::u32string_view text) {
  // Indentation is mostly spaces: they are passed over before the full test.
  std::size_t at = 0;
  while (at < text.size() && text[at] == U' ') ++at;
  for (; at < text.size(); ++at) {
    if (!core::is_white_space(text[at])) return false;
  }
  return true;
}

bool is_applied(const std::optional<std::u32string>& result) { return result && !result->empty(); }

// Lines (views) and their numbers from one table for both sides of a diff:
// equal lines, equal numbers.
struct NumberedLines {
  std::vector<std::u32string_view> lines;
  std::vector<std::uint32_t> numbers;

  // No lines, room for `expected`.
  void reset(std::size_t expected) {
    lines.clear();
    numbers.clear();
    lines.reserve(expected);
    numbers.reserve(expected);
  }

  void add(std::u32string_view line, std::uint32_t number) {
    lines.push_back(line);
    numbers.push_back(number);
  }
};

// What a whole-context diff works with: the line table, both sides' lines
// and the matcher. One set is kept per thread, so that a diff allocates
// little more than the lines it returns; its views are only good during the
// call that set them.
struct WholeContextWork {
  core::TextNumbers<char32_t> numbers;
  NumberedLines before;
  NumberedLines after;
  linediff::SequenceMatcher<std::uint32_t> matcher;

  // Ready for two sides of at most `lines` lines together.
  static WholeContextWork& kept(std::size_t lines) {
    thread_local WholeContextWork work;
    work.numbers.reset(lines);
    work.before.reset(lines);
    work.after.reset(lines);
    return work;
  }
};

// The whole-context diff: what a unified diff with a context as long as the
// longer side holds after its two file lines and its one range line, every
// line of both sides in one group (' ' for the lines the comparison pairs,
// '-' then '+' within a change); nothing when the sides are equal. Built
// from the matched blocks directly, without opcodes or the text of a
// unified diff in between, the lines compared by their numbers so that each
// line is hashed once.
HunkLines whole_context_lines(WholeContextWork& work) {
  const NumberedLines& before = work.before;
  const NumberedLines& after = work.after;
  work.matcher.set_sequences(std::span(before.numbers), std::span(after.numbers));
  const std::vector<linediff::MatchingBlock>& blocks = work.matcher.matching_blocks();
  // Equal sides: the first block covers both.
  if (blocks.front().size == before.lines.size() && before.lines.size() == after.lines.size()) return {};

  std::size_t matched = 0;
  for (const linediff::MatchingBlock& block : blocks) matched += block.size;
  HunkLines hunk;
  hunk.reserve(before.lines.size() + after.lines.size() - matched);
  const auto add = [&hunk](char32_t mark, const std::vector<std::u32string_view>& lines, std::size_t begin,
                           std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      std::u32string& entry = hunk.emplace_back();
      entry.reserve(lines[i].size() + 1);
      entry += mark;
      entry += lines[i];
    }
  };
  // Before each block, the lines of either side that it skips: removals,
  // then additions.
  std::size_t i = 0;
  std::size_t j = 0;
  for (const linediff::MatchingBlock& block : blocks) {
    add(U'-', before.lines, i, block.a);
    add(U'+', after.lines, j, block.b);
    add(U' ', before.lines, block.a, block.a + block.size);
    i = block.a + block.size;
    j = block.b + block.size;
  }
  return hunk;
}

// The same over views of the two sides' lines.
HunkLines whole_context_lines(std::span<const std::u32string_view> before, std::span<const std::u32string_view> after) {
  WholeContextWork& work = WholeContextWork::kept(before.size() + after.size());
  for (const std::u32string_view line : before) work.before.add(line, work.numbers.number(line));
  for (const std::u32string_view line : after) work.after.add(line, work.numbers.number(line));
  return whole_context_lines(work);
}

// A line made only of white space as its final run of CR and LF (see
// cleanup_pure_whitespace_lines), as a view into the line.
std::u32string_view cleaned_line(std::u32string_view line) {
  if (!is_blank(line)) return line;
  std::size_t end_run = line.size();
  while (end_run > 0 && (line[end_run - 1] == U'\r' || line[end_run - 1] == U'\n')) --end_run;
  return end_run == line.size() ? line : line.substr(end_run);
}

// Each hunk line that is on a side, as hunk_to_before_after_lines splits
// them: `take(text, in_before, in_after)` with the line's text (a view into
// the hunk, the operation character removed). A one-character line is
// context as it stands; a line starting with another character is on neither.
template <class Take>
void for_each_side_line(const HunkLines& hunk, Take take) {
  for (const std::u32string& line : hunk) {
    if (line.size() < 2) {
      take(std::u32string_view(line), true, true);
      continue;
    }
    const char32_t op = line.front();
    if (op == U' ' || op == U'-' || op == U'+') take(std::u32string_view(line).substr(1), op != U'+', op != U'-');
  }
}

// Occurrences that do not overlap, as str.count counts them.
std::size_t count_occurrences(std::u32string_view text, std::u32string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::u32string_view::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// Creates an empty file, or leaves an existing one as it is.
void touch(const std::filesystem::path& fname) {
  const int fd = ::open(fname.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) core::throw_os_error(errno, "Cannot create " + fname.string());
  ::close(fd);
}

// Before lines whose content is too short to be told apart when they occur
// more than once.
bool is_ambiguous_anchor(std::u32string_view content, const std::u32string& before, const HunkLines& hunk) {
  std::size_t visible = 0;
  for_each_side_line(hunk, [&visible](std::u32string_view text, bool in_before, bool) {
    if (in_before) visible += core::strip_white_space(text).size();
  });
  return visible < 10 && count_occurrences(content, before) > 1;
}

// A hunk's lines cut into alternating context and change sections, starting
// and ending with a context section (either may be empty). A line's class is
// its first character, '-' and '+' (and 'x') reading as a change and a bare
// line end as context.
std::vector<HunkLines> hunk_sections(const HunkLines& hunk) {
  auto op_of = [](const std::u32string& line) -> char32_t {
    const char32_t op = line.empty() ? U' ' : line.front();
    if (op == U'-' || op == U'+') return U'x';
    if (op == U'\n') return U' ';
    return op;
  };
  std::vector<HunkLines> sections;
  HunkLines section;
  char32_t current = U' ';
  for (const std::u32string& line : hunk) {
    const char32_t op = op_of(line);
    if (op != current) {
      sections.push_back(std::move(section));
      section.clear();
      current = op;
    }
    section.push_back(line);
  }
  sections.push_back(std::move(section));
  if (current != U' ') sections.emplace_back();
  return sections;
}

}  // namespace

// ---- normalisation ----

HunkLines whole_context_diff(const std::vector<std::u32string>& before, const std::vector<std::u32string>& after) {
  const std::vector<std::u32string_view> before_views(before.begin(), before.end());
  const std::vector<std::u32string_view> after_views(after.begin(), after.end());
  return whole_context_lines(before_views, after_views);
}

std::vector<std::u32string> cleanup_pure_whitespace_lines(const std::vector<std::u32string>& lines) {
  std::vector<std::u32string> cleaned;
  cleaned.reserve(lines.size());
  for (const std::u32string& line : lines) cleaned.emplace_back(cleaned_line(line));
  return cleaned;
}

HunkLines normalize_hunk(const HunkLines& hunk) {
  // The two sides as hunk_to_before_after_lines splits them, each line
  // cleaned, as views into the hunk; a context line is numbered once for
  // both sides.
  WholeContextWork& work = WholeContextWork::kept(hunk.size());
  for_each_side_line(hunk, [&work](std::u32string_view text, bool in_before, bool in_after) {
    const std::u32string_view cleaned = cleaned_line(text);
    const std::uint32_t number = work.numbers.number(cleaned);
    if (in_before) work.before.add(cleaned, number);
    if (in_after) work.after.add(cleaned, number);
  });
  return whole_context_lines(work);
}

HunkLines make_new_lines_explicit(std::u32string_view content, const HunkLines& hunk) {
  const auto [before, after] = hunk_to_before_after(hunk);
  // The before lines the content holds: the line diff against the whole
  // content, without the content's own lines, applied to the before text.
  HunkLines back_diff;
  for (std::u32string& line : diff_lines(before, content)) {
    if (!line.starts_with(U'+')) back_diff.push_back(std::move(line));
  }
  const std::optional<std::u32string> new_before = directly_apply_hunk(before, back_diff);
  if (!is_applied(new_before) || core::strip_white_space(*new_before).size() < 10) return hunk;

  const std::vector<std::u32string_view> new_before_lines = core::split_lines_keepends(*new_before);
  const std::size_t before_count = core::count_lines(before);
  if (0.66 * static_cast<double>(before_count) > static_cast<double>(new_before_lines.size())) return hunk;
  return whole_context_lines(new_before_lines, core::split_lines_keepends(after));
}

std::u32string collapse_repeats(std::u32string_view s) {
  std::u32string collapsed;
  for (const char32_t c : s) {
    if (collapsed.empty() || collapsed.back() != c) collapsed.push_back(c);
  }
  return collapsed;
}

// ---- application ----

std::pair<std::vector<std::u32string>, std::vector<std::u32string>> hunk_to_before_after_lines(const HunkLines& hunk) {
  std::vector<std::u32string> before;
  std::vector<std::u32string> after;
  for_each_side_line(hunk, [&](std::u32string_view text, bool in_before, bool in_after) {
    if (in_before) before.emplace_back(text);
    if (in_after) after.emplace_back(text);
  });
  return {std::move(before), std::move(after)};
}

std::pair<std::u32string, std::u32string> hunk_to_before_after(const HunkLines& hunk) {
  std::u32string before;
  std::u32string after;
  for_each_side_line(hunk, [&](std::u32string_view text, bool in_before, bool in_after) {
    if (in_before) before += text;
    if (in_after) after += text;
  });
  return {std::move(before), std::move(after)};
}

std::optional<std::u32string> do_replace(const std::filesystem::path& fname,
                                         const std::optional<std::u32string>& content, const HunkLines& hunk) {
  const auto [before, after] = hunk_to_before_after(hunk);
  std::optional<std::u32string> current = content;
  // A hunk with nothing to find creates the file it writes to.
  if (!std::filesystem::exists(fname) && is_blank(before)) {
    touch(fname);
    current = std::u32string();
  }
  if (!current) return std::nullopt;
  if (is_blank(before)) return *current + after;
  std::optional<std::u32string> result = apply_hunk(*current, hunk);
  if (!is_applied(result)) return std::nullopt;
  return result;
}

std::optional<std::u32string> apply_hunk(std::u32string_view content, const HunkLines& hunk) {
  std::optional<std::u32string> direct = directly_apply_hunk(content, hunk);
  if (is_applied(direct)) return direct;

  const std::vector<HunkLines> sections = hunk_sections(make_new_lines_explicit(content, hunk));
  std::u32string current(content);
  for (std::size_t i = 2; i < sections.size(); i += 2) {
    std::optional<std::u32string> result = apply_partial_hunk(current, sections[i - 2], sections[i - 1], sections[i]);
    if (!is_applied(result)) return std::nullopt;
    current = std::move(*result);
  }
  return current;
}

std::optional<std::u32string> directly_apply_hunk(std::u32string_view content, const HunkLines& hunk) {
  auto [before, after] = hunk_to_before_after(hunk);
  if (before.empty()) return std::nullopt;
  if (is_ambiguous_anchor(content, before, hunk)) return std::nullopt;
  try {
    return flexi_just_search_and_replace({std::move(before), std::move(after), std::u32string(content)});
  } catch (const SearchTextNotUnique&) {
    return std::nullopt;
  }
}

std::optional<std::u32string> apply_partial_hunk(std::u32string_view content, const HunkLines& preceding_context,
                                                 const HunkLines& changes, const HunkLines& following_context) {
  for (const auto& [use_prec, use_foll] : context_combinations(preceding_context.size(), following_context.size())) {
    // The context kept is always the part next to the changes.
    HunkLines attempt(preceding_context.end() - static_cast<std::ptrdiff_t>(use_prec), preceding_context.end());
    attempt.insert(attempt.end(), changes.begin(), changes.end());
    attempt.insert(attempt.end(), following_context.begin(),
                   following_context.begin() + static_cast<std::ptrdiff_t>(use_foll));
    std::optional<std::u32string> result = directly_apply_hunk(content, attempt);
    if (is_applied(result)) return result;
  }
  return std::nullopt;
}

std::vector<std::pair<std::size_t, std::size_t>> context_combinations(std::size_t len_prec, std::size_t len_foll) {
  std::vector<std::pair<std::size_t, std::size_t>> combinations;
  const std::size_t use_all = len_prec + len_foll;
  for (std::size_t drop = 0; drop <= use_all; ++drop) {
    const std::size_t use = use_all - drop;
    for (std::size_t use_prec = std::min(len_prec, use) + 1; use_prec-- > 0;) {
      const std::size_t use_foll = use - use_prec;
      if (use_foll <= len_foll) combinations.emplace_back(use_prec, use_foll);
    }
  }
  return combinations;
}

std::optional<std::u32string> flexi_just_search_and_replace(const Texts& texts) {
  static const std::vector<StrategyRow> strategies = {{search_and_replace_strategy(), all_preprocs()}};
  return flexible_search_and_replace(texts, strategies);
}

}  // namespace rirorer::ai_v2::ai_tools
