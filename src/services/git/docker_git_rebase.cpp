// The container git service's rebase, conflict listings, stash and work-tree
// clean-up. git's English words decide the conflict answers.
#include <string_view>

#include "services/git/detail/docker_steps.hpp"
#include "services/git/detail/local_steps.hpp"
#include "services/git/docker_git_service.hpp"
#include "support/core/ascii.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::services::git {

namespace {

// Both outputs, lower-cased, for the conflict words.
std::string conflict_text(const DockerRunResult& result) {
  // Both streams are needed: git prints its "CONFLICT" lines on the standard output and "could not
  // apply" on the error output.
  return core::ascii_lower(result.stdout_text + result.stderr_text);
}

// Case counts here. Pass a lower-case word with lowered text, or git's exact spelling with raw
// output.
bool contains(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

}  // namespace

// ---- rebase ----

bool DockerGitService::rebase_onto_branch(const std::string& local_dir, const std::string& target_branch,
                                          const std::string& remote_name) {
  // True means the branch holds the upstream, whether from before or by this rebase. False means
  // that a rebase stopped; it is not aborted here, so the caller goes on with continue_rebase or
  // abort_rebase. Other failures are logged and thrown.
  auto& log = _docker_git_logger();
  try {
    ensure_git_configured();
    log.debug("Fetching latest '{}' from '{}'...", target_branch, remote_name);
    // Has to come first: the comparison and the rebase both read the local remote-tracking branch,
    // which would otherwise show the remote as of an earlier fetch.
    fetch_with_auth(local_dir, remote_name, target_branch);
    const std::string upstream = remote_name + "/" + target_branch;
    // Replaying a branch that already holds the upstream would only flatten
    // its merges, a merge of the upstream made by hand among them. (A
    // stopped rebase's HEAD holds it too: git refuses the new one below.)
    if (!is_rebase_in_progress()) {
      // The exit code is the answer: 0 when the upstream is an ancestor of HEAD, 1 when it is not,
      // and another value, such as 128 for an unknown name, when git could not compare them.
      const DockerRunResult holds = run_command({"git", "merge-base", "--is-ancestor", upstream, "HEAD"});
      if (holds.returncode == 0) {
        log.debug("The current branch already holds {}; it is left as it is.", upstream);
        return true;
      }
      if (holds.returncode != 1) fail("Failed to compare the branch with " + upstream + ": " + holds.stderr_text);
    }
    log.debug("Rebasing current branch onto {}...", upstream);
    // Signing is switched off for this one command, since the replayed commits would otherwise
    // need a signing key whenever the configuration asks for signatures.
    const DockerRunResult rebase = run_command({"git", "-c", "commit.gpgsign=false", "rebase", upstream});
    if (rebase.returncode == 0) {
      log.debug("Rebase completed successfully.");
      return true;
    }
    const std::string text = conflict_text(rebase);
    if (contains(text, "conflict") || contains(text, "could not apply")) {
      log.warning("Rebase encountered conflicts: {}", hide_token(rebase.stderr_text));
      return false;
    }
    // A rebase can stop without either of those words, so git's state is asked as well. A rebase
    // that was already under way before this call also ends up here and gives false.
    if (is_rebase_in_progress()) {
      log.warning("Rebase stopped due to conflicts: {}", hide_token(rebase.stderr_text));
      return false;
    }
    // No return follows, so this call has to leave by an exception.
    fail("Rebase failed: " + rebase.stderr_text);
  } catch (const std::exception& error) {
    log.error("Error during rebase onto {}/{}: {}", remote_name, target_branch, error.what());
    throw;
  }
}

// The caller must have resolved the conflicts in the files beforehand: staging marks each path as
// resolved, even one that still contains conflict markers.
void DockerGitService::continue_rebase(const std::string&) {
  auto& log = _docker_git_logger();
  try {
    ensure_git_configured();
    log.debug("Staging resolved files and continuing rebase...");
    run_checked({"git", "add", "."}, "Failed to stage resolved files: ");
    // The command `true` stands in as the editor and succeeds at once, so git keeps the commit
    // message instead of waiting for a terminal. A conflict in a later commit makes this step fail
    // too; is_rebase_in_progress then tells such a stop from other errors.
    run_checked({"git", "-c", "core.editor=true", "-c", "commit.gpgsign=false", "rebase", "--continue"},
                "Failed to continue rebase: ");
    log.debug("Rebase continued successfully.");
  } catch (const std::exception& error) {
    log.error("Error continuing rebase: {}", error.what());
    throw;
  }
}

// Usable as a clean-up step whether or not a rebase is running: git's refusal outside a rebase is
// only logged, and so is a standard exception.
void DockerGitService::abort_rebase(const std::string&) {
  auto& log = _docker_git_logger();
  try {
    log.debug("Aborting rebase...");
    const DockerRunResult result = run_command({"git", "rebase", "--abort"});
    if (result.returncode == 0)
      log.debug("Rebase aborted successfully.");
    else
      log.warning("Error aborting rebase (may not be in rebase state): {}", hide_token(result.stderr_text));
  } catch (const std::exception& error) {
    log.warning("Error aborting rebase: {}", error.what());
  }
}

bool DockerGitService::is_rebase_in_progress(const std::string&) { return is_rebase_in_progress(); }

// Matches the long form of git's status, such as "interactive rebase in progress; onto 1a2b3c4". A
// failed status command counts as no rebase.
bool DockerGitService::is_rebase_in_progress() {
  const DockerRunResult status = run_command({"git", "status"});
  return status.returncode == 0 && contains(core::ascii_lower(status.stdout_text), "rebase in progress");
}

// ---- conflicts ----

std::vector<std::string> DockerGitService::get_rebase_conflict_files(const std::string&) {
  // An empty list can mean no conflicts or a failed listing, so it does not prove that everything
  // is resolved.
  auto& log = _docker_git_logger();
  try {
    // The filter U keeps unmerged paths only. With -z the names end in a NUL and are not quoted,
    // so blanks, line breaks and non-ASCII letters come through unchanged.
    const DockerRunResult result = run_command({"git", "diff", "--name-only", "--diff-filter=U", "-z"});
    if (result.returncode != 0) {
      log.debug("No conflict files found or not in a rebase state");
      return {};
    }
    std::vector<std::string> files = _listed_paths(result.stdout_text);
    log.debug("Found {} files with rebase conflicts: {}", files.size(), _list_text(files));
    return files;
  } catch (const std::exception& error) {
    log.error("Error getting rebase conflict files: {}", error.what());
    return {};
  }
}

// A failing git status gives an empty list, but an exception from running the command reaches the
// caller, unlike in get_rebase_conflict_files.
std::vector<std::string> DockerGitService::get_conflict_files(const std::string&) {
  const DockerRunResult status = run_command({"git", "status", "--porcelain", "-z"});
  if (status.returncode != 0) return {};
  return _unmerged_paths(status.stdout_text);
}

void DockerGitService::stage_all_resolved(const std::string& local_dir) {
  auto& log = _docker_git_logger();
  try {
    log.debug("Staging all resolved files...");
    // A repository of its own stays out, as the commit's staging leaves it.
    const std::vector<std::string> nested = nested_repositories(local_dir);
    _warn_nested_left_out(log, nested, local_dir);
    // A plain `git add .` would record a nested repository as a link to its commit, without its
    // files.
    run_checked(_with_folders_left_out({"git", "add", "--", "."}, nested), "Failed to stage resolved files: ");
    log.debug("All files staged.");
  } catch (const std::exception& error) {
    log.error("Error staging resolved files: {}", error.what());
    throw;
  }
}

// ---- work-tree clean-up ----

void DockerGitService::clean_untracked(const std::string&) {
  _docker_git_logger().debug("Removing untracked files and directories...");
  // -d takes untracked directories too. Ignored files stay, as there is no -x, and so do untracked
  // folders that are git repositories, which git removes only when -f is given twice.
  const DockerRunResult result = run_command({"git", "clean", "-fd"});
  if (result.returncode != 0) fail_runtime("git clean -fd failed: " + result.stderr_text);
}

void DockerGitService::checkout_all_files(const std::string&) {
  _docker_git_logger().debug("Restoring all tracked files to HEAD...");
  // git takes the content from the index here, so changes already staged remain; discard_changes
  // resets the index as well.
  const DockerRunResult result = run_command({"git", "checkout", "--", "."});
  if (result.returncode != 0) fail_runtime("git checkout -- . failed: " + result.stderr_text);
}

// Resets the index and the work tree to HEAD for the given paths, then removes the untracked files
// among them. A failure of the first step throws before anything is cleaned.
void DockerGitService::discard_changes(const std::string&, const std::vector<std::string>& pathspec) {
  _docker_git_logger().debug("Discarding tracked and untracked changes...");
  // With an empty pathspec git restore refuses for want of a path. That throw keeps the clean
  // below from running without a path, where it would take the whole folder. The closing "--"
  // keeps a path that starts with a hyphen from being read as an option.
  std::vector<std::string> restore{"git", "restore", "--source=HEAD", "--staged", "--worktree", "--"};
  restore.insert(restore.end(), pathspec.begin(), pathspec.end());
  if (const DockerRunResult result = run_command(restore); result.returncode != 0)
    fail_runtime("git restore failed: " + result.stderr_text);
  std::vector<std::string> clean{"git", "clean", "-fd", "--"};
  clean.insert(clean.end(), pathspec.begin(), pathspec.end());
  if (const DockerRunResult result = run_command(clean); result.returncode != 0)
    fail_runtime("git clean -fd failed: " + result.stderr_text);
}

// ---- a reused clone's steps: the set-up runs them on the host ----

namespace {

// Being noreturn, it lets the operations below end without a return value. They throw instead of
// giving an empty result, which a caller could take for "nothing to do".
[[noreturn]] void host_only(const char* operation) {
  throw core::RuntimeError(std::string(operation) +
                           " runs on the host's git only: the set-up takes a reused clone before any container");
}

}  // namespace

std::optional<std::string> DockerGitService::keep_commit_the_host_dropped(const std::string&, const std::string&,
                                                                          const std::string&) {
  host_only("keep_commit_the_host_dropped");
}

bool DockerGitService::rebase_commits_after(const std::string&, const std::string&, const std::string&,
                                            const std::string&) {
  host_only("rebase_commits_after");
}

std::vector<std::string> DockerGitService::reset_git_folder(const std::string&, const std::string&,
                                                            const std::string&) {
  host_only("reset_git_folder");
}

std::vector<std::string> DockerGitService::list_uncommitted_paths(const std::string&,
                                                                  const std::vector<std::string>&) {
  host_only("list_uncommitted_paths");
}

std::vector<std::string> DockerGitService::abort_operations_in_progress(const std::string&) {
  host_only("abort_operations_in_progress");
}

SetAside DockerGitService::set_aside_changes(const std::string&, const std::string&, const std::vector<std::string>&) {
  host_only("set_aside_changes");
}

std::vector<std::string> DockerGitService::check_out_moved_submodules(const std::string&) {
  host_only("check_out_moved_submodules");
}

std::string DockerGitService::detach_at_base(const std::string&, const std::string&) { host_only("detach_at_base"); }

std::optional<std::string> DockerGitService::record_uncommitted_work(const std::string&, const std::string&) {
  // Has its own text because the step belongs to "Create Branch", not to the set-up of a reused
  // clone that host_only names.
  throw core::RuntimeError(
      "record_uncommitted_work runs on the host's git only: \"Create Branch\" records an operator's folder before any "
      "container");
}

FolderLook DockerGitService::look_at_folder(const std::string&, const std::vector<std::string>&) {
  host_only("look_at_folder");
}

std::vector<std::string> DockerGitService::put_back_folder(const std::string&, const FolderLook&,
                                                           const std::vector<std::string>&) {
  host_only("put_back_folder");
}

// ---- stash ----

bool DockerGitService::stash_changes(const std::string&) { return stash_paths(nullptr); }

// An empty list is not the same as no list, but has the same reach: git gets no path after "--"
// and stashes everything.
bool DockerGitService::stash_changes(const std::string&, const std::vector<std::string>& pathspec) {
  return stash_paths(&pathspec);
}

// The result tells whether an entry was made. A caller that pops after false would take an older
// entry, if there is one. Failures are thrown, not turned into false.
bool DockerGitService::stash_paths(const std::vector<std::string>* pathspec) {
  auto& log = _docker_git_logger();
  // A stash is stored as commits, so git needs an identity before it can make one.
  ensure_git_configured();
  log.debug("Stashing uncommitted changes (including untracked files)...");
  std::vector<std::string> command{"git", "stash", "--include-untracked"};
  if (pathspec) {
    command = {"git", "stash", "push", "--include-untracked", "--"};
    command.insert(command.end(), pathspec->begin(), pathspec->end());
  }
  const DockerRunResult result = run_command(command);
  // git exits with 0 when there is nothing to save, so the return code alone would report a stash
  // that does not exist.
  if (contains(result.stdout_text, "No local changes to save")) {
    log.debug("No changes to stash.");
    return false;
  }
  if (result.returncode != 0)
    fail_runtime("Git stash failed (rc=" + std::to_string(result.returncode) +
                 "): stdout=" + core::py_strip(result.stdout_text) + ", stderr=" + core::py_strip(result.stderr_text));
  log.debug("Changes stashed: {}", hide_token(core::py_strip(result.stdout_text)));
  return true;
}

// After a conflict git keeps the stash entry and leaves the conflicts in the work tree. Once they
// are resolved, stash_drop removes the entry.
bool DockerGitService::stash_pop(const std::string&) {
  auto& log = _docker_git_logger();
  try {
    log.debug("Popping stashed changes...");
    const DockerRunResult result = run_command({"git", "stash", "pop"});
    if (result.returncode == 0) {
      log.debug("Stash popped cleanly.");
      return true;
    }
    // Conflict or other failure, the result is false; only the log level differs, so a caller has
    // to look at the conflict listings to tell them apart.
    if (contains(conflict_text(result), "conflict"))
      log.warning("Stash pop encountered conflicts: {}", hide_token(result.stderr_text));
    else
      log.error("Stash pop failed: {}", hide_token(result.stderr_text));
    return false;
  } catch (const std::exception& error) {
    log.error("Error popping stash: {}", error.what());
    return false;
  }
}

// Any entry counts, whoever made it. False also covers a listing that failed.
bool DockerGitService::has_stashed_changes(const std::string&) {
  try {
    const DockerRunResult result = run_command({"git", "stash", "list"});
    return result.returncode == 0 && !core::py_strip(result.stdout_text).empty();
  } catch (const std::exception&) {
    return false;
  }
}

void DockerGitService::stash_drop(const std::string&) {
  auto& log = _docker_git_logger();
  try {
    log.debug("Dropping stash entry...");
    // Without a name git drops the newest entry, so a stash made in between would be the one lost.
    const DockerRunResult result = run_command({"git", "stash", "drop"});
    if (result.returncode == 0)
      log.debug("Stash dropped.");
    else
      log.warning("Error dropping stash: {}", hide_token(result.stderr_text));
  } catch (const std::exception& error) {
    log.warning("Error dropping stash: {}", error.what());
  }
}

}  // namespace rirorer::services::git
