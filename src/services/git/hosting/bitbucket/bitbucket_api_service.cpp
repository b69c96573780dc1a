/*
 * Serves pull requests, their comments and commit searches from Bitbucket's REST API through an
 * HTTP client handed in by the caller. Requests go through send, which adds the API root, headers
 * and timeouts but does not judge the status; each method checks that itself. Answers are read by
 * the small JSON helpers at the top, which raise InvalidValueError when a value has the wrong
 * shape. How a failure ends depends on the method: creating or updating a pull request raises,
 * assigning reviewers ends in a warning, and changed files, commit statistics and searches fall
 * back to empty results. Between calls the service remembers only the account's username.
 */
#include "services/git/hosting/bitbucket/bitbucket_api_service.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "services/git/hosting/bitbucket/bitbucket_comment_threads.hpp"
#include "services/git/hosting/provider_description.hpp"
#include "services/git/repo_full_name.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_map.hpp"
#include "support/core/pytext.hpp"
#include "support/http/http_client.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::services::git {

namespace {

using core::Json;

constexpr logging::FileLogger<"rirorer.services.git.bitbucket_api_service"> bitbucket_api_service_logger{};

// Reads accept 200 alone. Writes also accept 201, the status of a request that created something.
bool is_success(long status) { return status == 200; }
bool is_written(long status) { return status == 200 || status == 201; }

// The path is relative to the API root, which send puts in front. The commits, diffstat and
// comments of a pull request are reached by appending to it.
std::string pull_request_path(const std::string& repo_name, std::int64_t pr_number) {
  return bitbucket_repo_path(repo_name) + "/pullrequests/" + std::to_string(pr_number);
}

// ---- reading Bitbucket's answers ---------------------------------------------------------------
// Bitbucket leaves out what it has no value for, or sends null or an empty
// text or object; where a fallback applies, all of these count alike.

bool is_empty_value(const Json& value) {
  // Besides null and empty texts, objects and arrays, false and zero count as empty too. The
  // integer test comes before the last line, which is left to decide on floating-point numbers.
  if (value.is_null()) return true;
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  if (value.is_object() || value.is_array()) return value.empty();
  if (value.is_boolean()) return !value.get<bool>();
  if (value.is_number_integer()) return value.get<std::int64_t>() == 0;
  return value.is_number() && value.get<double>() == 0.0;
}

// The member `key` of `object`, or null when it has none (or is no object).
const Json& member(const Json& object, std::string_view key) {
  // The static null gives the function something to refer to when there is no member. Otherwise
  // the reference points into `object`, so it must not be kept beyond the life of a temporary
  // answer.
  static const Json null_value;
  // A non-object looks the same as a missing member here. Where the difference matters, use
  // required or present, which raise for a non-object.
  if (!object.is_object()) return null_value;
  auto found = object.find(key);
  return found == object.end() ? null_value : *found;
}

// The member, which must be there and not null.
const Json& required(const Json& object, std::string_view key) {
  if (!object.is_object())
    throw core::InvalidValueError("Expected an object holding '" + std::string(key) + "', got " + object.type_name());
  const Json& value = member(object, key);
  // Null is treated as missing; present is the variant that lets null through. An empty text
  // passes this check.
  if (value.is_null()) throw core::InvalidValueError("Missing key '" + std::string(key) + "'");
  return value;
}

std::string required_text(const Json& object, std::string_view key) {
  const Json& value = required(object, key);
  if (!value.is_string())
    throw core::InvalidValueError("Invalid value for '" + std::string(key) + "': expected a string");
  return value.get<std::string>();
}

// The member as text; absent when missing or null.
std::optional<std::string> optional_text(const Json& object, std::string_view key) {
  const Json& value = member(object, key);
  if (value.is_null()) return std::nullopt;
  // Numbers, booleans and other types are refused, not converted. An empty text is returned as it
  // is; use non_empty_text where it should count as absent.
  if (!value.is_string())
    throw core::InvalidValueError("Invalid value for '" + std::string(key) + "': expected a string");
  return value.get<std::string>();
}

// The member as text; absent when missing, null or empty.
std::optional<std::string> non_empty_text(const Json& object, std::string_view key) {
  // The emptiness test runs before the type test, so 0 or false gives an absent text, while 5 gets
  // as far as optional_text and raises.
  if (is_empty_value(member(object, key))) return std::nullopt;
  return optional_text(object, key);
}

// The member as an object; the empty object when missing, null or empty.
const Json& object_or_empty(const Json& object, std::string_view key) {
  // Static because a reference to it is returned; a local object would be gone by the time the
  // caller reads it. The result can be handed straight to another lookup, so chains such as links,
  // html, href need no null checks between them.
  static const Json empty = Json::object();
  const Json& value = member(object, key);
  if (is_empty_value(value)) return empty;
  if (!value.is_object())
    throw core::InvalidValueError("Invalid value for '" + std::string(key) + "': expected an object");
  return value;
}

// The "values" of a list page; absent or null counts as empty. A copy, so
// that it may come straight from a parsed answer in a range-for.
Json page_values(const Json& page) {
  // An answer that is not an object also ends as an empty list, because member gives null for it.
  // Only a "values" that is present and of another type raises.
  const Json& values = member(page, "values");
  if (values.is_null()) return Json::array();
  if (!values.is_array()) throw core::InvalidValueError("Invalid value for 'values': expected an array");
  return values;
}

// A comment id: a whole number, also when written as text.
std::int64_t whole_number(const Json& value, std::string_view key) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // The round trip through an integer shows whether there is a fraction: 42.0 comes back equal
    // and is accepted, 42.5 comes back as 42 and falls through to the error.
    if (number == static_cast<double>(static_cast<std::int64_t>(number))) return static_cast<std::int64_t>(number);
  }
  // A text such as "42" becomes 42. A text that does not parse falls through to the error below,
  // like a boolean or an object.
  if (value.is_string())
    if (auto parsed = core::py_int(value.get_ref<const std::string&>())) return *parsed;
  throw core::InvalidValueError("Invalid value for '" + std::string(key) + "': expected a whole number");
}

// A line count of a file statistic; 0 when the item has none.
std::int64_t line_count(const Json& item, std::string_view key) {
  if (!item.is_object()) throw core::InvalidValueError("A file statistic that is not an object");
  const auto found = item.find(key);
  // Only a missing count is 0. A null one is not an integer and raises, which get_commit_stats
  // turns into zero counts for the whole commit.
  if (found == item.end()) return 0;
  if (!found->is_number_integer())
    throw core::InvalidValueError("Invalid value for '" + std::string(key) + "': expected an integer");
  return found->get<std::int64_t>();
}


// The changed path of one pull-request file statistic: the new path, else
// the old one (a deleted file); absent when neither is a non-empty text.
std::optional<std::string> changed_path(const Json& item) {
  if (!item.is_object()) throw core::InvalidValueError("A file statistic that is not an object");
  // Declared to return Json by value, so that the null for an absent side and a copy of the path
  // share one type. A side that is present but not an object raises.
  auto path_of = [&](std::string_view side) -> Json {
    const Json& entry = member(item, side);
    if (entry.is_null()) return nullptr;
    if (!entry.is_object())
      throw core::InvalidValueError("Invalid value for '" + std::string(side) + "': expected an object");
    return member(entry, "path");
  };
  Json path = path_of("new");
  // A deleted file has no new side: {"new": null, "old": {"path": "src/a.cpp"}} gives "src/a.cpp".
  // A renamed file has both, and the new path wins.
  if (is_empty_value(path)) path = path_of("old");
  if (path.is_string() && !path.get_ref<const std::string&>().empty()) return path.get<std::string>();
  return std::nullopt;
}

// The member, which must be there (null allowed).
const Json& present(const Json& object, std::string_view key) {
  // Differs from required in that a null value is returned to the caller instead of raising.
  if (!object.is_object())
    throw core::InvalidValueError("Expected an object holding '" + std::string(key) + "', got " + object.type_name());
  const auto found = object.find(key);
  if (found == object.end()) throw core::InvalidValueError("Missing key '" + std::string(key) + "'");
  return *found;
}

// One commit of a search's page as the searches hand it on.
CommitMatch commit_record(const Json& commit) {
  // The values are handed on as Bitbucket sent them, null included, but every key has to exist. A
  // null "author" or "user" raises as well, since the next key is looked up in it. Both searches
  // answer such an error with an empty list, dropping the records gathered so far.
  return Json{{"sha", present(commit, "hash")},
              {"message", present(commit, "message")},
              {"author", present(present(present(commit, "author"), "user"), "display_name")},
              {"date", present(commit, "date")}};
}

// One comment of Bitbucket's list as a record of `repo_name`.
helper::PRComment comment_from_bitbucket(const Json& item, const std::string& repo_name) {
  const Json& inline_anchor = member(item, "inline");
  // A filled "inline" object is what marks a comment on a line of code; it decides both the type
  // and whether a path is read. Without it the comment belongs to the pull request as a whole.
  const bool on_a_line = !is_empty_value(inline_anchor);
  if (on_a_line && !inline_anchor.is_object())
    throw core::InvalidValueError("Invalid value for 'inline': expected an object");
  const Json& user = object_or_empty(item, "user");
  const Json& parent = member(item, "parent");
  // Only the id is indispensable here: a comment without one raises. A missing body or link
  // becomes an empty text, while missing dates and an unknown author stay absent.
  helper::PRComment comment{
      .id = whole_number(required(item, "id"), "id"),
      .repo_name = repo_name,
      .type = std::string(on_a_line ? helper::REVIEW_COMMENT : helper::ISSUE_COMMENT),
      .author_login = non_empty_text(user, "nickname"),
      .body = non_empty_text(object_or_empty(item, "content"), "raw").value_or(""),
      .created_at = optional_text(item, "created_on"),
      .updated_at = optional_text(item, "updated_on"),
      .url = non_empty_text(object_or_empty(object_or_empty(item, "links"), "html"), "href").value_or(""),
      .path = on_a_line ? optional_text(inline_anchor, "path") : std::nullopt,
  };
  // The nickname is preferred and the username fills in for it; reviewer_name asks in the opposite
  // order.
  if (!comment.author_login) comment.author_login = non_empty_text(user, "username");
  // Only replies have a parent. Once there is one, it must carry a usable id, because a reply
  // stored without it would look like the start of a thread.
  if (!is_empty_value(parent)) comment.in_reply_to_id = whole_number(required(parent, "id"), "parent.id");
  return comment;
}

// The names a reviewer entry answers to: "username", else "nickname".
std::optional<std::string> reviewer_name(const Json& reviewer) {
  if (!reviewer.is_object()) throw core::InvalidValueError("A reviewer that is not an object");
  // Assigning compares this name with the requested ones, so an entry with neither name matches
  // nobody.
  if (auto username = non_empty_text(reviewer, "username")) return username;
  return non_empty_text(reviewer, "nickname");
}

}  // namespace

std::string bitbucket_api_base_url() {
  // A variable that is set but empty counts as unset, so the default root is used. The std::string
  // supplies the null-terminated name that getenv needs.
  const char* value = std::getenv(std::string(BITBUCKET_API_URL_ENV).c_str());
  return value && *value ? std::string(value) : std::string(DEFAULT_BITBUCKET_API_URL);
}

// The headers are built from the member `access_token_`, as the parameter has been moved from by
// then. Members are initialised in the order the class declares them, so `access_token_` must stay
// declared before `headers_`. A base URL in the options wins over the environment.
BitbucketApiService::BitbucketApiService(std::string access_token, BitbucketApiServiceOptions options)
    : access_token_(std::move(access_token)),
      http_client_(std::move(options.http_client)),
      base_url_(options.base_url ? std::move(*options.base_url) : bitbucket_api_base_url()),
      connect_timeout_(options.connect_timeout),
      read_timeout_(options.read_timeout),
      headers_{{"Authorization", "Bearer " + access_token_},
               {"Content-Type", "application/json"},
               {"Accept", "application/json"}} {
  // Refused at construction, because send uses the client without checking it.
  if (!http_client_) throw core::InvalidValueError("The Bitbucket API service needs an HTTP client");
  utils::register_secret(access_token_);
  // The clone URL holds the token percent-encoded, which differs from the
  // token itself when it has characters outside the unreserved ones.
  utils::register_secret(http::url_quote(access_token_));
}

// Returns the response whatever its status, so every caller has to check it. `body` may be null
// for a request without one; otherwise it only needs to live until the call returns.
http::Response BitbucketApiService::send(const std::string& method, const std::string& path,
                                         const http::QueryParams& query, const Json* body) const {
  http::Request request;
  request.method = method;
  request.url = http::build_url(base_url_ + path, {}, query);
  request.headers = headers_;
  // One attempt; the bounds end a dead connection only, never a slow answer.
  if (connect_timeout_) request.connect_timeout = *connect_timeout_;
  // An unset bound leaves the request's own default in place.
  if (read_timeout_) request.read_timeout = *read_timeout_;
  if (body) request.set_json(*body);
  return http_client_->send(request);
}

// ---- the account and the clone URL -------------------------------------------------------------

std::optional<std::string> BitbucketApiService::fetch_username() {
  // The username is asked for once and then served from memory, so a change of account name is not
  // noticed during the life of this object.
  if (username_) return username_;
  const http::Response response = send("GET", "/user");
  if (!is_success(response.status))
    throw core::RuntimeError("Failed to fetch user info: " + std::to_string(response.status));
  const Json user = response.json();
  if (!user.is_object()) throw core::InvalidValueError("The user answer is not an object");
  std::optional<std::string> username = optional_text(user, "username");
  // A user without a username is not remembered: the caller gets what was read, and the next call
  // asks again.
  if (core::has_text(username)) username_ = username;
  return username;
}

// An account without a username gives an empty text, but a refused or malformed answer still
// raises.
std::string BitbucketApiService::get_username() { return fetch_username().value_or(""); }

std::string BitbucketApiService::get_clone_url(const std::string& repo_name) {
  // The name is checked first because it goes into the URL below without quoting.
  require_bitbucket_repo_full_name(repo_name);
  // The web host, whatever API root the service uses.
  const ProviderDescription& bitbucket = describe(data::GitProvider::BITBUCKET);
  // The token is quoted because a character such as "/" or "@" would otherwise end the login part
  // of the URL early; "a/b" is written "a%2Fb". The result contains the credential, so handle it
  // like the token itself.
  return "https://" + std::string(bitbucket.token_user) + ":" + http::url_quote(access_token_) + "@" +
         std::string(bitbucket.web_host) + "/" + repo_name + ".git";
}

// ---- pull-request data -------------------------------------------------------------------------

PullRequestData BitbucketApiService::fetch_pull_request_data(const std::string& repo_name, std::int64_t pr_number) {
  // The calls add up with the commits: one for the pull request, one for the commit list, one
  // diffstat per commit and one for the changed files. Ten commits make 13 requests, sent one
  // after another.
  const std::string path = pull_request_path(repo_name, pr_number);
  const http::Response response = send("GET", path);
  if (!is_success(response.status))
    throw core::RuntimeError("Failed to fetch pull request: " + std::to_string(response.status));
  const Json pull = response.json();
  // The title and the source branch's name must be there, or the whole call raises. A missing
  // description becomes an empty body.
  PullRequestData data{
      .title = required_text(pull, "title"),
      .body = non_empty_text(pull, "description").value_or(""),
      .head_branch = required_text(required(required(pull, "source"), "branch"), "name"),
  };
  // A refused commit list leaves the commits empty and the rest of the data usable. A commit
  // without a hash or message, in contrast, raises.
  const http::Response commits = send("GET", path + "/commits");
  if (is_success(commits.status))
    for (const Json& item : page_values(commits.json())) data.commits.push_back(to_pr_commit(repo_name, item));
  data.changed_files = get_pr_changed_files(repo_name, pr_number);
  return data;
}

PrCommit BitbucketApiService::to_pr_commit(const std::string& repo_name, const Json& item) const {
  const std::string sha = required_text(item, "hash");
  // This never fails the commit: when the statistics cannot be read they are zero, and the changes
  // read "+0 -0 (0 total)". With 12 lines added and 3 removed they read "+12 -3 (15 total)".
  const CommitStats stats = get_commit_stats(repo_name, sha);
  return PrCommit{.sha = sha,
                  .short_sha = sha.substr(0, 7),
                  .title = pr_commit_title(required_text(item, "message")),
                  .changes = "+" + std::to_string(stats.additions) + " -" + std::to_string(stats.deletions) + " (" +
                             std::to_string(stats.total) + " total)",
                  .timestamp = optional_text(item, "date")};
}

BitbucketApiService::CommitStats BitbucketApiService::get_commit_stats(const std::string& repo_name,
                                                                       const std::string& commit_sha) const {
  try {
    const http::Response response = send("GET", bitbucket_repo_path(repo_name) + "/commit/" + commit_sha + "/diffstat");
    if (!is_success(response.status)) return {};
    CommitStats stats;
    // Sums the counts of every file on the page. An item that cannot be read abandons the sum, so
    // the caller gets either the page's full count or zeros, not a part of it.
    for (const Json& item : page_values(response.json())) {
      stats.additions += line_count(item, "lines_added");
      stats.deletions += line_count(item, "lines_removed");
    }
    stats.total = stats.additions + stats.deletions;
    return stats;
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<std::string> BitbucketApiService::get_pr_changed_files(const std::string& repo_name,
                                                                   std::int64_t pr_number) const {
  auto& log = bitbucket_api_service_logger();
  try {
    log.debug_ui("Fetching changed files for PR #{} in {}", pr_number, repo_name);
    const http::Response response =
        send("GET", pull_request_path(repo_name, pr_number) + "/diffstat", {{"pagelen", "500"}});
    if (!is_success(response.status)) {
      log.debug_ui("Failed to fetch PR diffstat: {}", response.status);
      return {};
    }
    std::vector<std::string> files;
    // Entries without a usable path are skipped; the others keep Bitbucket's order.
    for (const Json& item : page_values(response.json()))
      if (auto path = changed_path(item)) files.push_back(std::move(*path));
    log.debug_ui("PR #{} changed files ({}): {}", pr_number, files.size(), core::field_text(files));
    return files;
  } catch (const std::exception& e) {
    log.debug_ui("Error fetching PR changed files: {}", e.what());
    // Any failure gives an empty list, the same as a pull request without changes.
    // fetch_pull_request_data relies on this to return its other data regardless.
    return {};
  }
}

// ---- pull-request writes -----------------------------------------------------------------------

std::optional<std::string> BitbucketApiService::create_pull_request(const std::string& repo_name,
                                                                    const std::string& source_branch,
                                                                    const std::string& target_branch,
                                                                    const std::string& title,
                                                                    const std::string& body) {
  auto& log = bitbucket_api_service_logger();
  try {
    log.debug_ui("Creating pull request from {} to {}...", source_branch, target_branch);
    // The doubled braces matter: a list of key and value pairs becomes a JSON object, while a
    // single pair such as {"name", branch} would become an array of two texts.
    const Json creation = {{"title", title},
                           {"description", body},
                           {"source", {{"branch", {{"name", source_branch}}}}},
                           {"destination", {{"branch", {{"name", target_branch}}}}}};
    const http::Response response = send("POST", bitbucket_repo_path(repo_name) + "/pullrequests", {}, &creation);
    if (!is_written(response.status))
      throw core::RuntimeError("Failed to create pull request: " + std::to_string(response.status) + " - " +
                               response.body);
    // The parsed answer is a temporary and required returns references into it. That holds because
    // it lives to the end of this statement and required_text returns a copy; splitting the chain
    // over several lines would need the answer in a variable.
    const std::string link = required_text(required(required(response.json(), "links"), "html"), "href");
    log.debug_ui("Pull request created successfully: {}", link);
    return link;
  } catch (const std::exception& e) {
    log.debug_ui("Error creating pull request: {}", e.what());
    // The bare throw passes the same exception on with its type intact, after the log entry.
    throw;
  }
}

void BitbucketApiService::update_pull_request(const std::string& repo_name, std::int64_t pr_number,
                                              const std::string& body) {
  auto& log = bitbucket_api_service_logger();
  try {
    log.debug_ui("Updating pull request #{}...", pr_number);
    // The body names the description alone; no other field of the pull request is sent.
    const Json description = {{"description", body}};
    const http::Response response = send("PUT", pull_request_path(repo_name, pr_number), {}, &description);
    if (!is_written(response.status))
      throw core::RuntimeError("Failed to update pull request: " + std::to_string(response.status) + " - " +
                               response.body);
    log.debug_ui("Pull request #{} updated successfully", pr_number);
  } catch (const std::exception& e) {
    log.debug_ui("Error updating pull request: {}", e.what());
    throw;
  }
}

void BitbucketApiService::assign_pull_request(const std::string& repo_name, std::int64_t pr_number,
                                              const std::vector<std::string>& assignees) {
  // Without names there is nothing to do, and not even the read below is made.
  if (assignees.empty()) return;
  auto& log = bitbucket_api_service_logger();
  try {
    const std::string path = pull_request_path(repo_name, pr_number);
    const http::Response read = send("GET", path);
    if (!is_success(read.status))
      throw core::RuntimeError("Failed to fetch pull request: " + std::to_string(read.status));
    // The reviewers are changed by reading the pull request, adding to its list and writing the
    // whole object back. The other fields return as they were read, so an edit made by someone
    // else between the two requests can be overwritten.
    Json pull = read.json();
    if (!pull.is_object()) throw core::InvalidValueError("The pull request answer is not an object");
    // A missing or null list starts as an empty array, so the first reviewer is added in the same
    // way as later ones.
    Json reviewers = member(pull, "reviewers").is_null() ? Json::array() : pull["reviewers"];
    if (!reviewers.is_array()) throw core::InvalidValueError("Invalid value for 'reviewers': expected an array");
    std::vector<std::string> current;
    for (const Json& reviewer : reviewers)
      if (auto name = reviewer_name(reviewer)) current.push_back(std::move(*name));
    bool added = false;
    for (const std::string& name : assignees) {
      // Names are compared exactly, including case. With "ann" already a reviewer, a request for
      // "ann" and "bob" adds only "bob".
      if (std::find(current.begin(), current.end(), name) != current.end()) continue;
      reviewers.push_back({{"username", name}});
      added = true;
    }
    // When everyone asked for is already a reviewer, the write is skipped.
    if (!added) return;
    pull["reviewers"] = std::move(reviewers);
    const http::Response write = send("PUT", path, {}, &pull);
    if (!is_written(write.status))
      throw core::RuntimeError("Failed to assign users to pull request: " + std::to_string(write.status));
    log.debug_ui("Assigned {} to PR #{} in {}", core::field_text(assignees), pr_number, repo_name);
  } catch (const std::exception& e) {
    log.debug_ui("Error assigning users to pull request: {}", e.what());
    // The error stops here: the caller is not told, and work that follows the assignment goes on.
    log.warn_ui("Failed to assign users to PR #{}: {}", pr_number, e.what());
  }
}

void BitbucketApiService::add_labels(const std::string&, std::int64_t, const std::vector<std::string>&) {
  bitbucket_api_service_logger().warn_ui(
      "Bitbucket Cloud does not support labels on pull requests via API. Label addition is not implemented.");
}

void BitbucketApiService::remove_labels(const std::string&, std::int64_t, const std::vector<std::string>&) {
  bitbucket_api_service_logger().warn_ui(
      "Bitbucket Cloud does not support labels on pull requests via API. Label removal is not implemented.");
}

// ---- commit searches ---------------------------------------------------------------------------

std::optional<Json> BitbucketApiService::commit_page(const std::string& repo_name,
                                                     const std::optional<std::string>& branch_name,
                                                     int pagelen) const {
  http::QueryParams query = {{"pagelen", std::to_string(pagelen)}};
  // Without a branch name the filter is left out altogether and not sent empty.
  if (core::has_text(branch_name)) query.emplace_back("include", *branch_name);
  const http::Response response = send("GET", bitbucket_repo_path(repo_name) + "/commits", query);
  if (!is_success(response.status)) {
    bitbucket_api_service_logger().debug_ui("Error fetching commits: {}", response.status);
    // An absent page stands for a refused request and differs from a page without commits.
    // Transport and parsing errors are not caught here; the searches that call this catch them.
    return std::nullopt;
  }
  return response.json();
}

std::vector<CommitMatch> BitbucketApiService::find_commits_by_diff(const std::string&, const std::string& repo_name,
                                                                   const std::optional<std::string>& branch_name,
                                                                   int top_k) {
  try {
    const std::optional<Json> page = commit_page(repo_name, branch_name, top_k);
    if (!page) return {};
    std::vector<CommitMatch> commits;
    for (const Json& commit : page_values(*page)) commits.push_back(commit_record(commit));
    return commits;
  } catch (const std::exception& e) {
    bitbucket_api_service_logger().debug_ui("Error finding commits by diff: {}", e.what());
    return {};
  }
}

std::vector<CommitMatch> BitbucketApiService::search_related_commits(const std::string& repo_name,
                                                                     const std::string& search_phrase,
                                                                     const std::optional<std::string>& branch_name,
                                                                     int top_k) {
  // The page is longer than a typical result because the phrase is matched here, after the fetch.
  // Asking for `top_k` commits would search only that many.
  constexpr int SEARCH_PAGE_LENGTH = 50;
  try {
    const std::optional<Json> page = commit_page(repo_name, branch_name, SEARCH_PAGE_LENGTH);
    if (!page) return {};
    const std::string phrase = core::py_lower(search_phrase);
    std::vector<CommitMatch> matches;
    for (const Json& commit : page_values(*page)) {
      // Both sides are lowered, so "Fix Login" finds "fix login timeout". The phrase must appear
      // as one piece, and an empty phrase matches every commit. Matches keep the page's order, as
      // nothing is scored.
      if (core::py_lower(required_text(commit, "message")).find(phrase) == std::string::npos) continue;
      matches.push_back(commit_record(commit));
      if (static_cast<int>(matches.size()) >= top_k) break;
    }
    return matches;
  } catch (const std::exception& e) {
    bitbucket_api_service_logger().debug_ui("Error searching related commits: {}", e.what());
    return {};
  }
}

// ---- review comments ---------------------------------------------------------------------------

helper::CommentTree BitbucketApiService::fetch_comments(const std::string& repo_name, std::int64_t pr_number) {
  const http::Response response =
      send("GET", pull_request_path(repo_name, pr_number) + "/comments", {{"pagelen", "100"}});
  // A refused request gives an empty tree, but nothing here catches exceptions, so a malformed
  // comment or a broken connection reaches the caller.
  if (!is_success(response.status)) return {};
  std::vector<helper::PRComment> comments;
  for (const Json& item : page_values(response.json())) comments.push_back(comment_from_bitbucket(item, repo_name));
  // The username is passed as a function, not a value, so the request for it is made only if the
  // filter asks.
  return helper::apply_comment_filter(helper::build_threaded_tree(comments), COMMENT_FILTER_MODE,
                                      [this] { return get_username(); }, helper::filter_my_replies);
}

void BitbucketApiService::reply_to_comments(const std::string& repo_name, std::int64_t pr_number,
                                            const std::vector<helper::CommentReply>& replies) {
  auto& log = bitbucket_api_service_logger();
  try {
    for (const helper::CommentReply& reply : replies) {
      Json comment = {{"content", {{"raw", reply.message}}}};
      // An id of 0 stands for a new comment outside any thread, so no parent is sent. A reply
      // "Done" to comment 7 is sent with the parent {"id": 7}.
      if (reply.comment_id != 0) comment["parent"] = {{"id", reply.comment_id}};
      const http::Response response =
          send("POST", pull_request_path(repo_name, pr_number) + "/comments", {}, &comment);
      // A refused reply is logged and the loop goes on with the next. An exception ends the loop
      // instead: replies already posted stay, the remaining ones are not sent, and the caller gets
      // the error.
      if (!is_written(response.status))
        log.debug_ui("Error creating comment: {} - {}", response.status, response.body);
    }
  } catch (const std::exception& e) {
    log.debug_ui("Error replying to comments: {}", e.what());
    throw;
  }
}

std::shared_ptr<GitApiService> create_bitbucket_api_service(const std::string& access_token,
                                                            std::shared_ptr<http::HttpClient> http_client) {
  // Only the client is set here, and the other options keep their defaults. A null client makes
  // the constructor raise.
  return std::make_shared<BitbucketApiService>(access_token,
                                               BitbucketApiServiceOptions{.http_client = std::move(http_client)});
}

}  // namespace rirorer::services::git
