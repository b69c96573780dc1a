// Rebasing the current branch onto a freshly fetched remote branch, and what
// callers need to settle a rebase that stopped: whether one is in progress,
// the unmerged paths, staging, continuing, aborting, and putting the work
// tree back. git keeps the rebase's state; every query reads it from git.
#include "services/git/detail/local_steps.hpp"
#include "services/git/git_command_error.hpp"
#include "services/git/git_service_local.hpp"
#include "support/core/pytext.hpp"
#include "support/git/repository.hpp"

namespace rirorer::services::git {

bool GitServiceLocal::rebase_onto_branch(const std::string& local_dir, const std::string& target_branch,
                                         const std::string& remote_name) {
  auto& log = _git_logger();
  try {
    log.debug_ui("Fetching latest '{}' from '{}'...", target_branch, remote_name);
    // Branch and remote names are checked by the fetch before they form the
    // upstream's name below.
    fetch_remote(Repository::open(local_dir), target_branch, remote_name);
    const std::string upstream = remote_name + "/" + target_branch;
    // Replaying a branch that already holds the upstream would only flatten
    // its merges, a merge of the upstream made by hand among them. (A
    // stopped rebase's HEAD holds it too: git refuses the new one below.)
    if (!is_rebase_in_progress(local_dir)) {
      const GitOutcome holds = commands_.run_unchecked(local_dir, {"merge-base", "--is-ancestor", upstream, "HEAD"});
      if (holds.exit_code == 0) {
        log.debug_ui("The current branch already holds {}; it is left as it is.", upstream);
        return true;
      }
      if (holds.exit_code != 1) throw GitCommandError("Git failed: " + core::py_strip(holds.stderr_text));
    }
    log.debug_ui("Rebasing current branch onto {}...", upstream);
    run_git(local_dir, as_the_service({"-c", "commit.gpgsign=false", "rebase", upstream}));
    log.debug_ui("Rebase completed successfully.");
    return true;
  } catch (const core::RuntimeError& error) {
    return rebase_stopped(local_dir, error);
  }
}

bool GitServiceLocal::rebase_stopped(const std::string& local_dir, const core::RuntimeError& error) {
  auto& log = _git_logger();
  // A stopped rebase stays as git left it, for the caller to settle.
  if (_is_rebase_conflict(error.what())) {
    log.warn_ui("Rebase encountered conflicts: {}", error.what());
    return false;
  }
  if (is_rebase_in_progress(local_dir)) {
    log.warn_ui("Rebase stopped due to conflicts: {}", error.what());
    return false;
  }
  log.error_ui("Rebase failed with unexpected error: {}", error.what());
  throw;
}

bool GitServiceLocal::is_rebase_in_progress(const std::string& local_dir) {
  try {
    const GitOutcome status = commands_.run_unchecked(local_dir, {"status"});
    return core::py_lower(status.stdout_text).find("rebase in progress") != std::string::npos;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::string> GitServiceLocal::get_rebase_conflict_files(const std::string& local_dir) {
  try {
    std::vector<std::string> files =
        _listed_paths(commands_.run_keep_leading(local_dir, {"diff", "--name-only", "--diff-filter=U", "-z"}));
    _git_logger().debug_ui("Found {} files with rebase conflicts: {}", files.size(), _list_text(files));
    return files;
  } catch (const core::RuntimeError&) {
    _git_logger().debug("No conflict files found or not in a rebase state");
    return {};
  }
}

std::vector<std::string> GitServiceLocal::get_conflict_files(const std::string& local_dir) {
  return _unmerged_paths(commands_.run_keep_leading(local_dir, {"status", "--porcelain", "-z"}));
}

void GitServiceLocal::stage_all_resolved(const std::string& local_dir) {
  auto& log = _git_logger();
  try {
    log.debug_ui("Staging all resolved files...");
    // A repository of its own stays out, as the commit's staging leaves it.
    const std::vector<std::string> nested = nested_repositories(local_dir);
    _warn_nested_left_out(log, nested, local_dir);
    run_git(local_dir, _with_folders_left_out({"add", "--", "."}, nested));
    log.debug_ui("All files staged.");
  } catch (const core::RuntimeError& error) {
    log.error_ui("Error staging resolved files: {}", error.what());
    throw;
  }
}

void GitServiceLocal::continue_rebase(const std::string& local_dir) {
  auto& log = _git_logger();
  try {
    log.debug_ui("Staging resolved files and continuing rebase...");
    run_git(local_dir, {"add", "."});
    // The editor `true` takes the prepared message as it is; nobody is asked.
    run_git(local_dir, as_the_service({"-c", "core.editor=true", "-c", "commit.gpgsign=false", "rebase", "--continue"}));
    log.debug_ui("Rebase continued successfully.");
  } catch (const core::RuntimeError& error) {
    log.error_ui("Error continuing rebase: {}", error.what());
    throw;
  }
}

void GitServiceLocal::abort_rebase(const std::string& local_dir) {
  auto& log = _git_logger();
  try {
    log.debug_ui("Aborting rebase...");
    run_git(local_dir, {"rebase", "--abort"});
    log.debug_ui("Rebase aborted successfully.");
  } catch (const core::RuntimeError& error) {
    log.warn_ui("Error aborting rebase (may not be in rebase state): {}", error.what());
  }
}

void GitServiceLocal::checkout_all_files(const std::string& local_dir) {
  _git_logger().debug_ui("Restoring all tracked files to HEAD...");
  run_git(local_dir, {"checkout", "--", "."});
}

void GitServiceLocal::clean_untracked(const std::string& local_dir) {
  _git_logger().debug_ui("Removing untracked files and directories...");
  run_git(local_dir, {"clean", "-fd"});
}

void GitServiceLocal::discard_changes(const std::string& local_dir, const std::vector<std::string>& pathspec) {
  _git_logger().debug_ui("Discarding tracked and untracked changes...");
  // restore's no-overlay mode also removes files HEAD does not hold from the index.
  std::vector<std::string> restore{"restore", "--source=HEAD", "--staged", "--worktree", "--"};
  restore.insert(restore.end(), pathspec.begin(), pathspec.end());
  run_git(local_dir, restore);
  std::vector<std::string> clean{"clean", "-fd", "--"};
  clean.insert(clean.end(), pathspec.begin(), pathspec.end());
  run_git(local_dir, clean);
}

}  // namespace rirorer::services::git
