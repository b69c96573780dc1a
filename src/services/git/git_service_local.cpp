/*
 * Builds the service from its settings, clones repositories, and gives an empty clone its first
 * commit. A clone strips credentials from the address, records the remote, picks the credentials
 * from the recorded address, transfers, and then notes the checked-out branch as fetched.
 * Initialisation writes and commits a README, puts the wanted branch on that commit and pushes it
 * as a new branch; when the push fails, the local commit is undone before the error goes on. Git
 * commands run through the shared `commands_` object, while HEAD and references are read through
 * `Repository`.
 */
#include "services/git/git_service_local.hpp"

#include <filesystem>
#include <fstream>

#include "services/git/detail/local_steps.hpp"
#include "services/git/remote_url.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/git/repository.hpp"
#include "utils/paths.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::services::git {

// `commands_` is built from the member `personal_access_token_`, because the parameter has already
// been moved from; the member must therefore stay declared before `commands_`. Without a
// `branch_record` the service starts one of its own, so instances share a record only when they
// are handed the same one.
GitServiceLocal::GitServiceLocal(std::string author_name, std::string author_email,
                                 std::optional<std::string> personal_access_token,
                                 data::GitRemoteStrategy git_remote_strategy, std::chrono::nanoseconds git_time_limit,
                                 std::string token_user, std::shared_ptr<BranchRecord> branch_record)
    : author_name_(std::move(author_name)),
      author_email_(std::move(author_email)),
      personal_access_token_(std::move(personal_access_token)),
      git_remote_strategy_(git_remote_strategy),
      commands_(personal_access_token_, git_time_limit, std::move(token_user)),
      branch_record_(branch_record ? std::move(branch_record) : std::make_shared<BranchRecord>()) {
  if (personal_access_token_) utils::register_secret(*personal_access_token_);
}

RemoteCredentials GitServiceLocal::strategy_credentials() const {
  return uses_host_git() ? RemoteCredentials::Host : RemoteCredentials::Token;
}

// Git accepts `-c` only ahead of the subcommand, hence the insertion at the front: {"commit"}
// becomes `-c user.name=... -c user.email=... commit`. The identity holds for that one command and
// leaves the clone's configuration alone.
std::vector<std::string> GitServiceLocal::as_the_service(std::vector<std::string> args) const {
  args.insert(args.begin(), {"-c", "user.name=" + author_name_, "-c", "user.email=" + author_email_});
  return args;
}

std::string GitServiceLocal::run_git(const std::string& repo_local_dir, const std::vector<std::string>& cmd) const {
  return commands_.run(repo_local_dir, cmd);
}

// ---- clone and initialisation ----

void GitServiceLocal::clone_repository(const std::string& local_dir, const std::string& clone_url,
                                       const std::optional<std::string>& branch) {
  auto& log = _git_logger();
  utils::create_folder(local_dir);
  const std::string shown_url = url_without_credentials(clone_url);
  log.debug_ui("Cloning repository from {} to {} (branch={})...", shown_url, local_dir,
               core::has_text(branch) ? *branch : std::string("default"));
  try {
    // The credential is the service's token, never one carried by the URL:
    // the URL git stores in the clone's configuration has none.
    std::vector<std::string> cmd = {"clone"};
    if (core::has_text(branch)) {
      // The name is checked before it becomes an argument of git.
      _require_branch_name(*branch);
      cmd.insert(cmd.end(), {"--branch", *branch});
    }
    // `--` ends the options, so the address cannot be read as one. The "." clones into the folder
    // made above, which git accepts only while it is empty.
    cmd.insert(cmd.end(), {"--", shown_url, "."});
    // No repository takes part yet: git uses the address as the operator's
    // own configuration rewrites it, the one recorded for the folder.
    record_remote(local_dir, shown_url);
    const std::string url = recorded_remote(local_dir).fetch_url;
    // The token answers only over HTTP; on the host road an ssh remote (or
    // any other the operator's rewrite leads to) is the host's own set-up.
    const bool over_http = url.starts_with("https://") || url.starts_with("http://");
    // Host credentials need both a non-HTTP address and the host strategy: an https address takes
    // the token even under the host strategy.
    commands_.transfer(local_dir, cmd, over_http || !uses_host_git() ? RemoteCredentials::Token : RemoteCredentials::Host,
                       url);
    // The clone is the worker's own fetch of the branch it checked out.
    const Repository repo = Repository::open(local_dir);
    // Nothing is recorded for an empty remote (HEAD unborn) or a detached HEAD, which `--branch`
    // with a tag name gives. Otherwise "refs/heads/main" is recorded as "main".
    if (const std::string head = repo.head_name(); !repo.head_unborn() && head.starts_with("refs/heads/"))
      record_fetched(repo, head.substr(std::string_view("refs/heads/").size()), std::string(DEFAULT_REMOTE_NAME));
    log.debug_ui("Repository cloned successfully into: {}", local_dir);
  } catch (const std::exception& error) {
    log.debug_ui("Error during cloning: {}", error.what());
    throw;
  }
}

bool GitServiceLocal::is_repo_empty(const std::string& local_dir) {
  try {
    return Repository::open(local_dir).head_unborn();
  } catch (const std::exception& error) {
    _git_logger().debug_ui("Error checking if repo is empty: {}", error.what());
    throw;
  }
}

void GitServiceLocal::initialize_empty_repo(const std::string& local_dir, const std::string& main_branch) {
  const std::string branch = main_branch.empty() ? std::string(DEFAULT_MAIN_BRANCH) : main_branch;
  _require_branch_name(branch);
  {
    std::ofstream readme(std::filesystem::path(local_dir) / "README.md", std::ios::binary | std::ios::trunc);
    readme << "# Initial commit\n";
    // The flush brings a write error out here, before anything is committed; the enclosing block
    // closes the file before staging.
    if (!readme.flush()) throw core::OSError("Cannot write README.md in " + local_dir);
  }
  // Read before the commit, while HEAD is unborn but already names a branch; the undo needs this
  // name.
  const std::string head_before = Repository::open(local_dir).head_name();
  stage_all(local_dir, std::nullopt);
  create_commit(local_dir, "Initial commit");

  const Repository repo = Repository::open(local_dir);
  const std::string commit = ::rirorer::git::oid_text(*git_commit_id(repo.head_commit().get()));
  const std::string wanted = "refs/heads/" + branch;
  // If git started the clone on `master` and `main` is wanted, the commit lands on `master`;
  // `main` is then created at the same commit and HEAD moved to it. Both hold the same tree, so
  // index and files still match.
  if (repo.head_name() != wanted) {
    repo.create_reference(wanted, commit);
    repo.set_head(wanted);
  }
  // A commit left behind would make the next start take the folder for a
  // clone of a branch the remote does not have.
  try {
    push_first_commit(local_dir, branch);
  } catch (const std::exception& error) {
    _git_logger().debug_ui("Error pushing the first commit of '{}': {}", branch, error.what());
    take_back_first_commit(local_dir, head_before, wanted);
    throw;
  }
  _git_logger().debug_ui("Initialized empty repo with branch '{}' and pushed.", branch);
}

void GitServiceLocal::push_first_commit(const std::string& local_dir, const std::string& branch) const {
  const std::string ref = "refs/heads/" + branch;
  const std::string remote(DEFAULT_REMOTE_NAME);
  _git_logger().debug_ui("Pushing the first commit of branch '{}' to '{}'{}...", branch, remote,
                         uses_host_git() ? " via host git (no token)" : "");
  const std::optional<std::string> commit = Repository::open(local_dir).reference_commit(ref);
  // The empty value after the last colon, as in `--force-with-lease=refs/heads/main:`, makes git
  // push only if the remote has no such branch.
  push_confirmed(local_dir, remote, {"--force-with-lease=" + ref + ":"}, ref, commit, strategy_credentials());
}

void GitServiceLocal::take_back_first_commit(const std::string& local_dir, const std::string& head_before,
                                             const std::string& branch_ref) const {
  try {
    run_git(local_dir, {"update-ref", "-d", branch_ref});
    // When the names differ, the commit is held by two branches, so both go and HEAD returns to
    // its first name. When they are equal, HEAD already names the deleted branch and is unborn
    // again.
    if (head_before != branch_ref) {
      run_git(local_dir, {"update-ref", "-d", head_before});
      run_git(local_dir, {"symbolic-ref", "HEAD", head_before});
    }
    // Deleting branches leaves the index as it was, so the README would still be staged.
    run_git(local_dir, {"read-tree", "--empty"});
    std::filesystem::remove(std::filesystem::path(local_dir) / "README.md");
  } catch (const std::exception& error) {
    // Logged and not thrown, so the caller rethrows the push's own error; steps after the failed
    // one are skipped.
    _git_logger().debug_ui("Error taking back the first commit in {}: {}", local_dir, error.what());
  }
}

}  // namespace rirorer::services::git
