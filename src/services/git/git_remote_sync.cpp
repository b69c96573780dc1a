// Exchanging commits with the remote: the fetch of one branch, the push
// under its lease, the hard reset to a remote branch and the question whether the
// remote has any branch.
#include "services/git/detail/local_steps.hpp"
#include "services/git/git_command_error.hpp"
#include "services/git/git_service_local.hpp"
#include "services/git/remote_url.hpp"
#include "support/git/repository.hpp"

namespace rirorer::services::git {

void GitServiceLocal::fetch_remote(const Repository& repo, const std::string& branch_name,
                                    const std::string& remote_name) const {
  _require_branch_name(branch_name);
  _require_remote_name(remote_name);
  const std::string refspec = "+refs/heads/" + branch_name + ":refs/remotes/" + remote_name + "/" + branch_name;
  if (uses_host_git()) {
    _git_logger().debug_ui("Fetching {} from {} via host git (no token)...", refspec, remote_name);
    transfer_to_recorded(repo.workdir(), Direction::Fetch, remote_name, {"fetch", remote_name, refspec},
                         RemoteCredentials::Host);
    record_fetched(repo, branch_name, remote_name);
    return;
  }
  // The recorded address itself, never what the clone's configuration names
  // (the token goes by the environment, scoped to that address).
  const std::string url = _https_form(recorded_remote(repo.workdir()).fetch_url);
  _git_logger().debug_ui("Fetching {} from {}", refspec, url);
  transfer_to(repo.workdir(), Direction::Fetch, url, url, {"fetch", url, refspec}, RemoteCredentials::Token);
  record_fetched(repo, branch_name, remote_name);
}

void GitServiceLocal::record_fetched(const Repository& repo, const std::string& branch_name,
                                     const std::string& remote_name) const {
  // Read back at once: what this fetch wrote, before any program of the
  // task's runs again.
  const std::optional<std::string> seen = repo.reference_commit(_remote_tracking_ref(remote_name, branch_name));
  if (seen) branch_record_->fetched(BranchRecord::remote_of(repo.workdir(), remote_name), branch_name, *seen);
}

void GitServiceLocal::push_branch(const std::string& local_dir, const std::string& branch_name,
                                  const std::string& remote_name) {
  auto& log = _git_logger();
  try {
    _require_branch_name(branch_name);
    _require_remote_name(remote_name);
    if (uses_host_git()) {
      log.debug_ui("Pushing branch '{}' to '{}' via host git (no token)...", branch_name, remote_name);
      push_with_lease(local_dir, branch_name, remote_name, RemoteCredentials::Host);
      log.debug_ui("Branch '{}' pushed to remote '{}' successfully (host auth).", branch_name, remote_name);
      return;
    }
    log.debug_ui("Remote URL: {}", recorded_remote(local_dir).push_url);
    log.debug_ui("Pushing branch '{}' to remote '{}'...", branch_name, remote_name);
    push_with_lease(local_dir, branch_name, remote_name, RemoteCredentials::Token);
    log.debug_ui("Branch '{}' pushed to remote '{}' successfully.", branch_name, remote_name);
  } catch (const std::exception& error) {
    log.debug_ui("Error pushing branch '{}': {}", branch_name, error.what());
    throw;
  }
}

void GitServiceLocal::push_with_lease(const std::string& local_dir, const std::string& branch_name,
                                      const std::string& remote_name, RemoteCredentials credentials) const {
  // No "+" and no --force: either would override the lease, and a commit
  // someone pushed since the worker last looked would be gone.
  const Repository repo = Repository::open(local_dir);
  const std::string tracking = _remote_tracking_ref(remote_name, branch_name);
  // The lease is the worker's own record of the branch, which no other
  // program's fetch in the clone moves.
  const std::string remote = BranchRecord::remote_of(local_dir, remote_name);
  const std::optional<std::string> last_known = branch_record_->entry(remote, branch_name).lease;
  const std::string lease = _lease_option(branch_name, last_known);
  const std::optional<std::string> pushed = repo.reference_commit("refs/heads/" + branch_name);
  try {
    push_confirmed(local_dir, remote_name, {lease}, "refs/heads/" + branch_name, pushed, credentials);
  } catch (const GitCommandError& error) {
    if (!_lease_refused(error.what())) throw;
    const LeaseRefusal refusal = !last_known ? LeaseRefusal::AlreadyThere
                                 : host_has_branch(local_dir, branch_name, remote_name, credentials)
                                     ? LeaseRefusal::Moved
                                     : LeaseRefusal::Deleted;
    throw GitCommandError(_lease_refusal_text(branch_name, refusal, error.what()));
  }
  if (!pushed) return;
  branch_record_->pushed(remote, branch_name, *pushed);
  // A push by URL leaves the record alone, so the next lease would be stale.
  git_oid oid;
  ::rirorer::git::check(git_oid_fromstr(&oid, pushed->c_str()), "git_oid_fromstr");
  git_reference* recorded = nullptr;
  ::rirorer::git::check(git_reference_create(&recorded, repo.get(), tracking.c_str(), &oid, 1, "push"),
                        "git_reference_create");
  git_reference_free(recorded);
}

bool GitServiceLocal::host_has_branch(const std::string& local_dir, const std::string& branch_name,
                                      const std::string& remote_name, RemoteCredentials credentials) const {
  try {
    return !transfer_to_recorded(local_dir, Direction::Fetch, remote_name,
                                 {"ls-remote", "--heads", remote_name, "refs/heads/" + branch_name}, credentials)
                .empty();
  } catch (const std::exception& error) {
    _git_logger().debug("Cannot ask the host for branch '{}': {}", branch_name, error.what());
    return true;
  }
}

bool GitServiceLocal::remote_has_branches(const std::string& local_dir, const std::string& remote_name) {
  _require_remote_name(remote_name);
  // The remote as a push reaches it: its configured URL, with the road's
  // credentials. git lists one line per branch; an empty remote lists
  // nothing, and a missing one fails.
  const std::string heads = transfer_to_recorded(local_dir, Direction::Fetch, remote_name,
                                                 {"ls-remote", "--heads", remote_name}, strategy_credentials());
  _git_logger().debug_ui("Remote '{}' of {} has {}.", remote_name, local_dir, heads.empty() ? "no branch" : "branches");
  return !heads.empty();
}

void GitServiceLocal::reset_to_origin_main(const std::string& local_dir, const std::string& remote_name,
                                           const std::string& branch_name) {
  auto& log = _git_logger();
  try {
    const Repository repo = Repository::open(local_dir);
    log.debug_ui("Fetching latest changes from remote '{}'...", remote_name);
    fetch_remote(repo, branch_name, remote_name);
    const std::string ref = "refs/remotes/" + remote_name + "/" + branch_name;
    const auto commit = repo.reference_commit(ref);
    if (!commit) throw ::rirorer::git::Libgit2Error(GIT_ENOTFOUND, "reference '" + ref + "' not found");
    repo.reset_hard(*commit);
    log.debug_ui("Repository reset to match {}/{}", remote_name, branch_name);
    log.debug_ui("Current HEAD is now at: {}", *commit);
  } catch (const std::exception& error) {
    log.debug_ui("Error resetting to {}/{}: {}", remote_name, branch_name, error.what());
    throw;
  }
}

}  // namespace rirorer::services::git
