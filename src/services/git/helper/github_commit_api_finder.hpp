#pragma once
// The related-commit finder: a branch's history read through the GitHub API
// with every commit's patches, ranked against a diff, a phrase or a search
// string. The free functions take the reads (github_commit_reader.hpp) from
// their caller; GithubCommitApiFinder is the RelatedCommitFinder that the
// GitHub REST client hands its two commit searches to.
//
//   auto matches = find_commits_by_diff(reader, diff, "o/r", "main", 5);
//   for (const auto& m : matches) use(to_json(m));   // the commit's seven keys, then the ranking's
//
// Every ranking reads the whole branch (its default branch when none or ""
// is named; one request per commit), sorts highest score first with a stable
// sort (ties keep the history's order), keeps at most `top_k` and never a
// score of 0. Failures, each logged naming the error:
//   get_commits_with_diffs  DEBUG_UI (also naming the repository), rethrown
//   find_commits_by_diff    DEBUG_UI, rethrown
//   search_related_commits  DEBUG_UI, rethrown
//   find_commits_by_string  ERROR, the empty list
// A failed similarity of one commit or a failed pull-request lookup of one
// result is logged at DEBUG_UI naming the commit and costs only that part.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/git/helper/github_commit_reader.hpp"
#include "services/git/related_commit_finder.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::services::git::helper {

struct CommitPerson {
  std::optional<std::string> name;
  std::optional<std::string> email;
  // ISO 8601 as Python writes it: "2024-05-01T10:00:00+00:00", microseconds
  // only when not zero, the offset only when the date carries one.
  std::optional<std::string> time;
  bool operator==(const CommitPerson&) const = default;
  static const core::JsonFields<CommitPerson>& json_fields();
};

// One commit of the branch. Its JSON form has the seven keys sha, short_sha,
// message, author, committer, parents and diff, in that order.
struct CommitInfo {
  std::string sha;
  std::string short_sha;  // the first 7 characters of sha
  std::string message;    // white space removed at both ends
  CommitPerson author;    // all three null when the commit names no author
  CommitPerson committer;
  std::vector<std::string> parents;
  // Per file, in the host's order and joined by one line feed: "--- a/<path>",
  // "+++ b/<path>", then the patch, or, when there is none, a "#" comment
  // line naming the file's status; "" without files.
  std::string diff;
  // The paths of the commit's file records, in the host's order; not part of the JSON form.
  std::vector<std::string> paths;
  bool operator==(const CommitInfo&) const = default;
  static const core::JsonFields<CommitInfo>& json_fields();
};

// The first pull request holding a commit: pr_number, pr_title,
// pr_description (null without one) and pr_url in the JSON forms.
struct PullRequestInfo {
  std::int64_t number = 0;
  std::string title;
  std::optional<std::string> description;
  std::string url;
  bool operator==(const PullRequestInfo&) const = default;
};

struct DiffCommitMatch {
  CommitInfo commit;
  double relevance_score = 0.0;
  std::vector<std::string> matching_files;      // sorted
  std::vector<std::string> matching_functions;  // sorted
  std::optional<PullRequestInfo> pull_request;
};

struct SimilarCommit {
  CommitInfo commit;
  double similarity_score = 0.0;
};

struct MatchDetails {
  std::vector<std::string> content_matches;
  std::vector<std::string> message_matches;
  std::vector<std::string> file_matches;
  std::vector<std::string> function_matches;
  bool operator==(const MatchDetails&) const = default;
};

struct StringCommitMatch {
  CommitInfo commit;
  double relevance_score = 0.0;
  MatchDetails match_details;
  std::int64_t search_terms_found = 0;
  std::optional<PullRequestInfo> pull_request;
};

// The commit's keys, then the ranking's, then the pull request's when there is one.
core::Json to_json(const CommitInfo& commit);
core::Json to_json(const DiffCommitMatch& match);
core::Json to_json(const SimilarCommit& match);
core::Json to_json(const StringCommitMatch& match);

// The commits of `branch_name`, as the host lists them, each fetched whole;
// with a `limit`, no more than that many (none for 0 or less) and no later
// page or commit is asked for. Logs the count, repository and branch at
// DEBUG_UI.
std::vector<CommitInfo> get_commits_with_diffs(GithubCommitReader& github, const std::string& repo_name,
                                               const std::optional<std::string>& branch_name = std::nullopt,
                                               std::optional<std::int64_t> limit = std::nullopt);

struct TermCounts;
// The measure of likeness between the counted changed lines of two diffs.
using CountsSimilarity = double (*)(const TermCounts&, const TermCounts&);

// Score: 3 per path both change, 2 per identifier both declare on a changed
// line (declared_identifiers), plus the TF-IDF cosine of their changed
// lines (`similarity`, when given, stands in for it; a similarity that raises
// costs only that commit its term). The results are enriched with their pull
// requests; the count found is logged at DEBUG_UI.
std::vector<DiffCommitMatch> find_commits_by_diff(GithubCommitReader& github, const std::string& git_diff,
                                                  const std::string& repo_name,
                                                  const std::optional<std::string>& branch_name = std::nullopt,
                                                  int top_k = 10, CountsSimilarity similarity = nullptr);

// Score: the TF-IDF cosine of the phrase and the commit's message and diff
// joined by a blank; no enrichment. Logs the count and the phrase at DEBUG_UI.
std::vector<SimilarCommit> search_related_commits(GithubCommitReader& github, const std::string& repo_name,
                                                  const std::string& search_phrase,
                                                  const std::optional<std::string>& branch_name = std::nullopt,
                                                  int top_k = 5);

// Score: the search-term scorers the mode picks, weighted ("content":
// content + similarity; "message": 1.5 x message; "files": 2 x files of the
// commit's paths; "functions": 2.5 x functions; "both": all of them; any
// other mode: none). The results are enriched with their pull requests; the
// count and the search string are logged at DEBUG_UI.
std::vector<StringCommitMatch> find_commits_by_string(GithubCommitReader& github, const std::string& search_string,
                                                      const std::string& repo_name,
                                                      const std::optional<std::string>& branch_name = std::nullopt,
                                                      int top_k = 10, const std::string& search_mode = "content");

// The finder behind the GitHub REST backend's commit searches: each call reads
// through the client it is handed and answers the JSON forms above. A
// repository name that is not "owner/name" is refused before any request.
class GithubCommitApiFinder final : public RelatedCommitFinder {
 public:
  std::vector<core::Json> find_commits_by_diff(const GithubClient& github, const std::string& git_diff,
                                               const std::string& repo_name,
                                               const std::optional<std::string>& branch_name, int top_k) override;
  std::vector<core::Json> search_related_commits(const GithubClient& github, const std::string& repo_name,
                                                 const std::string& search_phrase,
                                                 const std::optional<std::string>& branch_name, int top_k) override;
};

}  // namespace rirorer::services::git::helper
