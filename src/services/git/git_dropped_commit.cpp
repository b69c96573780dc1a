// A commit the worker pushed that the host no longer holds: a force-push of
// someone else's took it off the branch. It is never replayed onto what the
// host holds now (that would publish again what they took out): it stays
// reachable under a reference of the worker's, and only the commits that
// came after it, which were never pushed, are replayed.
#include "services/git/detail/local_steps.hpp"
#include "services/git/git_service_local.hpp"
#include "support/git/repository.hpp"

namespace rirorer::services::git {

std::string dropped_commit_ref(const std::string& branch_name, const std::string& commit) {
  return "refs/rirorer/dropped/" + branch_name + "/" + commit;
}

namespace {

// Whether `ancestor` is `descendant` or one of its ancestors; a commit the
// clone does not have is neither.
bool holds(const GitCommands& commands, const std::string& local_dir, const std::string& descendant,
           const std::string& ancestor) {
  return commands.run_unchecked(local_dir, {"merge-base", "--is-ancestor", ancestor, descendant}).exit_code == 0;
}

}  // namespace

std::optional<std::string> GitServiceLocal::keep_commit_the_host_dropped(const std::string& local_dir,
                                                                         const std::string& branch_name,
                                                                         const std::string& remote_name) {
  _require_branch_name(branch_name);
  _require_remote_name(remote_name);
  const std::optional<std::string> pushed =
      branch_record_->entry(BranchRecord::remote_of(local_dir, remote_name), branch_name).pushed;
  if (!pushed || !holds(commands_, local_dir, "HEAD", *pushed)) return std::nullopt;
  // Only what the worker's own fetch of the branch left counts, never
  // another reference of the host or of the clone.
  const std::optional<std::string> fetched =
      Repository::open(local_dir).reference_commit(_remote_tracking_ref(remote_name, branch_name));
  if (fetched && holds(commands_, local_dir, *fetched, *pushed)) return std::nullopt;
  run_git(local_dir, {"update-ref", dropped_commit_ref(branch_name, *pushed), *pushed});
  return pushed;
}

bool GitServiceLocal::rebase_commits_after(const std::string& local_dir, const std::string& branch_name,
                                           const std::string& remote_name, const std::string& after) {
  _require_branch_name(branch_name);
  _require_remote_name(remote_name);
  try {
    _git_logger().debug_ui("Rebasing the commits after {} onto {}/{}...", after, remote_name, branch_name);
    run_git(local_dir, as_the_service({"-c", "commit.gpgsign=false", "rebase", "--onto",
                                       _remote_tracking_ref(remote_name, branch_name), after}));
    return true;
  } catch (const core::RuntimeError& error) {
    return rebase_stopped(local_dir, error);
  }
}

}  // namespace rirorer::services::git
