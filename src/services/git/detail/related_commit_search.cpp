/*
 * Breaks a free text into search terms, scores commit records against them, and shapes git's
 * output into such records and into patches of bounded length. The scoring relies on the lower
 * case that the term extraction gives, and on the subject and message that the record parser fills
 * in. Changed paths have to be in the record before it is scored, or they add nothing.
 */
#include "services/git/detail/related_commit_search.hpp"

#include "services/git/detail/local_steps.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include "support/core/pytext.hpp"
#include "support/regex/regex.hpp"

namespace rirorer::services::git {

namespace {

// Words too common in bug reports to tell commits apart.
const std::set<std::string, std::less<>>& stop_words() {
  // Entries must be lower case, since a term is lower-cased before it is looked up here.
  static const std::set<std::string, std::less<>> words = {
      "a",      "an",     "and",     "are",   "at",     "be",      "been",      "being",  "bug",   "but",
      "by",     "can",    "check",   "click", "could",  "did",     "do",        "does",   "enter", "error",
      "failed", "failure", "false",  "fix",   "for",    "had",     "has",       "have",   "how",   "in",
      "is",     "issue",  "it",      "its",   "may",    "might",   "must",      "need",   "no",    "none",
      "not",    "null",   "of",      "on",    "or",     "shall",   "should",    "step",   "test",  "testing",
      "tests",  "that",   "the",     "these", "this",   "those",   "to",        "true",   "undefined",
      "verify", "was",    "were",    "what",  "when",   "where",   "which",     "who",    "why",   "will",
      "with",   "would",  "yes"};
  return words;
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

std::vector<std::string> _extract_search_terms(const std::string& text) {
  // Hyphens and full stops do not separate, so "Fix the crash in git-diff.cpp" gives "crash" and
  // "git-diff.cpp".
  static const regex::Regex separator(R"([^\w\-\.]+)");
  std::vector<std::string> terms;
  for (const std::string& piece : separator.split(core::py_strip(text))) {
    std::string term = core::py_lower(core::py_strip(piece));
    if (core::code_point_count(term) <= 2 || stop_words().contains(term)) continue;
    // The order of first appearance matters: git's message search is given only the first terms of
    // the list.
    if (std::find(terms.begin(), terms.end(), term) == terms.end()) terms.push_back(std::move(term));
  }
  return terms;
}

double _text_similarity(const std::string& text1, const std::string& text2) {
  const auto words = [](const std::string& text) {
    const auto pieces = core::py_split(core::py_lower(text));
    return std::set<std::string>(pieces.begin(), pieces.end());
  };
  const auto words1 = words(text1);
  const auto words2 = words(text2);
  if (words1.empty() || words2.empty()) return 0.0;
  std::vector<std::string> both;
  std::set_intersection(words1.begin(), words1.end(), words2.begin(), words2.end(), std::back_inserter(both));
  // Shared words count once: "fix login crash" and "login crash again" share 2 of 3 + 3 - 2 = 4
  // words, which gives 0.5.
  const std::size_t either = words1.size() + words2.size() - both.size();
  return static_cast<double>(both.size()) / static_cast<double>(either);
}

double _calculate_relevance_score(const std::string& search_text, const std::vector<std::string>& search_terms,
                                  const RelatedCommit& commit_info, bool is_grep_match) {
  const std::string message = core::py_lower(commit_info.message);
  const std::string subject = core::py_lower(commit_info.subject);
  double score = 0.0;
  if (is_grep_match) score += 5.0;
  for (const auto& term : search_terms) {
    const std::string lowered = core::py_lower(term);
    // A parsed record's message starts with its subject, so without the else a term in the subject
    // would add 4.5 instead of 3.0.
    if (holds(subject, lowered)) score += 3.0;
    else if (holds(message, lowered)) score += 1.5;
  }
  std::string paths;
  for (std::size_t i = 0; i < commit_info.changed_files.size(); ++i)
    paths += (i ? " " : "") + commit_info.changed_files[i];
  // Only the paths are lowered; the terms are compared as given below and so must come in lower
  // case.
  paths = core::py_lower(paths);
  for (const auto& term : search_terms)
    if (holds(paths, term)) score += 2.0;
  if (core::code_point_count(message) > 20 && core::code_point_count(search_text) > 20)
    score += 5 * _text_similarity(search_text, message);
  return score;
}

std::string _cut_patch(const std::string& patch, std::size_t max_size) {
  // Counted in code points, not bytes, so the cut does not land inside a multi-byte character. The
  // notice comes on top of max_size.
  if (core::code_point_count(patch) <= max_size) return patch;
  return core::cut_code_points(patch, max_size) + std::string(PATCH_CUT_NOTICE);
}

std::optional<RelatedCommit> _commit_from_details(const std::string& details) {
  const std::vector<std::string> lines = _split_lines(details);
  // The fixed indexes 0 to 5 below are read unchecked and depend on this test.
  if (lines.size() < 6) return std::nullopt;
  RelatedCommit commit;
  commit.sha = lines[0];
  commit.short_sha = lines[1];
  commit.author = {.name = lines[2], .email = lines[3], .time = lines[4]};
  commit.subject = lines[5];
  std::string body;
  for (std::size_t i = 6; i < lines.size(); ++i) body += (i > 6 ? "\n" : "") + lines[i];
  body = core::py_strip(body);
  commit.message = body.empty() ? commit.subject : core::py_strip(commit.subject + "\n\n" + body);
  return commit;
}

}  // namespace rirorer::services::git
