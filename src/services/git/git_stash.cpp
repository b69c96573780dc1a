// Setting uncommitted work aside around steps that need a clean work tree,
// and bringing it back; recording an operator's uncommitted work where it
// can be brought back. git's stash list of the clone is the only state.
// Stash and pop read git's exit status themselves: "nothing to stash" and a
// pop that met conflicts are answers here, not failures.
#include <fmt/format.h>

#include "services/git/detail/local_steps.hpp"
#include "services/git/git_command_error.hpp"
#include "services/git/git_service_local.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::services::git {

namespace {

// `git stash --include-untracked`, or its push form limited to a pathspec.
std::vector<std::string> local_stash_args(const std::vector<std::string>* pathspec) {
  if (!pathspec) return {"stash", "--include-untracked"};
  std::vector<std::string> args{"stash", "push", "--include-untracked", "--"};
  args.insert(args.end(), pathspec->begin(), pathspec->end());
  return args;
}

}  // namespace

bool GitServiceLocal::stash_changes(const std::string& local_dir) { return stash_paths(local_dir, nullptr); }

bool GitServiceLocal::stash_changes(const std::string& local_dir, const std::vector<std::string>& pathspec) {
  return stash_paths(local_dir, &pathspec);
}

bool GitServiceLocal::stash_paths(const std::string& local_dir, const std::vector<std::string>* pathspec) {
  auto& log = _git_logger();
  log.debug_ui("Stashing uncommitted changes (including untracked files)...");
  const GitOutcome stash = commands_.run_unchecked(local_dir, local_stash_args(pathspec));
  // git says so on its standard output, whatever its exit status.
  if (stash.stdout_text.find("No local changes to save") != std::string::npos) {
    log.debug_ui("No changes to stash.");
    return false;
  }
  if (stash.exit_code != 0)
    throw core::RuntimeError(fmt::format("Git stash failed (rc={}): stdout={}, stderr={}", stash.exit_code,
                                         core::py_strip(stash.stdout_text), core::py_strip(stash.stderr_text)));
  log.debug_ui("Changes stashed: {}", core::py_strip(stash.stdout_text));
  return true;
}

bool GitServiceLocal::stash_pop(const std::string& local_dir) {
  auto& log = _git_logger();
  try {
    log.debug_ui("Popping stashed changes...");
    const GitOutcome pop = commands_.run_unchecked(local_dir, {"stash", "pop"});
    if (pop.exit_code != 0) {
      // The entry stays in the list; the caller settles the conflicts.
      if (core::py_lower(pop.stdout_text + pop.stderr_text).find("conflict") != std::string::npos)
        log.warn_ui("Stash pop encountered conflicts: {}", pop.stderr_text);
      else
        log.error_ui("Stash pop failed: {}", pop.stderr_text);
      return false;
    }
    log.debug_ui("Stash popped cleanly.");
    return true;
  } catch (const std::exception& error) {
    log.error_ui("Error popping stash: {}", error.what());
    return false;
  }
}

bool GitServiceLocal::has_stashed_changes(const std::string& local_dir) {
  try {
    return !run_git(local_dir, {"stash", "list"}).empty();
  } catch (const GitCommandError&) {
    return false;
  }
}

void GitServiceLocal::stash_drop(const std::string& local_dir) {
  auto& log = _git_logger();
  try {
    log.debug_ui("Dropping stash entry...");
    run_git(local_dir, {"stash", "drop"});
    log.debug_ui("Stash dropped.");
  } catch (const GitCommandError& error) {
    log.warn_ui("Error dropping stash: {}", error.what());
  }
}

std::optional<std::string> GitServiceLocal::record_uncommitted_work(const std::string& local_dir,
                                                                    const std::string& message) {
  // `stash create` writes the entry's commits and nothing else: the work
  // tree, the index's entries and the branches stay as they are.
  const GitOutcome created = commands_.run_unchecked(local_dir, as_the_service({"stash", "create", message}));
  if (created.exit_code != 0)
    throw core::RuntimeError(fmt::format("Cannot record the uncommitted work of {}: git stash create failed (rc={}): {}",
                                         local_dir, created.exit_code, core::py_strip(created.stderr_text)));
  const std::string entry = core::py_strip(created.stdout_text);
  if (entry.empty()) return std::nullopt;
  const GitOutcome stored =
      commands_.run_unchecked(local_dir, as_the_service({"stash", "store", "-m", message, entry}));
  if (stored.exit_code != 0)
    throw core::RuntimeError(fmt::format("Cannot record the uncommitted work of {}: git stash store failed (rc={}): {}",
                                         local_dir, stored.exit_code, core::py_strip(stored.stderr_text)));
  _git_logger().debug_ui("Recorded the uncommitted work of {} in stash entry {}", local_dir, entry);
  return entry;
}

}  // namespace rirorer::services::git
