// The steps that make a clone an earlier run left what a fresh clone would
// be: the look at what is uncommitted, the abort of an operation left in
// progress, the set-aside of the rest and the detach at the base. Each
// raises where git fails, so that a failed look is never read as a clean
// tree.
#include <git2.h>

#include <fmt/format.h>

#include "services/git/detail/local_steps.hpp"
#include "services/git/git_service_local.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/git/repository.hpp"

namespace rirorer::services::git {

namespace {

// "." with each excluded pattern taken out (git's pathspec magic, as the
// commit's staging reads the same patterns).
std::vector<std::string> pathspec_without(const std::vector<std::string>& exclude_patterns) {
  std::vector<std::string> pathspec{"."};
  for (const std::string& pattern : exclude_patterns) pathspec.push_back(":(exclude)" + pattern);
  return pathspec;
}

// The paths of `git status --porcelain=v1 -z --no-renames`: entries "XY
// path" separated by NUL bytes, exactly as git wrote them.
std::vector<std::string> status_paths(const std::string& listing) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\0', start);
    if (end == std::string::npos) end = listing.size();
    if (end - start > 3) paths.push_back(listing.substr(start + 3, end - start - 3));
    start = end + 1;
  }
  return paths;
}

// The git command of the operation a repository state stands for, which
// also names it ("<command> --abort" ends it); absent for none (a bisect is
// ended by the branch's creation).
std::optional<std::string> in_progress(int state) {
  switch (state) {
    case GIT_REPOSITORY_STATE_MERGE:
      return "merge";
    case GIT_REPOSITORY_STATE_CHERRYPICK:
    case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE:
      return "cherry-pick";
    case GIT_REPOSITORY_STATE_REBASE:
    case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
    case GIT_REPOSITORY_STATE_REBASE_MERGE:
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX_OR_REBASE:
      return "rebase";
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX:
      return "am";
    default:
      return std::nullopt;
  }
}

}  // namespace

std::vector<std::string> GitServiceLocal::list_uncommitted_paths(const std::string& local_dir,
                                                                 const std::vector<std::string>& exclude_patterns) {
  std::vector<std::string> command{"--no-optional-locks", "status", "--porcelain=v1", "-z",
                                   "--no-renames",        "--untracked-files=normal", "--"};
  for (std::string& entry : pathspec_without(exclude_patterns)) command.push_back(std::move(entry));
  // The raw listing: a path may begin or end with white space.
  const GitOutcome status = commands_.run_unchecked(local_dir, command);
  if (status.exit_code != 0)
    throw core::RuntimeError(fmt::format("Cannot list the uncommitted changes of {}: git status failed (rc={}): {}",
                                         local_dir, status.exit_code, core::py_strip(status.stderr_text)));
  return status_paths(status.stdout_text);
}

std::vector<std::string> GitServiceLocal::abort_operations_in_progress(const std::string& local_dir) {
  std::vector<std::string> aborted;
  const std::optional<std::string> operation = in_progress(Repository::open(local_dir).state());
  if (!operation) return aborted;
  _git_logger().debug_ui("Aborting the {} in progress in {}...", *operation, local_dir);
  run_git(local_dir, {*operation, "--abort"});
  aborted.push_back(*operation);
  if (const std::optional<std::string> still = in_progress(Repository::open(local_dir).state()))
    throw core::RuntimeError(fmt::format("{} still has a {} in progress after its abort", local_dir, *still));
  return aborted;
}

std::optional<std::string> GitServiceLocal::set_aside_changes(const std::string& local_dir, const std::string& message,
                                                              const std::vector<std::string>& exclude_patterns) {
  const std::vector<std::string> stash_ref{"rev-parse", "-q", "--verify", "refs/stash"};
  const auto newest_entry = [&]() -> std::optional<std::string> {
    const GitOutcome entry = commands_.run_unchecked(local_dir, stash_ref);
    if (entry.exit_code != 0) return std::nullopt;
    return core::py_strip(entry.stdout_text);
  };
  const std::optional<std::string> before = newest_entry();
  // The entry carries the service's identity, never the host's settings.
  std::vector<std::string> command{"-c", "user.name=" + author_name_, "-c", "user.email=" + author_email_,
                                   "stash", "push", "--include-untracked", "-m", message, "--"};
  for (std::string& entry : pathspec_without(exclude_patterns)) command.push_back(std::move(entry));
  const GitOutcome stash = commands_.run_unchecked(local_dir, command);
  if (stash.exit_code != 0)
    _git_logger().warn_ui("git stash in {} failed (rc={}): {}", local_dir, stash.exit_code,
                          core::py_strip(stash.stderr_text + stash.stdout_text));
  const std::optional<std::string> after = newest_entry();
  if (after == before) return std::nullopt;
  return after;
}

std::string GitServiceLocal::detach_at_base(const std::string& local_dir, const std::string& base_branch) {
  std::string branch = base_branch;
  if (branch.empty()) {
    // What a fresh clone checks out: the remote's default branch as the
    // clone recorded it.
    const GitOutcome head = commands_.run_unchecked(local_dir, {"symbolic-ref", "-q", "refs/remotes/origin/HEAD"});
    const std::string target = core::py_strip(head.stdout_text);
    constexpr std::string_view prefix = "refs/remotes/origin/";
    if (head.exit_code != 0 || !target.starts_with(prefix))
      throw core::RuntimeError(local_dir +
                               ": origin/HEAD names no branch, so the base to check out is unknown; name the "
                               "repository's main branch");
    branch = target.substr(prefix.size());
  }
  const Repository repo = Repository::open(local_dir);
  const std::string base = resolve_base_commit_latest(repo, local_dir, branch, std::string(DEFAULT_REMOTE_NAME));
  repo.checkout_detached(base);
  _git_logger().debug_ui("Checked out '{}' at {} in {}, HEAD detached.", branch, base, local_dir);
  return base;
}

}  // namespace rirorer::services::git
