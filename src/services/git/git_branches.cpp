// Branch creation and checkout, and the resolution of a base branch to the
// commit a new branch starts from.
#include "services/git/detail/local_steps.hpp"
#include "services/git/git_service_local.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/git/repository.hpp"

namespace rirorer::services::git {

namespace {

// resolve_branch_to_commit and checkout_branch both raise this text. It can name 'origin' outright
// because neither of them looks at another remote.
std::string branch_missing_message(const std::string& branch_name) {
  return "Branch '" + branch_name + "' not found locally or on remote 'origin'";
}

}  // namespace

// Brings the remote's tip of one branch into the clone, so that resolve_base_commit_latest can
// read it from refs/remotes/<remote>/<branch> afterwards. Nothing is returned, and a failed
// transfer goes on to the caller.
void GitServiceLocal::fetch_base_branch(const Repository&, const std::string& local_dir,
                                         const std::string& branch_name, const std::string& remote_name) const {
  // Both names become part of a git command line and of a reference name, so they are checked
  // before either is built.
  _require_branch_name(branch_name);
  _require_remote_name(remote_name);
  if (uses_host_git()) {
    _git_logger().debug_ui("Fetching base '{}' from '{}' via host git (no token)...", branch_name, remote_name);
    // With only the branch name given, the clone's configured fetch refspec decides which tracking
    // reference git moves.
    transfer_to_recorded(local_dir, Direction::Fetch, remote_name, {"fetch", remote_name, branch_name},
                         RemoteCredentials::Host);
    return;
  }
  // Spelled out in full, so the tracking reference is written whatever fetch refspec the clone has
  // configured: "main" on "origin" gives +refs/heads/main:refs/remotes/origin/main. The leading +
  // lets it move even when the remote's history was rewritten.
  const std::string refspec = "+refs/heads/" + branch_name + ":refs/remotes/" + remote_name + "/" + branch_name;
  _git_logger().debug_ui("Fetching base '{}' from '{}' (token auth)...", branch_name, remote_name);
  transfer_to_recorded(local_dir, Direction::Fetch, remote_name, {"fetch", remote_name, refspec},
                       RemoteCredentials::Token);
}

// The first hit wins: local branch, then the tracking reference already in the clone, then the
// same reference after a fetch. A local branch that lags behind origin is therefore returned as it
// stands; callers that need the newest commit go through resolve_base_commit_latest. A failed
// fetch raises its own error, a branch found nowhere core::InvalidValueError.
std::string GitServiceLocal::resolve_branch_to_commit(const Repository& repo, const std::string& branch_name) const {
  auto& log = _git_logger();
  _require_branch_name(branch_name);
  if (auto local = repo.reference_commit("refs/heads/" + branch_name)) {
    log.debug("Resolved '{}' from local branch.", branch_name);
    return *local;
  }
  const std::string remote_ref = "refs/remotes/origin/" + branch_name;
  if (auto cached = repo.reference_commit(remote_ref)) {
    log.debug("Resolved '{}' from cached remote ref.", branch_name);
    return *cached;
  }
  log.debug("Remote ref '{}' not found locally, fetching from origin...", remote_ref);
  // The last resort fetches all of origin with the token, whatever the strategy.
  transfer_to_recorded(repo.workdir(), Direction::Fetch, "origin", {"fetch", "origin"}, RemoteCredentials::Token);
  if (auto fetched = repo.reference_commit(remote_ref)) {
    log.debug("Resolved '{}' from remote after fetch.", branch_name);
    return *fetched;
  }
  log.debug("Branch '{}' not found after fetch.", branch_name);
  throw core::InvalidValueError(branch_missing_message(branch_name));
}

// Prefers the remote's current commit but does not insist on it. If origin has main at B, the
// local main is at A and the fetch fails, the answer is A with a warning.
std::string GitServiceLocal::resolve_base_commit_latest(const Repository& repo, const std::string& local_dir,
                                                         const std::string& from_branch,
                                                         const std::string& remote_name) const {
  try {
    fetch_base_branch(repo, local_dir, from_branch, remote_name);
    const std::string ref = "refs/remotes/" + remote_name + "/" + from_branch;
    const auto commit = repo.reference_commit(ref);
    // Raised inside the try on purpose of control flow: the handler below catches it, so a missing
    // reference leads to the fallback just as a failed fetch does.
    if (!commit) throw ::rirorer::git::Libgit2Error(GIT_ENOTFOUND, "reference '" + ref + "' not found");
    _git_logger().debug_ui("Resolved base '{}' from {} (latest upstream).", from_branch, remote_name);
    return *commit;
  } catch (const std::exception& error) {
    _git_logger().warn_ui("Could not fetch latest '{}' from {} ({}); falling back to local copy.", from_branch,
                          remote_name, error.what());
  }
  // Outside the try, so a branch that the fallback cannot find either is an error for the caller.
  return resolve_branch_to_commit(repo, from_branch);
}

// The base is settled to a commit id before anything changes, so a failure up to that point leaves
// branches and work tree alone. Once the branch exists, a failing checkout does not remove it
// again.
void GitServiceLocal::create_and_checkout_branch(const std::string& local_dir, const std::string& branch_name,
                                                 const std::string& from_branch) {
  auto& log = _git_logger();
  try {
    _require_branch_name(branch_name);
    _require_branch_name(from_branch);
    const Repository repo = Repository::open(local_dir);
    log.debug_ui("Resolving base commit for branch '{}' (latest upstream)...", from_branch);
    const std::string base =
        resolve_base_commit_latest(repo, local_dir, from_branch, std::string(DEFAULT_REMOTE_NAME));
    const auto commit = repo.lookup_commit(base);
    // The text belongs to the commit object, which has to stay alive until the line is logged; a
    // null message is logged as empty.
    const char* message = git_commit_message(commit.get());
    log.debug_ui("Base commit for new branch '{}': {} - {}", branch_name, base,
                 core::py_strip(message ? message : ""));
    repo.create_branch(branch_name, base);
    log.debug_ui("Branch '{}' created successfully.", branch_name);
    repo.checkout_reference("refs/heads/" + branch_name);
    log.debug_ui("Checked out to branch '{}'.", branch_name);
  } catch (const std::exception& error) {
    // Logged at debug level only; the rethrow keeps the exception's type for the caller.
    log.debug_ui("Error creating branch '{}': {}", branch_name, error.what());
    throw;
  }
}

// Prefers the local branch and turns to the network only when there is none.
void GitServiceLocal::checkout_branch(const std::string& local_dir, const std::string& branch_name) {
  auto& log = _git_logger();
  try {
    _require_branch_name(branch_name);
    const Repository repo = Repository::open(local_dir);
    log.debug("Local directory: {}", local_dir);
    log.debug("Repo: {}", repo.workdir());
    log.debug("Available remote branches: {}", _list_text(repo.reference_names("refs/remotes/origin/")));
    const std::string local_ref = "refs/heads/" + branch_name;
    // No fetch happens on this path, so the branch is checked out at its local commit even if
    // origin has moved on.
    if (repo.reference_commit(local_ref)) {
      repo.checkout_reference(local_ref);
      log.debug_ui("Checked out to existing local branch '{}'.", branch_name);
      return;
    }
    if (uses_host_git()) log.debug_ui("Fetching from 'origin' via host git (no token)...");
    // The credentials follow the service's strategy here, whereas the last resort of
    // resolve_branch_to_commit uses the token in every case.
    transfer_to_recorded(local_dir, Direction::Fetch, "origin", {"fetch", "origin"}, strategy_credentials());
    const auto remote = repo.reference_commit("refs/remotes/origin/" + branch_name);
    if (!remote) throw core::InvalidValueError(branch_missing_message(branch_name));
    // The local branch has to exist before local_ref can be checked out; it starts at the commit
    // just fetched.
    repo.create_branch(branch_name, *remote);
    // The work tree takes the branch's content before HEAD names it, so that
    // files of the previous branch do not linger as changes.
    repo.checkout_reference(local_ref);
    log.debug_ui("Checked out to branch '{}' from remote.", branch_name);
  } catch (const std::exception& error) {
    log.error_ui("Error checking out branch '{}': {}", branch_name, error.what());
    throw;
  }
}

}  // namespace rirorer::services::git
