/*
 * Tests model answers for markers or endings, and finds the first differing file between two file
 * maps. The comparison merges and sorts the names, then diffs one file at a time until a diff has
 * text. An empty diff string is the signal for "no difference" between the two steps.
 */
#include "utils/ai_utils_answers.hpp"

#include <algorithm>
#include <iostream>
#include <vector>

#include "support/core/pytext.hpp"
#include "support/linediff/unified_diff.hpp"
#include "utils/ai_utils_answers_detail.hpp"

namespace rirorer::utils {
namespace {

constexpr std::string_view kDiffGreen = "\x1b[92m";
constexpr std::string_view kDiffRed = "\x1b[38;5;202m";
constexpr std::string_view kDiffReset = "\x1b[0m";

}  // namespace

namespace detail {

std::string colored_diff(std::string_view s1, std::string_view s2) {
  std::string out;
  bool first = true;
  for (const std::string& line : linediff::unified_diff(core::splitlines(s1), core::splitlines(s2), 3)) {
    if (!first) out += '\n';
    first = false;
    // Only the first character is looked at, so the "+++ " and "--- " header lines are coloured
    // like the changes.
    if (line.starts_with('+')) {
      out.append(kDiffGreen).append(line).append(kDiffReset);
    } else if (line.starts_with('-')) {
      out.append(kDiffRed).append(line).append(kDiffReset);
    } else {
      out += line;
    }
  }
  return out;
}

}  // namespace detail

namespace ai_utils {

bool is_done(std::string_view s) { return s.find(DONE_MARKER) != std::string_view::npos; }

bool last_line_contains(std::string_view text, std::string_view substring) {
  const std::vector<std::string> lines = core::splitlines(text);
  // The emptiness test must come first, since back() on an empty vector is undefined.
  return !lines.empty() && lines.back().find(substring) != std::string::npos;
}

bool safe_endswith(std::optional<std::string_view> s, std::string_view suffix) {
  return s.has_value() && s->ends_with(suffix);
}

std::optional<std::string> compare(const FilesDict& f1, const FilesDict& f2) {
  // Names of f1 go in first, then those only f2 has, so none is compared twice.
  std::vector<FilesDict::Key> names;
  for (const auto& [name, text] : f1) names.push_back(name);
  for (const auto& [name, text] : f2) {
    if (!f1.contains(name)) names.push_back(name);
  }
  // UTF-8 byte order is code-point order.
  std::stable_sort(names.begin(), names.end(),
                   [](const FilesDict::Key& x, const FilesDict::Key& y) { return key_text(x) < key_text(y); });
  for (const FilesDict::Key& name : names) {
    std::string diff = detail::colored_diff(f1.get(name), f2.get(name));
    // The test is on the diff, not the raw texts: contents that split into the same lines are
    // passed over.
    if (diff.empty()) continue;
    std::cout << "Changes to " << key_text(name) << ":\n" << diff << '\n' << std::flush;
    return diff;
  }
  return std::nullopt;
}

}  // namespace ai_utils
}  // namespace rirorer::utils
