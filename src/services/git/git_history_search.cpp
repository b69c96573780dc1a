// The search of the local history for commits related to a free text (a
// failing test's description, an error message): git's message search marks
// the commits whose message holds a term, every recent commit is scored
// (detail/related_commit_search.hpp) with a bonus for being recent, and the
// best few come back with their patches. Every command here only reads.
#include <algorithm>
#include <string>

#include "services/git/detail/local_steps.hpp"
#include "services/git/detail/related_commit_search.hpp"
#include "services/git/git_command_error.hpp"
#include "services/git/git_service_local.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::services::git {

// Works as a funnel: terms from the text, then the newest `limit` commits reachable from HEAD,
// then a score for each, then patches for the best `top_k` alone. An exception on the way is
// logged and becomes an empty list, so a caller can't tell a failed search from one that found
// nothing.
std::vector<RelatedCommit> GitServiceLocal::find_related_commits_by_text(const std::string& local_dir,
                                                                         const std::string& search_text, int limit,
                                                                         int top_k) {
  auto& log = _git_logger();
  if (core::py_strip(search_text).empty()) return {};
  try {
    const std::vector<std::string> terms = _extract_search_terms(search_text);
    if (terms.empty()) {
      log.debug_ui("No meaningful search terms extracted");
      return {};
    }
    // Shortened for the log line only; the grep and the scoring below get the full list of terms.
    const std::vector<std::string> shown(terms.begin(), terms.begin() + std::min(terms.size(), SHOWN_SEARCH_TERMS));
    log.debug_ui("Searching commits with terms: {}...", _list_text(shown));

    // A negative count would read as an option; no caller passes one.
    const std::string count_arg = "-" + std::to_string(std::max(limit, 0));
    const std::vector<std::string> candidates = _nonempty_lines(run_git(local_dir, {"log", count_arg, "--format=%H"}));
    // With `--grep`, git applies the count to matching commits, not to commits walked, so hits may
    // be older than every candidate. They do no harm, as scoring only looks up candidates' hashes,
    // and a candidate that matches is still within the count.
    const std::set<std::string> grep_hits = grep_message_hits(local_dir, terms, count_arg);
    if (candidates.empty()) {
      log.debug_ui("No commit candidates found");
      return {};
    }

    std::vector<RelatedCommit> scored = score_candidates(local_dir, search_text, terms, candidates, grep_hits);
    // Stable, so commits with equal scores keep the order of `git log` in which they were scored.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const RelatedCommit& a, const RelatedCommit& b) { return a.relevance_score > b.relevance_score; });
    // A negative `top_k` becomes 0 before the cast; cast as it is, it would turn into a huge size
    // and keep every commit.
    scored.resize(std::min(scored.size(), static_cast<std::size_t>(std::max(top_k, 0))));
    // Done after the cut because each patch costs a git process. A patch that can't be read leaves
    // `diff` empty and the commit stays in the result.
    for (auto& commit : scored) commit.diff = get_commit_diff(local_dir, commit.sha, RELATED_COMMIT_PATCH_MAX);
    log.debug_ui("Found {} related commits for search", scored.size());
    return scored;
  } catch (const std::exception& error) {
    log.error("Error finding related commits by text: {}", error.what());
    return {};
  }
}

// Runs one `git log` per term and unites the hashes, so a commit matching several terms counts as
// a single hit.
std::set<std::string> GitServiceLocal::grep_message_hits(const std::string& local_dir,
                                                         const std::vector<std::string>& search_terms,
                                                         const std::string& count_arg) const {
  std::set<std::string> hits;
  // Terms past this cap are not grepped, though they still take part in the scoring.
  const std::size_t searched = std::min(search_terms.size(), GREP_SEARCH_TERMS);
  for (std::size_t i = 0; i < searched; ++i) {
    // A term holds only word characters, hyphens and full stops, and goes
    // to git as one argument: git reads it as a pattern, never as an option.
    try {
      for (auto& sha : _nonempty_lines(run_git(local_dir, {"log", count_arg, "--format=%H",
                                                           "--grep=" + search_terms[i], "-i"})))
        hits.insert(std::move(sha));
    } catch (const GitCommandError&) {
      // A pattern git refuses adds no hits.
    }
  }
  return hits;
}

// Expects `candidates` in the order of `git log`, since the position alone sets the recency bonus.
// A commit that can't be read is dropped without ending the search.
std::vector<RelatedCommit> GitServiceLocal::score_candidates(const std::string& local_dir,
                                                             const std::string& search_text,
                                                             const std::vector<std::string>& search_terms,
                                                             const std::vector<std::string>& candidates,
                                                             const std::set<std::string>& grep_hits) const {
  std::vector<RelatedCommit> scored;
  const double n = static_cast<double>(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string& sha = candidates[i];
    try {
      std::optional<RelatedCommit> commit = get_commit_info_for_scoring(local_dir, sha);
      if (!commit) continue;
      const double score = _calculate_relevance_score(search_text, search_terms, *commit, grep_hits.contains(sha));
      // The bonus falls evenly and never reaches zero: with 4 candidates, the first gets the whole
      // RECENCY_WEIGHT and the last (i = 3) gets 1 - 3/4, a quarter of it.
      commit->relevance_score = score + RECENCY_WEIGHT * (1 - static_cast<double>(i) / n);
      // Counted from 1 over all candidates, so a skipped commit leaves a gap in the ranks.
      commit->recency_rank = static_cast<int>(i) + 1;
      scored.push_back(std::move(*commit));
    } catch (const std::exception& error) {
      _git_logger().debug("Error scoring commit {}: {}", core::cut_code_points(sha, 7), error.what());
    }
  }
  return scored;
}

std::optional<RelatedCommit> GitServiceLocal::get_commit_info_for_scoring(const std::string& local_dir,
                                                                          const std::string& sha) const {
  try {
    // The body (`%b`) comes last because it alone can span several lines; each field before it
    // takes one.
    std::optional<RelatedCommit> commit =
        _commit_from_details(run_git(local_dir, {"show", "-s", "--format=%H%n%h%n%an%n%ae%n%ai%n%s%n%b", sha}));
    if (!commit) return std::nullopt;
    // `-z` makes git give the paths unquoted and NUL-separated, so unusual names survive. For a
    // merge, git by default lists only paths that differ from every parent, which may be none.
    commit->changed_files =
        _listed_paths(commands_.run_keep_leading(local_dir, {"show", "--format=", "--name-only", "-z", sha}));
    return commit;
  } catch (const std::exception& error) {
    _git_logger().debug("Error getting commit info for {}: {}", sha, error.what());
    return std::nullopt;
  }
}

std::string GitServiceLocal::get_commit_diff(const std::string& local_dir, const std::string& sha,
                                             std::size_t max_size) const {
  try {
    // The two `--no-` options keep diff programs and text converters set up in configuration from
    // running. `-M` shows a moved file as a rename instead of a full removal and addition, which
    // leaves more of `max_size` for real changes.
    return _cut_patch(run_git(local_dir, {"show", "--no-ext-diff", "--no-textconv", "--format=", "--patch", "-M", sha}), max_size);
  } catch (const std::exception& error) {
    _git_logger().debug("Error getting diff for {}: {}", sha, error.what());
    return "";
  }
}

}  // namespace rirorer::services::git
