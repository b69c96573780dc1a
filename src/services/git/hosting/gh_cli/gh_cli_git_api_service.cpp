/*
 * Carries out pull request work on GitHub by running the `gh` command line program and reading
 * what it prints. Apart from the two availability probes, each command goes through run_gh, which
 * turns a timeout or a bad exit status into a GhCommandError and otherwise hands back trimmed
 * output, parsed as JSON where records are needed. Fetching, creating and editing pull requests
 * let errors reach the caller, while reading comments and replying to them catch and log them. The
 * functions keep no state between calls, so the user name is asked again at each use.
 */
#include "services/git/hosting/gh_cli/gh_cli_git_api_service.hpp"

#include <chrono>
#include <utility>

#include "services/git/hosting/gh_cli/gh_cli_settings.hpp"
#include "services/git/repo_full_name.hpp"
#include "support/core/ascii.hpp"
#include "support/core/json_map.hpp"
#include "support/core/json_parse.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "support/process/process.hpp"

namespace rirorer::services::git {

namespace {

constexpr logging::FileLogger<"rirorer.services.git.gh_cli_git_api_service"> gh_cli_git_api_service_logger{};

// Bounds each availability probe by itself, apart from the GH_TIMEOUT_SECONDS limit that run_gh
// applies.
constexpr std::chrono::seconds AVAILABILITY_CHECK_TIMEOUT{10};

// The failure of a `gh` command that ran: it exited with a status other than 0 or ran too long.
class GhCommandError : public core::RuntimeError {
 public:
  using core::RuntimeError::RuntimeError;
};

// For error messages only: arguments are joined by single spaces without quoting, so {"pr",
// "view", "7"} reads "pr view 7" but an argument holding spaces can't be told from several. Long
// values such as a pull request body appear in full.
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// Runs `gh` with `args` and gives its standard output, trimmed.
std::string run_gh(const std::vector<std::string>& args) {
  // Read once per command, so the limit named in the timeout message is the one the process was
  // given even if the setting changes meanwhile.
  const int limit = detail::GH_TIMEOUT_SECONDS.load();
  std::vector<std::string> argv{"gh"};
  argv.insert(argv.end(), args.begin(), args.end());
  const process::RunResult result = process::run(process::SpawnOptions{.argv = std::move(argv)},
                                                 std::chrono::seconds(limit));
  // Checked before the exit status, so a command that ran too long is reported as a timeout and
  // not as a failure with whatever it left on stderr.
  if (result.timed_out) throw GhCommandError("gh " + joined(args) + " timed out after " + std::to_string(limit) + "s");
  if (!result.status.ok()) throw GhCommandError("gh " + joined(args) + " failed: " + core::py_strip(result.stderr_text));
  return core::py_strip(result.stdout_text);
}

bool gh_succeeds(std::vector<std::string> argv) {
  try {
    return process::run(process::SpawnOptions{.argv = std::move(argv)}, AVAILABILITY_CHECK_TIMEOUT).ok();
  } catch (const process::ProgramNotFoundError&) {
    // A missing `gh` program is an ordinary "not available" here; other exceptions pass on.
    return false;
  }
}

core::Json parse_output(const std::string& output) {
  try {
    return core::parse_json(output);
  } catch (const core::Json::exception& e) {
    // Turns the JSON library's exception into the project's own error type, so callers don't
    // depend on the parser.
    throw core::InvalidValueError(std::string("gh printed no JSON: ") + e.what());
  }
}

// ---- what `gh pr view --json title,body,headRefName,commits,files` prints ----------------------

struct ViewCommit {
  // The member names in these view structs follow the JSON keys that `gh` prints, which is why
  // they keep its camelCase.
  std::string oid;
  std::string messageHeadline;
  std::optional<std::string> committedDate;

  static const core::JsonFields<ViewCommit>& json_fields() {
    static const auto fields = core::JsonFields<ViewCommit>("ViewCommit")
                                   .field("oid", &ViewCommit::oid)
                                   .field("messageHeadline", &ViewCommit::messageHeadline)
                                   .field("committedDate", &ViewCommit::committedDate);
    return fields;
  }
};

struct ViewFile {
  std::string path;

  static const core::JsonFields<ViewFile>& json_fields() {
    static const auto fields = core::JsonFields<ViewFile>("ViewFile").field("path", &ViewFile::path);
    return fields;
  }
};

struct PullRequestView {
  std::string title;
  std::string body;
  std::optional<std::string> headRefName;
  std::vector<ViewCommit> commits;
  std::vector<ViewFile> files;

  static const core::JsonFields<PullRequestView>& json_fields() {
    // Built on the first call and shared afterwards. The elements of "commits" and "files" are
    // records with field tables of their own. A key added here must also be asked for in the
    // `--json` list of fetch_pull_request_data, since `gh` prints only the requested keys.
    static const auto fields = core::JsonFields<PullRequestView>("PullRequestView")
                                   .field("title", &PullRequestView::title)
                                   .field("body", &PullRequestView::body)
                                   .field("headRefName", &PullRequestView::headRefName)
                                   .field("commits", &PullRequestView::commits)
                                   .field("files", &PullRequestView::files);
    return fields;
  }
};

void edit_pull_request_list(const std::string& repo_name, std::int64_t pr_number, const std::string& flag,
                            const std::vector<std::string>& items) {
  // Without items there is nothing to change, so no command is run.
  if (items.empty()) return;
  std::vector<std::string> args{"pr", "edit", std::to_string(pr_number), "--repo", repo_name};
  // The flag is repeated before each item, all in one command: "--add-label" with {"bug", "ui"}
  // gives `--add-label bug --add-label ui`.
  for (const std::string& item : items) {
    args.push_back(flag);
    args.push_back(item);
  }
  run_gh(args);
}

// One unreadable element fails the whole list, because an exception from the conversion isn't
// caught here. `type` marks every comment with the endpoint it came from.
std::vector<helper::PRComment> read_comment_list(const std::string& api_path, const std::string& repo_name,
                                                 std::string_view type) {
  const core::Json list = parse_output(run_gh({"api", api_path}));
  if (!list.is_array()) throw core::InvalidValueError("gh printed no JSON array for " + api_path);
  std::vector<helper::PRComment> comments;
  for (const core::Json& element : list) comments.push_back(helper::comment_from_json(element, repo_name, type));
  return comments;
}

helper::CommentTree empty_comment_tree() { return helper::CommentTree{}; }

}  // namespace

// ---- GhCliGitApiService ---------------------------------------------------------------------

bool GhCliGitApiService::is_available() {
  // The login check runs only when the program itself answers, so the two probes together wait
  // about 20 seconds at most.
  return gh_succeeds({"gh", "--version"}) && gh_succeeds({"gh", "auth", "status"});
}

std::string GhCliGitApiService::get_clone_url(const std::string& repo_name) {
  return github_web_clone_url(repo_name);
}

// `--jq .login` makes `gh` print the bare login instead of the JSON record, so no parsing is
// needed.
std::string GhCliGitApiService::get_username() { return run_gh({"api", "user", "--jq", ".login"}); }

std::optional<std::string> GhCliGitApiService::create_pull_request(const std::string& repo_name,
                                                                   const std::string& source_branch,
                                                                   const std::string& target_branch,
                                                                   const std::string& title, const std::string& body) {
  gh_cli_git_api_service_logger().debug_ui("Creating PR via gh: {} -> {} on {}", source_branch, target_branch,
                                           repo_name);
  // `gh pr create` prints the new pull request's link on standard output, which becomes the
  // result. A failure throws, so the optional is never empty.
  std::string url = run_gh({"pr", "create", "--repo", repo_name, "--head", source_branch, "--base", target_branch,
                            "--title", title, "--body", body});
  gh_cli_git_api_service_logger().debug_ui("Pull request created successfully: {}", url);
  return url;
}

void GhCliGitApiService::update_pull_request(const std::string& repo_name, std::int64_t pr_number,
                                             const std::string& body) {
  run_gh({"pr", "edit", std::to_string(pr_number), "--repo", repo_name, "--body", body});
}

PullRequestData GhCliGitApiService::fetch_pull_request_data(const std::string& repo_name, std::int64_t pr_number) {
  const core::Json output = parse_output(run_gh({"pr", "view", std::to_string(pr_number), "--repo", repo_name,
                                                 "--json", "title,body,headRefName,commits,files"}));
  const auto view = core::from_dict<PullRequestView>(output, core::Missing::Strict);
  PullRequestData data{.title = view.title, .body = view.body, .head_branch = view.headRefName};
  // The short sha is the first seven characters, "0123456789ab" giving "0123456"; a shorter oid is
  // kept whole. `changes` stays empty because the view carries no line statistics per commit.
  for (const ViewCommit& commit : view.commits)
    data.commits.push_back(PrCommit{.sha = commit.oid,
                                    .short_sha = commit.oid.substr(0, 7),
                                    .title = commit.messageHeadline,
                                    .changes = "",
                                    .timestamp = commit.committedDate});
  for (const ViewFile& file : view.files) data.changed_files.push_back(file.path);
  return data;
}

// Runs no command: the result is empty whatever the arguments, so callers can't read it as proof
// that no commit matches.
std::vector<CommitMatch> GhCliGitApiService::find_commits_by_diff(const std::string&, const std::string&,
                                                                  const std::optional<std::string>&, int) {
  return {};
}

std::vector<CommitMatch> GhCliGitApiService::search_related_commits(const std::string&, const std::string&,
                                                                    const std::optional<std::string>&, int) {
  return {};
}

helper::CommentTree GhCliGitApiService::fetch_comments(const std::string& repo_name, std::int64_t pr_number) {
  try {
    require_github_repo_full_name(repo_name);
    const std::string number = std::to_string(pr_number);
    // Review comments come first and conversation comments are appended, both as one list for the
    // tree. Each request asks for a single page of up to 100.
    std::vector<helper::PRComment> comments = read_comment_list(
        "repos/" + repo_name + "/pulls/" + number + "/comments?per_page=100", repo_name, helper::REVIEW_COMMENT);
    std::vector<helper::PRComment> issue_comments = read_comment_list(
        "repos/" + repo_name + "/issues/" + number + "/comments?per_page=100", repo_name, helper::ISSUE_COMMENT);
    comments.insert(comments.end(), std::make_move_iterator(issue_comments.begin()),
                    std::make_move_iterator(issue_comments.end()));
    // The user name is passed as a function, so `gh` is asked for it only if the filter calls it;
    // a failure there also ends in the handler below.
    return helper::apply_comment_filter(helper::build_comment_tree(comments), COMMENT_FILTER_MODE,
                                        [this] { return get_username(); });
  } catch (const std::exception& e) {
    gh_cli_git_api_service_logger().warn_ui("gh host mode: fetch_comments failed: {}", e.what());
    // Callers see the same empty tree for a failure as for a pull request without comments; only
    // the warning tells them apart.
    return empty_comment_tree();
  }
}

void GhCliGitApiService::reply_to_comments(const std::string& repo_name, std::int64_t pr_number,
                                           const std::vector<helper::CommentReply>& replies) {
  auto& log = gh_cli_git_api_service_logger();
  const std::string number = std::to_string(pr_number);
  for (const helper::CommentReply& reply : replies) {
    // Each reply has its own handler, so a bad name or a failed command is logged and the next
    // reply is still tried.
    try {
      require_github_repo_full_name(repo_name);
      // Sent with `-f`, which keeps the value a plain string; `-F` would convert texts such as
      // "true" or "123".
      const std::string body = "body=" + reply.message;
      try {
        run_gh({"api", "--method", "POST",
                "repos/" + repo_name + "/pulls/" + number + "/comments/" + std::to_string(reply.comment_id) + "/replies",
                "-f", body});
        log.debug_ui("Replied to review comment {}", reply.comment_id);
      } catch (const GhCommandError& e) {
        // Not a review comment of this pull request: answer in its conversation.
        const std::string text = core::ascii_lower(e.what());
        // Other command failures are rethrown to the outer handler, so the reply isn't posted a
        // second time elsewhere.
        if (text.find("404") == std::string::npos && text.find("not found") == std::string::npos) throw;
        // This endpoint takes no comment id, so the answer stands as a new conversation comment.
        // If it fails too, the outer handler logs it.
        run_gh({"api", "--method", "POST", "repos/" + repo_name + "/issues/" + number + "/comments", "-f", body});
        log.debug_ui("Replied to issue comment {}", reply.comment_id);
      }
    } catch (const std::exception& e) {
      log.error("Failed to reply to comment {}: {}", reply.comment_id, e.what());
    }
  }
}

void GhCliGitApiService::add_labels(const std::string& repo_name, std::int64_t pr_number,
                                    const std::vector<std::string>& labels) {
  edit_pull_request_list(repo_name, pr_number, "--add-label", labels);
}

void GhCliGitApiService::remove_labels(const std::string& repo_name, std::int64_t pr_number,
                                       const std::vector<std::string>& labels) {
  edit_pull_request_list(repo_name, pr_number, "--remove-label", labels);
}

void GhCliGitApiService::assign_pull_request(const std::string& repo_name, std::int64_t pr_number,
                                             const std::vector<std::string>& assignees) {
  edit_pull_request_list(repo_name, pr_number, "--add-assignee", assignees);
}

}  // namespace rirorer::services::git
