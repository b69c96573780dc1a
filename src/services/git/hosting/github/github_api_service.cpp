/*
 * Carries out the hosting operations over GitHub's REST API with a token. Each operation that
 * talks to GitHub builds a short-lived client from the stored HTTP client, base address and token,
 * sends its requests one after another and decodes the few keys it needs from the answers. Edits
 * of an existing pull request go through one wrapper that looks the pull request up first and logs
 * a failure before passing it on, while comment and commit-search work is handed to helpers. The
 * login is the one answer kept between calls, guarded by a mutex.
 */
#include "services/git/hosting/github/github_api_service.hpp"

#include <string_view>
#include <utility>

#include "services/git/helper/github_commit_api_finder.hpp"
#include "services/git/hosting/github/github_client.hpp"
#include "services/git/related_commit_finder.hpp"
#include "services/git/repo_full_name.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_map.hpp"
#include "support/core/pytext.hpp"
#include "support/http/url.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::services::git {

namespace {

constexpr logging::FileLogger<"rirorer.services.git.github_api_service"> github_api_service_logger{};

constexpr const char* NEW_LABEL_COLOR = "000000";
constexpr const char* NEW_LABEL_DESCRIPTION = "Label created by quorvelta RiroRer";

std::string pull_path(const std::string& repo_name, std::int64_t pr_number) {
  return github_repo_path(repo_name) + "/pulls/" + std::to_string(pr_number);
}

// GitHub numbers pull requests as issues, and serves their labels and assignees under the issue
// address, so the same number works in both paths.
std::string issue_path(const std::string& repo_name, std::int64_t pr_number) {
  return github_repo_path(repo_name) + "/issues/" + std::to_string(pr_number);
}

// The repository, then its pull request, as each pull-request operation looks them up first.
core::Json get_pull(const GithubClient& github, const std::string& repo_name, std::int64_t pr_number) {
  // The answer is dropped; the request is made so that an unreachable repository fails here,
  // before the pull request is asked for.
  github.get(github_repo_path(repo_name));
  return github.get(pull_path(repo_name, pr_number));
}

std::string list_text(const std::vector<std::string>& items) { return core::field_text(items); }

// ---- the keys read of GitHub's answers --------------------------------------------------------

struct PullEntry {
  // Only the title must be present. The body is optional because GitHub sends null for an empty
  // description, and head stays raw JSON so that head_ref can accept its absence.
  std::string title;
  std::optional<std::string> body;
  core::Json head;

  // The table is built on the first call and reused afterwards; the language makes the
  // initialisation of a local static safe across threads.
  static const core::JsonFields<PullEntry>& json_fields() {
    static const auto fields = core::JsonFields<PullEntry>("PullEntry")
                                   .field("title", &PullEntry::title, {.required = true})
                                   .field("body", &PullEntry::body)
                                   .field("head", &PullEntry::head);
    return fields;
  }
};

struct CommitEntry {
  std::string sha;
  // Kept as raw JSON because two readers pick from it by hand: the message in to_pr_commit and the
  // date in author_date.
  core::Json commit;

  static const core::JsonFields<CommitEntry>& json_fields() {
    static const auto fields = core::JsonFields<CommitEntry>("CommitEntry")
                                   .field("sha", &CommitEntry::sha, {.required = true})
                                   .field("commit", &CommitEntry::commit, {.required = true});
    return fields;
  }
};

struct CommitStats {
  // The zeros stand when GitHub sends no stats, so such a commit reads "+0 -0 (0 total)".
  std::int64_t additions = 0;
  std::int64_t deletions = 0;
  std::int64_t total = 0;

  static const core::JsonFields<CommitStats>& json_fields() {
    static const auto fields = core::JsonFields<CommitStats>("CommitStats")
                                   .field("additions", &CommitStats::additions)
                                   .field("deletions", &CommitStats::deletions)
                                   .field("total", &CommitStats::total);
    return fields;
  }
};


// A missing author, a non-object author and a missing or null date all give an absent timestamp,
// so a commit without author details does not stop the fetch.
std::optional<std::string> author_date(const core::Json& commit) {
  auto author = commit.find("author");
  if (author == commit.end() || !author->is_object()) return std::nullopt;
  auto date = author->find("date");
  if (date == author->end() || date->is_null()) return std::nullopt;
  return core::decode_json<std::string>(*date);
}

// Costs one further request per commit, because GitHub's commit list leaves out the line counts; a
// pull request with 30 commits needs 30 of them, one after another.
PrCommit to_pr_commit(const GithubClient& github, const std::string& repo_name, const core::Json& element) {
  const auto entry = core::from_dict<CommitEntry>(element, core::Missing::Strict);
  if (!entry.commit.is_object()) throw core::InvalidValueError("Invalid value for 'commit': expected an object");
  // A missing message is passed on as JSON null, so absent and null take the same path through
  // decode_json. The same pattern is used for the login, the clone address and the pull request's
  // address.
  const auto message = core::decode_json<std::string>(entry.commit.contains("message") ? entry.commit["message"]
                                                                                       : core::Json());
  const core::Json detail = github.get(github_repo_path(repo_name) + "/commits/" + http::url_quote(entry.sha));
  CommitStats stats;
  // Missing and null stats are both skipped, which leaves the zero defaults in place.
  if (detail.is_object() && detail.contains("stats") && !detail["stats"].is_null())
    stats = core::from_dict<CommitStats>(detail["stats"], core::Missing::Strict);
  // With 12 additions, 3 deletions and a total of 15, changes reads "+12 -3 (15 total)". The short
  // form of "0123456789ab" is "0123456"; a sha shorter than seven characters would be kept whole,
  // since substr stops at the end.
  return PrCommit{.sha = entry.sha,
                  .short_sha = entry.sha.substr(0, 7),
                  .title = pr_commit_title(message),
                  .changes = "+" + std::to_string(stats.additions) + " -" + std::to_string(stats.deletions) + " (" +
                             std::to_string(stats.total) + " total)",
                  .timestamp = author_date(entry.commit)};
}

// PullEntry's head is null JSON when GitHub sent none, which fails the object test and gives an
// absent branch.
std::optional<std::string> head_ref(const core::Json& head) {
  if (!head.is_object()) return std::nullopt;
  auto ref = head.find("ref");
  if (ref == head.end() || ref->is_null()) return std::nullopt;
  return core::decode_json<std::string>(*ref);
}

// An entry without a name raises an error instead of being skipped, so the list of changed files
// is never silently short; the whole fetch fails with it.
std::string filename_of(const core::Json& file) {
  if (!file.is_object() || !file.contains("filename")) throw core::InvalidValueError("a changed file without 'filename'");
  return core::decode_json<std::string>(file["filename"]);
}

// Runs `act` once the pull request is known to exist; an error on the way
// is logged at DEBUG_UI as "Error <doing> pull request: <what>" and passes on.
template <class Act>
void on_existing_pull(const GithubClient& github, const std::string& repo_name, std::int64_t pr_number,
                      std::string_view doing, Act&& act) {
  // The lookup and the action share one try block, so a failure of either is logged with the same
  // wording. The action runs before this function returns, which is why callers can capture their
  // locals by reference.
  try {
    get_pull(github, repo_name, pr_number);
    act();
  } catch (const std::exception& e) {
    github_api_service_logger().debug_ui("Error {} pull request: {}", doing, e.what());
    // A bare throw passes on the original exception with its own type, which `throw e` would cut
    // down to std::exception.
    throw;
  }
}

}  // namespace

// Options left unset get defaults: the address from github_api_base_url() and a new
// GithubCommitApiFinder. A finder that is given is shared with its other owners.
GithubApiService::GithubApiService(std::string personal_access_token, GithubApiServiceOptions options)
    : token_(std::move(personal_access_token)),
      http_client_(std::move(options.http_client)),
      base_url_(options.base_url ? std::move(*options.base_url) : github_api_base_url()),
      finder_(options.related_commit_finder ? std::move(options.related_commit_finder)
                                            : std::make_shared<helper::GithubCommitApiFinder>()) {
  // The member is tested and not options.http_client, which has been moved from by now and is
  // empty in any case.
  if (!http_client_) throw core::InvalidValueError("The GitHub API service needs an HTTP client");
  // Registered during construction, so the sanitizer knows the token before any operation can send
  // a request or log an error.
  utils::register_secret(token_);
}

// Called afresh by each operation, so clients are not shared between calls; what they have in
// common is the HTTP client behind them.
GithubClient GithubApiService::build_github() const { return GithubClient(http_client_, base_url_, token_); }

std::string GithubApiService::get_username() {
  {
    // The lock covers only the look at the cache and is released before the request, so a slow
    // answer does not block other callers. Two threads that both find the cache empty each ask
    // GitHub, and the later one stores its answer over the first.
    std::lock_guard lock(username_mutex_);
    if (username_) return *username_;
  }
  const core::Json user = build_github().get("/user");
  std::string login = core::decode_json<std::string>(user.is_object() && user.contains("login") ? user["login"]
                                                                                                 : core::Json());
  // Reached only after a successful decode. A failed request leaves the cache empty, and the next
  // call asks again.
  std::lock_guard lock(username_mutex_);
  username_ = login;
  return login;
}

// The address is taken from GitHub's answer and not put together from the name, so this needs the
// network and fails for a repository the token cannot see.
std::string GithubApiService::get_clone_url(const std::string& repo_name) {
  const GithubClient github = build_github();
  github_api_service_logger().debug_ui("Fetching clone URL for repository: {}", repo_name);
  const core::Json repo = github.get(github_repo_path(repo_name));
  const auto clone_url = core::decode_json<std::string>(repo.is_object() && repo.contains("clone_url")
                                                            ? repo["clone_url"]
                                                            : core::Json());
  github_api_service_logger().debug_ui("Clone URL for repository {}: {}", repo_name, clone_url);
  return clone_url;
}

// For a pull request with 3 commits this asks for the repository, the pull request, the commit
// list, 3 commit details and the file list, in that order. A failure at any point discards what
// was gathered, so callers never receive a partly filled record.
PullRequestData GithubApiService::fetch_pull_request_data(const std::string& repo_name, std::int64_t pr_number) {
  const GithubClient github = build_github();
  const auto pull = core::from_dict<PullEntry>(get_pull(github, repo_name, pr_number), core::Missing::Strict);
  // A null or missing body becomes "", which is how the record marks a pull request without a
  // description.
  PullRequestData data{.title = pull.title, .body = pull.body.value_or(""), .head_branch = head_ref(pull.head)};
  for (const core::Json& element : github.get_all(pull_path(repo_name, pr_number) + "/commits"))
    data.commits.push_back(to_pr_commit(github, repo_name, element));
  for (const core::Json& file : github.get_all(pull_path(repo_name, pr_number) + "/files"))
    data.changed_files.push_back(filename_of(file));
  github_api_service_logger().debug_ui("PR #{} changed files ({}): {}", pr_number, data.changed_files.size(),
                                       list_text(data.changed_files));
  return data;
}

// In this backend the result always holds a value: the call either returns the address or throws,
// for example when GitHub refuses because there is nothing between the two branches.
std::optional<std::string> GithubApiService::create_pull_request(const std::string& repo_name,
                                                                 const std::string& source_branch,
                                                                 const std::string& target_branch,
                                                                 const std::string& title, const std::string& body) {
  auto& log = github_api_service_logger();
  try {
    const GithubClient github = build_github();
    // Looked up for its failure alone, so that a wrong repository name shows up before the attempt
    // to create anything.
    github.get(github_repo_path(repo_name));
    log.debug_ui("Creating pull request frm {} to {}...", source_branch, target_branch);
    // GitHub reads a plain head name as a branch of this same repository; a branch in a fork has
    // to be written as "owner:branch".
    const core::Json created = github.post(
        github_repo_path(repo_name) + "/pulls",
        core::Json{{"title", title}, {"body", body}, {"head", source_branch}, {"base", target_branch}});
    const auto html_url = core::decode_json<std::string>(created.is_object() && created.contains("html_url")
                                                             ? created["html_url"]
                                                             : core::Json());
    log.debug_ui("Pull request created successfully: {}", html_url);
    return html_url;
  } catch (const std::exception& e) {
    log.debug_ui("Error creating pull request: {}", e.what());
    throw;
  }
}

void GithubApiService::update_pull_request(const std::string& repo_name, std::int64_t pr_number,
                                           const std::string& body) {
  const GithubClient github = build_github();
  on_existing_pull(github, repo_name, pr_number, "updating", [&] {
    // Only the body is sent, and GitHub leaves fields missing from a PATCH as they are, so title
    // and target branch stay unchanged.
    github.patch(pull_path(repo_name, pr_number), core::Json{{"body", body}});
    github_api_service_logger().debug_ui("Pull request #{} updated successfully", pr_number);
  });
}

std::vector<CommitMatch> GithubApiService::find_commits_by_diff(const std::string& git_diff,
                                                                const std::string& repo_name,
                                                                const std::optional<std::string>& branch_name,
                                                                int top_k) {
  // The finder is one object shared by all calls on this service, while the client is new each
  // time; the same holds for the phrase search below.
  return finder_->find_commits_by_diff(build_github(), git_diff, repo_name, branch_name, top_k);
}

std::vector<CommitMatch> GithubApiService::search_related_commits(const std::string& repo_name,
                                                                  const std::string& search_phrase,
                                                                  const std::optional<std::string>& branch_name,
                                                                  int top_k) {
  return finder_->search_related_commits(build_github(), repo_name, search_phrase, branch_name, top_k);
}

helper::CommentTree GithubApiService::fetch_comments(const std::string& repo_name, std::int64_t pr_number) {
  helper::CommentTree tree = helper::get_pr_comments_threaded(build_github(), repo_name, pr_number);
  // The login is handed over as a function, so "/user" is requested only if the filter calls it,
  // and even then the cached name is used when there is one.
  return helper::apply_comment_filter(std::move(tree), COMMENT_FILTER_MODE, [this] { return get_username(); });
}

void GithubApiService::reply_to_comments(const std::string& repo_name, std::int64_t pr_number,
                                         const std::vector<helper::CommentReply>& replies) {
  helper::reply_to_comments(build_github(), repo_name, pr_number, replies);
}

void GithubApiService::add_labels(const std::string& repo_name, std::int64_t pr_number,
                                  const std::vector<std::string>& labels) {
  // Tested before anything else, so an empty list sends no request and does not check that the
  // pull request exists.
  if (labels.empty()) return;
  auto& log = github_api_service_logger();
  const GithubClient github = build_github();
  // Each label is first made sure of in the repository, then all usable ones are attached
  // together. With "bug" existing, "new" missing and "bad" refused at creation, to_add ends as
  // "bug", "new", and "bad" leaves only a warning.
  on_existing_pull(github, repo_name, pr_number, "adding labels to", [&] {
    std::vector<std::string> to_add;
    for (const std::string& label : labels) {
      try {
        // Quoting is needed because label names may contain characters such as spaces: "help
        // wanted" has to become one path segment.
        github.get(github_repo_path(repo_name) + "/labels/" + http::url_quote(label));
        to_add.push_back(label);
        continue;
      } catch (const std::exception&) {
        // Not there (or not readable): create it below.
      }
      try {
        github.post(github_repo_path(repo_name) + "/labels",
                    core::Json{{"name", label}, {"color", NEW_LABEL_COLOR}, {"description", NEW_LABEL_DESCRIPTION}});
        to_add.push_back(label);
        log.debug_ui("Created label '{}' for repository {}", label, repo_name);
      } catch (const std::exception& e) {
        // A label that cannot be created is dropped without stopping the others, so the caller
        // gets no exception for it; the log is the only trace.
        log.warn_ui("Failed to create label '{}' for repository {}: {}", label, repo_name, e.what());
      }
    }
    // Leaves only the lambda. Every label failed, so there is nothing to attach, and the operation
    // ends normally.
    if (to_add.empty()) return;
    // GitHub adds these to the labels already on the pull request and does not replace them.
    // Unlike a failed creation, a failure here reaches the caller through on_existing_pull.
    github.post(issue_path(repo_name, pr_number) + "/labels", core::Json{{"labels", to_add}});
    log.debug_ui("Added labels {} to PR #{} in {}", list_text(to_add), pr_number, repo_name);
  });
}

void GithubApiService::remove_labels(const std::string& repo_name, std::int64_t pr_number,
                                     const std::vector<std::string>& labels) {
  if (labels.empty()) return;
  auto& log = github_api_service_logger();
  const GithubClient github = build_github();
  on_existing_pull(github, repo_name, pr_number, "removing labels from", [&] {
    for (const std::string& label : labels) {
      // GitHub's delete address names a single label, hence one request each. A label that is not
      // on the pull request makes its own request fail, which is only warned about so that the
      // rest are still removed; a failed lookup of the pull request does reach the caller.
      try {
        github.remove(issue_path(repo_name, pr_number) + "/labels/" + http::url_quote(label));
        log.debug_ui("Removed label '{}' from PR #{} in {}", label, pr_number, repo_name);
      } catch (const std::exception& e) {
        log.warn_ui("Failed to remove label '{}' from PR #{} in {}: {}", label, pr_number, repo_name, e.what());
      }
    }
  });
}

void GithubApiService::assign_pull_request(const std::string& repo_name, std::int64_t pr_number,
                                           const std::vector<std::string>& assignees) {
  if (assignees.empty()) return;
  const GithubClient github = build_github();
  on_existing_pull(github, repo_name, pr_number, "assigning users to", [&] {
    // All names go in one request, which adds to the present assignees. GitHub passes over users
    // who may not be assigned, so the log line below lists those asked for, not necessarily those
    // accepted.
    github.post(issue_path(repo_name, pr_number) + "/assignees", core::Json{{"assignees", assignees}});
    github_api_service_logger().debug_ui("Assigned {} to PR #{} in {}", list_text(assignees), pr_number, repo_name);
  });
}

std::shared_ptr<GitApiService> create_github_api_service(const std::string& personal_access_token,
                                                         std::shared_ptr<http::HttpClient> http_client) {
  // Base address and finder are left unset, so the constructor fills in its defaults; a null HTTP
  // client makes it throw.
  return std::make_shared<GithubApiService>(personal_access_token,
                                            GithubApiServiceOptions{.http_client = std::move(http_client)});
}

}  // namespace rirorer::services::git
