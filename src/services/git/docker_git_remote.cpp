// The container git service's network side: the push under its lease and the authenticated
// fetch through a remote URL that carries the token for one command, the
// commit-count checks, the pull-request request, the branch listing of the
// remote and the first commit of an empty repository.
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "services/git/detail/docker_steps.hpp"
#include "services/git/detail/local_steps.hpp"
#include "services/git/docker_git_service.hpp"
#include "services/git/hosting/provider_description.hpp"
#include "services/git/remote_url.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_parse.hpp"
#include "support/core/pytext.hpp"
#include "support/http/url.hpp"

namespace rirorer::services::git {

namespace {

using Json = core::Json;

// A member's text: a JSON text as it is, anything else in its JSON form.
std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// The API's error text: its message, and the messages of its errors.
std::string api_error_text(const Json& answer) {
  std::string text = text_of(answer["message"]);
  if (!answer.contains("errors")) return text;
  std::vector<std::string> details;
  for (const Json& entry : answer["errors"]) {
    if (entry.is_object() && entry.contains("message"))
      details.push_back(text_of(entry["message"]));
    else
      details.push_back(text_of(entry));
  }
  return text + " - Details: " + fmt::format("{}", fmt::join(details, "; "));
}

}  // namespace

// ---- the remote rewrite ----

std::pair<std::string, std::string> DockerGitService::authenticated_url(const std::string& remote_name,
                                                                        bool log_saved_url) {
  const DockerRunResult got = run_command({"git", "remote", "get-url", remote_name});
  if (got.returncode != 0) fail("Failed to get remote URL: " + got.stderr_text);
  const std::string saved = core::py_strip(got.stdout_text);
  if (log_saved_url) _docker_git_logger().debug("Original remote URL: {}", hide_token(saved));

  const ProviderDescription& hosting = describe(settings_.provider);
  const std::string host(hosting.web_host);
  const std::string https_prefix = "https://" + host + "/";
  const std::string ssh_prefix = "git@" + host + ":";
  std::string repo_path;
  if (saved.starts_with(https_prefix)) {
    repo_path = saved.substr(https_prefix.size());
  } else if (saved.starts_with(ssh_prefix)) {
    repo_path = saved.substr(ssh_prefix.size());
    if (!repo_path.ends_with(".git")) repo_path += ".git";
  } else {
    fail("Unsupported remote URL format: " + saved);
  }
  // GitHub takes the token alone as the user; the others want their own
  // token user with the token as the password.
  const std::string credentials = settings_.provider == data::GitProvider::GITHUB
                                      ? personal_access_token_
                                      : std::string(hosting.token_user) + ":" + http::url_quote(personal_access_token_);
  return {saved, "https://" + credentials + "@" + host + "/" + repo_path};
}

void DockerGitService::with_authenticated_remote(const std::string& remote_name, bool strict,
                                                 const std::function<void(const std::string&)>& network_command) {
  const auto [saved_url, auth_url] = authenticated_url(remote_name, strict);
  const DockerRunResult set = run_command({"git", "remote", "set-url", remote_name, auth_url});
  if (set.returncode != 0 && strict) fail("Failed to set authenticated remote URL: " + set.stderr_text);
  // The saved URL goes back however the command ends, a stop request
  // unwinding through it included; a failure of the restore itself replaces
  // whatever was in flight.
  token_url_ = auth_url;
  try {
    network_command(url_without_credentials(auth_url));
  } catch (...) {
    token_url_.clear();
    run_command({"git", "remote", "set-url", remote_name, saved_url});
    throw;
  }
  token_url_.clear();
  run_command({"git", "remote", "set-url", remote_name, saved_url});
}

DockerRunResult DockerGitService::run_with_token(const std::vector<std::string>& git_arguments) {
  // git offers credentials found in a URL also to the host that a redirect
  // of the command's first request names, once that host asks for them: the
  // command follows no redirect, and a remote that redirects fails it.
  std::vector<std::string> command = {"git", "-c", "http.followRedirects=false"};
  // The container's configuration may rewrite addresses (`url.<other
  // host>.insteadOf`, `.pushInsteadOf`) by a prefix of the token's URL,
  // which would carry the token to that host in its path. git takes the
  // longest rewrite that matches, so the token's URL rewritten to itself
  // leaves no shorter one to apply, and none can be longer.
  if (!token_url_.empty())
    for (const char* kind : {"insteadOf", "pushInsteadOf"})
      command.insert(command.end(), {"-c", "url." + token_url_ + "." + kind + "=" + token_url_});
  command.insert(command.end(), git_arguments.begin(), git_arguments.end());
  return run_network_command(command);
}

void DockerGitService::push_branch(const std::string& local_dir, const std::string& branch_name,
                                   const std::string& remote_name) {
  auto& log = _docker_git_logger();
  try {
    ensure_git_configured();
    _require_remote_name(remote_name);
    _require_branch_name(branch_name);
    // The lease is the worker's own record of the remote's branch, never a
    // force that would take commits pushed there since.
    const std::string tracking = _remote_tracking_ref(remote_name, branch_name);
    const std::string remote = BranchRecord::remote_of(local_dir, remote_name);
    const std::optional<std::string> recorded = settings_.branch_record->entry(remote, branch_name).lease;
    const std::string lease = _lease_option(branch_name, recorded);
    const std::string ref = "refs/heads/" + branch_name;
    const std::optional<std::string> pushed = reference_commit(ref);
    with_authenticated_remote(remote_name, true, [&](const std::string& address) {
      const DockerRunResult push = push_by_commit(local_dir, lease, remote_name, ref, pushed, address);
      // The porcelain lines say why a ref was refused ("stale info").
      const std::string git_text = push.stderr_text + push.stdout_text;
      if (push.returncode != 0 && !_lease_refused(git_text)) fail("Failed to push branch: " + git_text);
      if (push.returncode != 0) {
        LeaseRefusal refusal = LeaseRefusal::AlreadyThere;
        if (recorded) {
          // git's refusal reads the same whether the branch moved or went.
          const DockerRunResult listed =
              run_with_token({"ls-remote", "--heads", remote_name, "refs/heads/" + branch_name});
          const bool gone = listed.returncode == 0 && core::py_strip(listed.stdout_text).empty();
          refusal = gone ? LeaseRefusal::Deleted : LeaseRefusal::Moved;
        }
        fail("Failed to push branch: " + _lease_refusal_text(branch_name, refusal, git_text));
      }
      log.debug("Branch '{}' pushed successfully.", branch_name);
    });
    if (!pushed) return;
    settings_.branch_record->pushed(remote, branch_name, *pushed);
    run_command({"git", "update-ref", tracking, *pushed});
  } catch (const std::exception& error) {
    log.error("Error pushing branch '{}': {}", branch_name, error.what());
    throw;
  }
}

DockerRunResult DockerGitService::push_by_commit(const std::string& local_dir, const std::string& lease,
                                                const std::string& remote_name, const std::string& ref,
                                                const std::optional<std::string>& commit, const std::string& address) {
  // By commit, so that what git says it updated is that commit. Whatever in
  // the container's configuration leads the push elsewhere (a push URL of the
  // remote, a rewrite of addresses) shows in the address git names.
  DockerRunResult push =
      run_with_token({"push", "--porcelain", lease, remote_name, commit.value_or(ref) + ":" + ref});
  // A refusal there (a lease another host's branch does not meet) is said
  // as where the push went, not as a refusal of the recorded remote.
  if (const auto elsewhere = _push_went_elsewhere(local_dir, push.stdout_text, address, ref)) fail(*elsewhere);
  if (push.returncode != 0 || !commit) return push;
  if (const auto problem = _push_landing_problem(local_dir, push.stdout_text, address, ref, *commit)) fail(*problem);
  return push;
}

std::optional<std::string> DockerGitService::reference_commit(const std::string& reference) {
  const DockerRunResult peeled = run_command({"git", "rev-parse", "--verify", "--quiet", reference + "^{commit}"});
  if (peeled.returncode != 0) return std::nullopt;
  return core::py_strip(peeled.stdout_text);
}

void DockerGitService::fetch_with_auth(const std::string& local_dir, const std::string& remote_name,
                                       const std::string& branch) {
  _require_remote_name(remote_name);
  _require_branch_name(branch);
  with_authenticated_remote(remote_name, false, [&](const std::string&) {
    const DockerRunResult fetch = run_with_token({"fetch", remote_name, branch});
    if (fetch.returncode != 0) fail("Failed to fetch " + remote_name + "/" + branch + ": " + fetch.stderr_text);
  });
  // What this fetch wrote, read back at once.
  if (const auto seen = reference_commit(_remote_tracking_ref(remote_name, branch)))
    settings_.branch_record->fetched(BranchRecord::remote_of(local_dir, remote_name), branch, *seen);
}

// ---- the pull-request request ----

std::string DockerGitService::create_pull_request(const std::string& repo_name, const std::string& source_branch,
                                                  const std::string& target_branch, const std::string& title,
                                                  const std::string& body) {
  auto& log = _docker_git_logger();
  try {
    ensure_git_configured();
    const std::string url = settings_.github_api_base + "/repos/" + repo_name + "/pulls";
    const Json json_data = {{"title", title}, {"body", body}, {"head", source_branch}, {"base", target_branch}};
    const std::vector<std::string> curl_cmd = {"curl",
                                               "-s",
                                               "-X",
                                               "POST",
                                               "-H",
                                               "Authorization: token " + personal_access_token_,
                                               "-H",
                                               "Accept: application/vnd.github.v3+json",
                                               "-H",
                                               "Content-Type: application/json",
                                               "-d",
                                               json_data.dump(),
                                               url};
    std::vector<std::string> shown;
    for (const std::string& argument : curl_cmd)
      shown.push_back(argument.find("Authorization") != std::string::npos ? "Authorization: token [HIDDEN]"
                                                                           : argument);
    log.debug("Creating pull request: {}", hide_token(fmt::format("{}", fmt::join(shown, " "))));

    const DockerRunResult result = run_network_command(curl_cmd);
    if (result.returncode != 0) fail("Failed to create pull request via API: " + result.stderr_text);
    Json answer;
    try {
      answer = core::parse_json(result.stdout_text);
    } catch (const Json::exception&) {
      fail("Failed to parse API response: " + result.stdout_text);
    }
    if (answer.is_object() && answer.contains("html_url")) {
      const std::string html_url = text_of(answer["html_url"]);
      log.debug("Pull request created successfully: {}", html_url);
      return html_url;
    }
    if (answer.is_object() && answer.contains("message")) fail("GitHub API error: " + api_error_text(answer));
    fail("Unexpected API response: " + result.stdout_text);
  } catch (const std::exception& error) {
    log.error("Error creating pull request: {}", error.what());
    throw;
  }
}

// ---- the commit-count checks ----

bool DockerGitService::has_commits_ahead_of_base(const std::string&, const std::string& branch_name,
                                                 const std::string& base_branch) {
  try {
    _require_branch_name(branch_name);
    _require_branch_name(base_branch);
    const DockerRunResult count = run_command({"git", "rev-list", base_branch + ".." + branch_name, "--count"});
    if (count.returncode != 0) return false;
    return _parse_count(count.stdout_text) > 0;
  } catch (const std::exception& error) {
    _docker_git_logger().debug("Error checking commits ahead of base: {}", error.what());
    return false;
  }
}

bool DockerGitService::has_local_commits_ahead_of_remote_branch(const std::string& local_dir,
                                                                const std::string& branch_name,
                                                                const std::string& remote_name) {
  auto& log = _docker_git_logger();
  try {
    fetch_with_auth(local_dir, remote_name, branch_name);
    const DockerRunResult count =
        run_command({"git", "rev-list", remote_name + "/" + branch_name + "..HEAD", "--count"});
    if (count.returncode != 0) return false;
    const long long ahead = _parse_count(count.stdout_text);
    log.debug("Local HEAD has {} commit(s) ahead of {}/{}", ahead, remote_name, branch_name);
    return ahead > 0;
  } catch (const std::exception& error) {
    log.warning("Failed to check local commits ahead of {}/{}: {}", remote_name, branch_name, error.what());
    return false;
  }
}

bool DockerGitService::has_new_commits_on_target(const std::string& local_dir, const std::string& target_branch,
                                                 const std::string& remote_name) {
  auto& log = _docker_git_logger();
  try {
    fetch_with_auth(local_dir, remote_name, target_branch);
    const DockerRunResult count =
        run_command({"git", "rev-list", "HEAD.." + remote_name + "/" + target_branch, "--count"});
    if (count.returncode != 0) return false;
    const long long behind = _parse_count(count.stdout_text);
    log.debug("Remote {}/{} has {} new commit(s) ahead of HEAD", remote_name, target_branch, behind);
    return behind > 0;
  } catch (const std::exception& error) {
    log.warning("Failed to check for new commits on target: {}", error.what());
    return false;
  }
}

// ---- a repository without commits ----

bool DockerGitService::is_repo_empty(const std::string&) {
  ensure_git_configured();
  return run_command({"git", "rev-parse", "HEAD"}).returncode != 0;
}

bool DockerGitService::remote_has_branches(const std::string&, const std::string& remote_name) {
  _require_remote_name(remote_name);
  ensure_git_configured();
  bool listed_any = false;
  with_authenticated_remote(remote_name, true, [&](const std::string&) {
    const DockerRunResult listed = run_with_token({"ls-remote", "--heads", remote_name});
    if (listed.returncode != 0) fail("Failed to list the branches of " + remote_name + ": " + listed.stderr_text);
    listed_any = !core::py_strip(listed.stdout_text).empty();
  });
  return listed_any;
}

void DockerGitService::initialize_empty_repo(const std::string& local_dir, const std::string& main_branch) {
  const std::string branch = main_branch.empty() ? std::string(DEFAULT_MAIN_BRANCH) : main_branch;
  _require_branch_name(branch);
  ensure_git_configured();
  // The file goes where git works: the working folder, when there is one.
  // Its path is handed to the shell as an argument, never spliced into its script.
  const std::string readme = core::has_text(working_dir_) ? *working_dir_ + "/README.md" : "README.md";
  run_command({"sh", "-c", "echo '# Initial commit' > \"$1\"", "sh", readme});
  const std::string head_before = core::py_strip(run_checked({"git", "symbolic-ref", "HEAD"}, "Failed to read HEAD: "));
  run_checked({"git", "add", "."}, "Failed to stage README.md: ");
  run_checked({"git", "commit", "-m", "Initial commit"}, "Failed to create initial commit: ");
  run_checked({"git", "branch", "-M", branch}, "Failed to rename branch to " + branch + ": ");
  // The first push may only create the branch: a remote that has it refuses
  // ("stale info"). A commit left behind would make the next start take the
  // folder for a clone of a branch the remote does not have, so a failed
  // push takes it back: no branch, HEAD where it was, an empty index, no README.md.
  const std::string remote(DEFAULT_REMOTE_NAME);
  const std::string ref = "refs/heads/" + branch;
  try {
    const std::optional<std::string> commit = reference_commit(ref);
    with_authenticated_remote(remote, true, [&](const std::string& address) {
      const std::string lease = "--force-with-lease=" + ref + ":";
      const DockerRunResult push = push_by_commit(local_dir, lease, remote, ref, commit, address);
      if (push.returncode != 0) fail("Failed to push branch: " + push.stderr_text + push.stdout_text);
    });
  } catch (const std::exception& error) {
    _docker_git_logger().error("Error pushing the first commit of '{}': {}", branch, error.what());
    run_command({"git", "update-ref", "-d", ref});
    run_command({"git", "symbolic-ref", "HEAD", head_before});
    run_command({"git", "read-tree", "--empty"});
    run_command({"rm", "-f", "--", readme});
    throw;
  }
  _docker_git_logger().debug("Initialized empty repo with branch '{}' and pushed.", branch);
}

}  // namespace rirorer::services::git
