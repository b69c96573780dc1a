// The three rankings of the related-commit finder (github_commit_api_finder.hpp).
#include <algorithm>
#include <exception>
#include <iterator>
#include <set>
#include <utility>

#include "services/git/helper/detail/commit_text_similarity.hpp"
#include "services/git/helper/detail/search_term_scorers.hpp"
#include "services/git/helper/github_commit_api_finder.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "support/regex/regex.hpp"

namespace rirorer::services::git::helper {

namespace {

constexpr logging::FileLogger<"rirorer.services.git.helper.github_commit_api_finder"> ranking_logger{};

// The lazy group stops at the first " b/", so "diff --git a/src/x.cpp b/src/y.cpp" yields
// "src/x.cpp", the path on the a side. The set drops repeats and keeps the paths sorted, which
// shared_items relies on. The pattern is static, so it is built once, on the first call.
std::set<std::string> diff_header_paths(std::string_view diff) {
  static const regex::Regex file_header(R"(diff --git a/(.*?) b/)");
  std::set<std::string> paths;
  file_header.for_each_match(diff, [&](const regex::Match& match) { paths.emplace(match.group(1)); });
  return paths;
}

// The items two sorted ranges of texts share, in order.
template <class A, class B>
std::vector<std::string> shared_items(const A& a, const B& b) {
  // std::set_intersection needs both ranges sorted the same way; on unsorted input it can miss
  // matches. The views it collects point into `a`, so a text is copied only once it is known to be
  // shared.
  std::vector<std::string_view> both;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
  return {both.begin(), both.end()};
}

std::string join_with_blanks(const std::vector<std::string_view>& pieces) {
  std::string text;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) text += ' ';
    text += pieces[i];
  }
  return text;
}

// Highest score first; equal scores keep their order. Then at most `top_k`.
template <class Result, class Score>
void rank_and_cut(std::vector<Result>& results, int top_k, Score score) {
  // The comparison has to stay strict: with >= two equal scores would each come before the other,
  // which std::stable_sort does not allow.
  std::stable_sort(results.begin(), results.end(),
                   [&](const Result& a, const Result& b) { return score(a) > score(b); });
  // A negative `top_k` is raised to 0 before the cast, because as an unsigned size it would turn
  // huge and cut nothing. With 12 results, 5 keeps five, 50 keeps all twelve and -1 keeps none.
  results.resize(std::min(results.size(), static_cast<std::size_t>(std::max(top_k, 0))));
}

// The first pull request holding each result's commit, looked up afresh for
// every result; a failed lookup costs that result its pull request only.
template <class Result>
void attach_pr_info(GithubCommitReader& github, const std::string& repo_name, std::vector<Result>& results) {
  for (Result& result : results) {
    try {
      // The answers of these two reads are not used, but a failure in either skips the
      // pull-request lookup below. A result costs up to three reads, so the list should be cut to
      // its final length before it comes here.
      github.get_repository(repo_name);
      github.get_commit(repo_name, result.commit.sha);
      if (auto pull = github.first_pull_request(repo_name, result.commit.sha))
        result.pull_request = PullRequestInfo{
            .number = pull->number, .title = pull->title, .description = pull->body, .url = pull->html_url};
    } catch (const std::exception& e) {
      ranking_logger().debug_ui("Could not fetch PR info for commit {}: {}", result.commit.short_sha, e.what());
    }
  }
}

// What a diff is compared by: its paths, declared identifiers and changed lines.
struct DiffFeatures {
  std::set<std::string> files;
  std::vector<std::string_view> functions;  // in the diff, which outlives them
  std::string content;  // the trimmed, non-empty changed lines joined by blanks
  bool has_content = false;
};

// The identifiers are views into `git_diff`, so the caller's string must stay alive and unchanged
// while the features are in use; a temporary would leave them dangling. The paths and the joined
// content are copies and do not depend on it.
DiffFeatures diff_features(const std::string& git_diff) {
  DiffFeatures features{.files = diff_header_paths(git_diff), .functions = declared_identifiers(git_diff)};
  std::vector<std::string_view> lines;
  for (std::string_view capture : changed_line_captures(git_diff)) {
    // A changed line made of blanks alone is trimmed to nothing and dropped. A diff with no other
    // changed lines therefore has no content and is ranked by files and identifiers only.
    const std::string_view line = core::py_strip_view(capture);
    if (!line.empty()) lines.push_back(line);
  }
  features.has_content = !lines.empty();
  features.content = join_with_blanks(lines);
  return features;
}

// One commit against the diff; absent when it scores nothing. The match
// leaves its commit empty: the caller moves the commit in.
std::optional<DiffCommitMatch> score_against_diff(const CommitInfo& commit, const DiffFeatures& diff,
                                                  const TermCounts& diff_counts, TokenInterner& interner,
                                                  CountsSimilarity similarity) {
  // A shared file is worth 3, a shared identifier 2, and the text similarity is added as it is.
  // Two shared files, one shared identifier and a similarity of 0.4 give 6 + 2 + 0.4 = 8.4.
  double score = 0.0;
  // The commit's paths come as a plain list; the set sorts them for shared_items and counts a
  // repeated path once.
  const std::set<std::string> commit_files(commit.paths.begin(), commit.paths.end());
  std::vector<std::string> matching_files = shared_items(diff.files, commit_files);
  score += 3.0 * static_cast<double>(matching_files.size());
  const std::vector<std::string_view> commit_functions = declared_identifiers(commit.diff);
  std::vector<std::string> matching_functions = shared_items(diff.functions, commit_functions);
  score += 2.0 * static_cast<double>(matching_functions.size());
  if (diff.has_content) {
    // Counted as the captures joined by blanks; none is empty.
    const std::vector<std::string_view> captures = changed_line_captures(commit.diff);
    if (!captures.empty()) {
      // A similarity that throws costs the commit this part of its score only. The points for
      // files and identifiers stay, so the commit can still be ranked.
      try {
        // The interner is the one that counted the diff itself, and it is shared by all commits of
        // a search. Both sides of a comparison should keep coming from the same interner.
        score += similarity(diff_counts, interner.count(captures));
      } catch (const std::exception& e) {
        ranking_logger().debug_ui("TF-IDF similarity failed for commit {}: {}",
                                  commit.short_sha.empty() ? "?" : commit.short_sha, e.what());
      }
    }
  }
  // Written as a negation so that a NaN score is turned away too: NaN > 0.0 is false. A NaN that
  // got through would break the ordering that rank_and_cut sorts by.
  if (!(score > 0.0)) return std::nullopt;
  return DiffCommitMatch{.relevance_score = score,
                         .matching_files = std::move(matching_files),
                         .matching_functions = std::move(matching_functions)};
}

}  // namespace

std::vector<DiffCommitMatch> find_commits_by_diff(GithubCommitReader& github, const std::string& git_diff,
                                                  const std::string& repo_name,
                                                  const std::optional<std::string>& branch_name, int top_k,
                                                  CountsSimilarity similarity) {
  auto& log = ranking_logger();
  // A caller may pass its own similarity; a null pointer picks the TF-IDF cosine.
  if (similarity == nullptr) similarity = tfidf_cosine;
  try {
    const DiffFeatures diff = diff_features(git_diff);
    std::vector<CommitInfo> all_commits = get_commits_with_diffs(github, repo_name, branch_name);
    if (all_commits.empty()) return {};
    TokenInterner interner;
    const TermCounts diff_counts = diff.has_content ? interner.count(diff.content) : TermCounts{};
    std::vector<DiffCommitMatch> scored;
    for (CommitInfo& commit : all_commits) {
      if (auto match = score_against_diff(commit, diff, diff_counts, interner, similarity)) {
        // The move has to come after the scoring, which reads the commit's paths and diff. The
        // match holds its own copies of the shared texts, so emptying the commit does not touch
        // them.
        match->commit = std::move(commit);  // each commit is looked at once
        scored.push_back(std::move(*match));
      }
    }
    // Cutting before attach_pr_info limits the extra reads to the results that are returned: with
    // 80 scored commits and a `top_k` of 5, pull requests are looked up for five.
    rank_and_cut(scored, top_k, [](const DiffCommitMatch& m) { return m.relevance_score; });
    attach_pr_info(github, repo_name, scored);
    log.debug_ui("Found {} commits touching similar code", scored.size());
    return scored;
  } catch (const std::exception& e) {
    log.debug_ui("Error finding commits by diff: {}", e.what());
    // The failure is logged and passed on, so a caller can tell it from an empty ranking.
    throw;
  }
}

std::vector<SimilarCommit> search_related_commits(GithubCommitReader& github, const std::string& repo_name,
                                                  const std::string& search_phrase,
                                                  const std::optional<std::string>& branch_name, int top_k) {
  auto& log = ranking_logger();
  try {
    std::vector<CommitInfo> all_commits = get_commits_with_diffs(github, repo_name, branch_name);
    if (all_commits.empty()) return {};
    // The phrase is counted once; each commit's text once.
    TokenInterner interner;
    const TermCounts phrase_counts = interner.count(search_phrase);
    std::vector<double> similarities;
    similarities.reserve(all_commits.size());
    for (const CommitInfo& commit : all_commits) {
      // What a commit is compared with a phrase by: its message, a blank and its diff.
      const std::string_view message_and_diff[] = {commit.message, commit.diff};
      // A phrase that yields no tokens gives every commit 0.0 without counting its text, and the
      // filter at the end then returns an empty list.
      similarities.push_back(phrase_counts.empty() ? 0.0
                                                   : tfidf_cosine(phrase_counts, interner.count(message_and_diff)));
    }
    // Indices are sorted instead of the commits, so the messages and diffs stay in place and
    // `similarities[i]` keeps belonging to `all_commits[i]`. Similarities of 0.1, 0.0 and 0.7 with
    // a `top_k` of 2 give the order 2, 0.
    std::vector<std::size_t> order(all_commits.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    rank_and_cut(order, top_k, [&](std::size_t i) { return similarities[i]; });
    std::vector<SimilarCommit> ranked;
    // Dropping the zeros after the cut loses nothing: they sort behind every positive similarity,
    // so they can only fill places no positive one needed.
    for (std::size_t i : order)
      if (similarities[i] > 0.0)  // `order` names each commit once
        ranked.push_back(SimilarCommit{.commit = std::move(all_commits[i]), .similarity_score = similarities[i]});
    log.debug_ui("Found {} similar commits for '{}'", ranked.size(), search_phrase);
    return ranked;
  } catch (const std::exception& e) {
    log.debug_ui("Error searching commits: {}", e.what());
    throw;
  }
}

namespace {

// Which scorers a search mode runs; the mode is compared exactly.
struct SearchModeScorers {
  bool content = false;
  bool message = false;
  bool files = false;
  bool functions = false;
  bool similarity = false;
};

// A mode that matches none of these names switches every scorer off. Each commit then scores 0 and
// the search ends with an empty list, not an error.
SearchModeScorers scorers_of_mode(const std::string& mode) {
  if (mode == "content") return {.content = true, .similarity = true};
  if (mode == "message") return {.message = true};
  if (mode == "files") return {.files = true};
  if (mode == "functions") return {.functions = true};
  if (mode == "both") return {.content = true, .message = true, .files = true, .functions = true, .similarity = true};
  return {};
}

// One "diff --git a/<path> b/<path>" line per path the commit changed: the
// lines the file scorer reads its paths from.
std::string file_header_lines(const std::vector<std::string>& paths) {
  std::string lines;
  // The line break goes before every line but the first, so the text has none at its end. The same
  // path stands on both sides, also for a renamed file.
  for (const std::string& path : paths) lines += (lines.empty() ? "" : "\n") + ("diff --git a/" + path + " b/" + path);
  return lines;
}

// Counts terms, not occurrences: a term adds one however often it appears and whether it is in the
// diff, the message or both. Terms match inside words, so "parse" and "json" are both found in
// "Fix JSON parser", giving 2. The search mode plays no part here.
std::int64_t search_terms_found(const SearchQuery& query, const std::string& commit_diff,
                                const std::string& commit_message) {
  const std::string diff = core::py_lower(commit_diff);
  const std::string message = core::py_lower(commit_message);
  return std::count_if(query.lowered_terms().begin(), query.lowered_terms().end(), [&](const std::string& term) {
    return diff.find(term) != std::string::npos || message.find(term) != std::string::npos;
  });
}

// The search string with what every commit is compared by, made once per search.
struct StringSearch {
  SearchQuery query;
  SearchModeScorers scorers;
  TokenInterner interner;
  TermCounts query_counts;
};

// One commit against the search string; absent when it scores nothing. The
// match leaves its commit empty: the caller moves the commit in.
std::optional<StringCommitMatch> score_against_string(const CommitInfo& commit, StringSearch& search) {
  const SearchQuery& query = search.query;
  // The weights are 1 for content, 1.5 for the message, 2 for files, 2.5 for functions and 1 for
  // the similarity. In mode "both", scores of 4, 2, 1, 2 and 0.3 add up to 4 + 3 + 2 + 5 + 0.3 =
  // 14.3. The details of a scorer that did not run keep their initial state.
  double score = 0.0;
  MatchDetails details;
  if (search.scorers.content) {
    MatchScore content = search_in_content(commit.diff, query);
    score += static_cast<double>(content.score);
    details.content_matches = std::move(content.matches);
  }
  if (search.scorers.message) {
    MatchScore message = search_in_message(commit.message, query);
    score += 1.5 * static_cast<double>(message.score);
    details.message_matches = std::move(message.matches);
  }
  if (search.scorers.files) {
    MatchScore files = search_in_files(file_header_lines(commit.paths), query);
    score += 2.0 * static_cast<double>(files.score);
    details.file_matches = std::move(files.matches);
  }
  if (search.scorers.functions) {
    MatchScore functions = search_in_functions(commit.diff, query);
    score += 2.5 * static_cast<double>(functions.score);
    details.function_matches = std::move(functions.matches);
  }
  if (search.scorers.similarity) score += calculate_similarity(search.query_counts, search.interner, commit.diff);
  if (!(score > 0.0)) return std::nullopt;
  // The terms are counted only for commits that are kept, as this lowers the whole diff and
  // message once more.
  return StringCommitMatch{.relevance_score = score,
                           .match_details = std::move(details),
                           .search_terms_found = search_terms_found(query, commit.diff, commit.message)};
}

}  // namespace

std::vector<StringCommitMatch> find_commits_by_string(GithubCommitReader& github, const std::string& search_string,
                                                      const std::string& repo_name,
                                                      const std::optional<std::string>& branch_name, int top_k,
                                                      const std::string& search_mode) {
  auto& log = ranking_logger();
  try {
    StringSearch search{.query = SearchQuery(search_string, _extract_search_terms(search_string)),
                        .scorers = scorers_of_mode(search_mode)};
    // Filled in after construction because the counts must come from the interner inside `search`,
    // the same one that later counts the commits' diffs.
    search.query_counts = search.interner.count(search_string);
    std::vector<CommitInfo> all_commits = get_commits_with_diffs(github, repo_name, branch_name);
    if (all_commits.empty()) return {};
    std::vector<StringCommitMatch> scored;
    for (CommitInfo& commit : all_commits) {
      if (auto match = score_against_string(commit, search)) {
        match->commit = std::move(commit);  // each commit is looked at once
        scored.push_back(std::move(*match));
      }
    }
    rank_and_cut(scored, top_k, [](const StringCommitMatch& m) { return m.relevance_score; });
    attach_pr_info(github, repo_name, scored);
    log.debug_ui("Found {} commits matching '{}'", scored.size(), search_string);
    return scored;
  } catch (const std::exception& e) {
    log.error("Error searching commits by string: {}", e.what());
    // Unlike the other two rankings, this one does not pass a failure on: the caller gets an empty
    // list, as for a search without matches, and the error is found in the log only.
    return {};
  }
}

}  // namespace rirorer::services::git::helper
