/*
 * Reads a branch's commits through a GithubCommitReader, turns the host's records into CommitInfo
 * values with ready-made diff text, and writes commits and ranked matches as JSON.
 * get_commits_with_diffs drives the reading and hands each fetched record to commit_info, which
 * builds the persons, the times and the diff. The to_json overloads for matches start from the
 * commit's own JSON and add the ranking's keys to it. The GithubCommitApiFinder methods check the
 * repository name, wrap the client in a reader that lives for that call, run the free function of
 * the same name and convert its results. Between calls only the logger and the static field tables
 * persist.
 */
#include "services/git/helper/github_commit_api_finder.hpp"

#include <exception>
#include <utility>

#include "services/git/helper/github_client_commit_reader.hpp"
#include "services/git/repo_full_name.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_map.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"

namespace rirorer::services::git::helper {

namespace {

constexpr logging::FileLogger<"rirorer.services.git.helper.github_commit_api_finder"> history_logger{};

constexpr std::size_t SHORT_SHA_LENGTH = 7;

// "+HH:MM", with ":SS" and ".ffffff" only when not zero, as Python writes a UTC offset.
std::string python_utc_offset(std::chrono::microseconds offset) {
  std::string text = offset < std::chrono::microseconds::zero() ? "-" : "+";
  // The sign is already written, so the parts are cut from the absolute value. For -19800 s this
  // gives "-05:30"; a negative part would come out of the padding below as "0-5".
  const std::int64_t total = std::abs(offset.count());
  const std::int64_t seconds = total / 1'000'000, micros = total % 1'000'000;
  const auto two = [](std::int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); };
  text += two(seconds / 3600) + ":" + two(seconds / 60 % 60);
  // Seconds are written even when they are zero if microseconds follow, because the fraction needs
  // a seconds field before it: 5 microseconds give "+00:00:00.000005".
  if (seconds % 60 != 0 || micros != 0) text += ":" + two(seconds % 60);
  if (micros != 0) {
    std::string digits = std::to_string(micros);
    // Pads on the left to six digits, since the number counts millionths: 5000 becomes ".005000",
    // not ".5000".
    text += "." + std::string(6 - digits.size(), '0') + digits;
  }
  return text;
}

// The host's date ("2024-05-01T10:00:00Z") as Python's isoformat() writes
// the parsed date: the wall clock as written, then the offset it carries.
std::string python_iso_time(const std::string& date) {
  const core::IsoDateTimeParts parts = core::parse_iso_datetime_parts(date);
  // The written wall clock is formatted as if it were UTC, so no shift to another zone happens:
  // 10:00 at +02:00 stays 10:00.
  std::string text = core::iso_format(std::chrono::system_clock::time_point(parts.written));
  // Cuts off the UTC suffix that the formatting put at the end. This relies on that suffix being
  // exactly six characters long; the date's own offset, if it has one, takes its place.
  text.resize(text.size() - std::string_view("+00:00").size());
  if (parts.offset) text += python_utc_offset(*parts.offset);
  return text;
}

// A missing actor gives a person with three empty fields, and a missing date leaves only the time
// empty, so callers need no separate case for either.
CommitPerson commit_person(const std::optional<GitActorRecord>& actor) {
  if (!actor) return {};
  return CommitPerson{.name = actor->name,
                      .email = actor->email,
                      .time = actor->date ? std::optional(python_iso_time(*actor->date)) : std::nullopt};
}

// "--- a/<path>", "+++ b/<path>" and the patch (or its stand-in), per file.
std::string commit_diff_text(const std::vector<CommitFileRecord>& files) {
  std::string diff;
  std::size_t size = 0;
  for (const CommitFileRecord& file : files) size += 2 * file.filename.size() + 20 + (file.patch ? file.patch->size() : 60);
  diff.reserve(size);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const CommitFileRecord& file = files[i];
    // The separator goes before every file but the first, so the join adds no line feed at the
    // end.
    if (i > 0) diff += '\n';
    diff.append("--- a/").append(file.filename).append("\n+++ b/").append(file.filename).append("\n");
    if (core::has_text(file.patch))
      diff += *file.patch;
    else
      diff += "# (no textual patch available; status=" + file.status.value_or("unknown") + ")";
  }
  return diff;
}

CommitInfo commit_info(const CommitRecord& commit) {
  // A sha shorter than seven characters is kept whole, as substr clamps the length. The
  // initializers must follow the declaration order of the CommitInfo fields.
  CommitInfo info{.sha = commit.sha,
                  .short_sha = commit.sha.substr(0, SHORT_SHA_LENGTH),
                  .message = core::py_strip(commit.message.value_or("")),
                  .author = commit_person(commit.author),
                  .committer = commit_person(commit.committer),
                  .parents = commit.parents,
                  .diff = commit_diff_text(commit.files)};
  // Files without a patch are listed too, so paths can name files whose content changes the diff
  // does not show.
  for (const CommitFileRecord& file : commit.files) info.paths.push_back(file.filename);
  return info;
}

void add_pull_request_keys(core::Json& json, const std::optional<PullRequestInfo>& pull_request) {
  // Without a pull request the four keys are absent altogether, whereas a pull request without a
  // description keeps its key with a null value.
  if (!pull_request) return;
  json["pr_number"] = pull_request->number;
  json["pr_title"] = pull_request->title;
  json["pr_description"] = pull_request->description ? core::Json(*pull_request->description) : core::Json(nullptr);
  json["pr_url"] = pull_request->url;
}

template <class Result>
std::vector<core::Json> json_list(const std::vector<Result>& results) {
  std::vector<core::Json> list;
  list.reserve(results.size());
  for (const Result& result : results) list.push_back(to_json(result));
  return list;
}

}  // namespace

const core::JsonFields<CommitPerson>& CommitPerson::json_fields() {
  // Built once, on the first call, and shared afterwards; the static lifetime keeps the returned
  // reference valid.
  static const auto fields = core::JsonFields<CommitPerson>("CommitPerson")
                                 .field("name", &CommitPerson::name)
                                 .field("email", &CommitPerson::email)
                                 .field("time", &CommitPerson::time);
  return fields;
}

const core::JsonFields<CommitInfo>& CommitInfo::json_fields() {
  // The order of the field calls is the order of the JSON keys. A new CommitInfo member stays out
  // of the JSON until it is added here, as paths does.
  static const auto fields = core::JsonFields<CommitInfo>("CommitInfo")
                                 .field("sha", &CommitInfo::sha)
                                 .field("short_sha", &CommitInfo::short_sha)
                                 .field("message", &CommitInfo::message)
                                 .field("author", &CommitInfo::author)
                                 .field("committer", &CommitInfo::committer)
                                 .field("parents", &CommitInfo::parents)
                                 .field("diff", &CommitInfo::diff);
  return fields;
}

core::Json to_json(const CommitInfo& commit) { return core::to_dict(commit); }

core::Json to_json(const DiffCommitMatch& match) {
  core::Json json = to_json(match.commit);
  json["relevance_score"] = match.relevance_score;
  json["matching_files"] = match.matching_files;
  json["matching_functions"] = match.matching_functions;
  add_pull_request_keys(json, match.pull_request);
  return json;
}

core::Json to_json(const SimilarCommit& match) {
  core::Json json = to_json(match.commit);
  json["similarity_score"] = match.similarity_score;
  return json;
}

core::Json to_json(const StringCommitMatch& match) {
  core::Json json = to_json(match.commit);
  json["relevance_score"] = match.relevance_score;
  // The four lists sit in one nested object and are written even when empty, so readers can rely
  // on the keys.
  json["match_details"] = core::Json{{"content_matches", match.match_details.content_matches},
                                     {"message_matches", match.match_details.message_matches},
                                     {"file_matches", match.match_details.file_matches},
                                     {"function_matches", match.match_details.function_matches}};
  json["search_terms_found"] = match.search_terms_found;
  add_pull_request_keys(json, match.pull_request);
  return json;
}

std::vector<CommitInfo> get_commits_with_diffs(GithubCommitReader& github, const std::string& repo_name,
                                               const std::optional<std::string>& branch_name,
                                               std::optional<std::int64_t> limit) {
  auto& log = history_logger();
  try {
    // The repository is looked up even when a branch is named, so a failing lookup ends the call
    // before any commit is requested.
    const RepositoryRecord repo = github.get_repository(repo_name);
    std::string branch;
    if (core::has_text(branch_name)) {
      branch = *branch_name;
    } else {
      if (!repo.default_branch) throw core::InvalidValueError("GitHub answered a repository without 'default_branch'");
      branch = *repo.default_branch;
    }
    std::vector<CommitInfo> commits;
    // The listing stops as soon as the limit is met, so no later page is asked for.
    const auto limit_met = [&] { return limit && static_cast<std::int64_t>(commits.size()) >= *limit; };
    // Checked before the listing because the callback appends first and tests afterwards; with a
    // limit of 0 it would otherwise fetch one commit.
    if (!limit_met())
      github.for_each_commit(repo_name, branch, [&](const std::string& sha) {
        commits.push_back(commit_info(github.get_commit(repo_name, sha)));
        // True asks for the next commit. With a limit of 2 the first commit returns true and the
        // second returns false, which ends the listing.
        return !limit_met();
      });
    log.debug_ui("Fetched {} commits with diffs from {} (branch={})", commits.size(), repo_name, branch);
    return commits;
  } catch (const std::exception& e) {
    log.debug_ui("Error fetching commits with diffs from {}: {}", repo_name, e.what());
    // Rethrows the original exception with its type intact; commits gathered so far are dropped,
    // so callers never get a partial history.
    throw;
  }
}

std::vector<core::Json> GithubCommitApiFinder::find_commits_by_diff(const GithubClient& github,
                                                                    const std::string& git_diff,
                                                                    const std::string& repo_name,
                                                                    const std::optional<std::string>& branch_name,
                                                                    int top_k) {
  require_github_repo_full_name(repo_name);
  GithubClientCommitReader reader(github);
  // The helper:: qualifier is needed: inside this method the plain name would find the member
  // itself and hide the free function.
  return json_list(helper::find_commits_by_diff(reader, git_diff, repo_name, branch_name, top_k));
}

std::vector<core::Json> GithubCommitApiFinder::search_related_commits(const GithubClient& github,
                                                                      const std::string& repo_name,
                                                                      const std::string& search_phrase,
                                                                      const std::optional<std::string>& branch_name,
                                                                      int top_k) {
  require_github_repo_full_name(repo_name);
  GithubClientCommitReader reader(github);
  return json_list(helper::search_related_commits(reader, repo_name, search_phrase, branch_name, top_k));
}

}  // namespace rirorer::services::git::helper
