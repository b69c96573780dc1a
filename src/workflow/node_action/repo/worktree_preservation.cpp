/*
 * Wraps a git operation between a stash and its re-application, and has the coding agent resolve
 * conflicts from either a stopped rebase or the stash pop. run_with_stash and
 * run_rebase_with_stash are the entry points that stash; the rebase one also loops over resolution
 * steps and aborts when they fail, before the stash is popped. No state is kept between calls
 * besides the agent: progress is read back from the repository each time, so the order of the git
 * steps matters.
 */
#include "workflow/node_action/repo/worktree_preservation.hpp"

#include <exception>
#include <map>
#include <utility>

#include "data/record_text.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/prompts/prompts_md/prompt_templates.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.repo.worktree_preservation"> worktree_preservation_logger{};

}  // namespace

data::Prompt build_fix_rebase_conflicts_prompt(const std::vector<std::string>& conflict_files,
                                               const std::string& conflict_source) {
  std::string files_list;
  for (const std::string& file : conflict_files) {
    // The separator goes in front of every entry but the first, so "a.cpp" and "b.cpp" give two
    // lines without a trailing newline.
    if (!files_list.empty()) files_list += "\n";
    files_list += "  - " + file;
  }
  return data::Prompt{
      .name = "FIX_REBASE_CONFLICTS",
      .content = prompts::format_template(prompts::require_template("fix_rebase_conflicts_prompt"),
                                          {{"conflict_source", conflict_source}, {"conflict_files_list", files_list}}),
      .effort = std::nullopt,
      .category = data::PromptCategory::PELVERIN_FIX_WORKFLOW,
  };
}

WorktreePreservation::WorktreePreservation(RirorerAgentPtr rirorer_agent) : rirorer_agent(std::move(rirorer_agent)) {}

void WorktreePreservation::run_with_stash(const std::string& repo_name, RepoManager& repo,
                                          const std::function<void()>& operation,
                                          const std::string& operation_source) const {
  auto& log = worktree_preservation_logger();
  // Stays false when stash_changes throws or reports nothing stashed; restore then does nothing,
  // which keeps it from popping an older entry that this call did not make.
  bool stashed = false;
  try {
    stashed = repo.stash_changes();
  } catch (const std::exception& error) {
    log.error_ui("Failed to stash changes for {}: {}. Continuing without stash.", repo_name, error.what());
  }
  if (stashed) log.debug_ui("Stashed uncommitted changes for {} before {}", repo_name, operation_source);
  const auto restore = [&] {
    if (!stashed) return;
    log.debug_ui("Restoring stashed changes for {} after {}.", repo_name, operation_source);
    restore_stash(repo, repo_name);
  };
  try {
    operation();
  } catch (...) {
    restore();  // a failure here replaces the operation's
    throw;
  }
  // Stands outside the try block: inside it, a failing restore would be caught by the handler
  // above and run a second time.
  restore();
}

bool WorktreePreservation::run_rebase_with_stash(const std::string& repo_name, RepoManager& repo,
                                                 const std::function<bool()>& rebase_operation,
                                                 const std::string& conflict_source) const {
  auto& log = worktree_preservation_logger();
  bool stashed = false;
  try {
    stashed = repo.stash_changes();
  } catch (const std::exception& error) {
    log.error_ui("Failed to stash changes for {}: {}. Skipping rebase.", repo_name, error.what());
    // Unlike run_with_stash, this does not go on without a stash: a failed rebase ends in
    // abort_rebase, whose checkout and clean-up would discard the uncommitted work. The caller
    // sees the same false as for an aborted rebase.
    return false;
  }
  if (stashed) log.debug_ui("Stashed uncommitted changes for {}", repo_name);
  const auto restore = [&] {
    if (!stashed) return;
    log.debug_ui("Restoring stashed changes for {}.", repo_name);
    restore_stash(repo, repo_name);
  };
  bool outcome = false;
  // The inner handler aborts the rebase and the outer one restores the stash, in that order. If
  // abort_rebase throws too, its error replaces the first one, and the outer handler still brings
  // the stash back.
  try {
    try {
      outcome = rebase_resolving_conflicts(repo_name, repo, rebase_operation, conflict_source);
    } catch (const std::exception&) {
      // The tree must be clean again before the stash can come back.
      abort_rebase(repo, repo_name);
      throw;
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return outcome;
}

// A false from rebase_operation means conflicts to resolve, while an exception from it skips the
// resolution and is left to the caller, which aborts. When this returns false the abort has
// already been done, so the caller only has to restore the stash.
bool WorktreePreservation::rebase_resolving_conflicts(const std::string& repo_name, RepoManager& repo,
                                                      const std::function<bool()>& rebase_operation,
                                                      const std::string& conflict_source) const {
  auto& log = worktree_preservation_logger();
  if (rebase_operation()) return true;
  log.warn_ui("{} failed for {}. Attempting to resolve conflicts with AI.", conflict_source, repo_name);
  const bool resolved = resolve_rebase_conflicts(repo_name, repo, conflict_source);
  log.debug_ui("Conflict resolution result for {}: {}", repo_name, resolved ? "success" : "failure");
  if (resolved) return true;
  log.error_ui("Failed to resolve rebase conflicts for {}. Aborting rebase.", repo_name);
  abort_rebase(repo, repo_name);
  return false;
}

// Each pass deals with one stop of the rebase: check, fix, continue. A rebase that stops at two
// commits uses steps 1 and 2 to fix and continue, and step 3 finds nothing in progress and returns
// true.
bool WorktreePreservation::resolve_rebase_conflicts(const std::string& repo_name, RepoManager& repo,
                                                    const std::string& conflict_source) const {
  auto& log = worktree_preservation_logger();
  for (int step = 1; step <= MAX_REBASE_RESOLUTION_ATTEMPTS; ++step) {
    if (!repo.is_rebase_in_progress()) {
      log.debug_ui("Rebase completed for {}.", repo_name);
      return true;
    }
    const std::vector<std::string> conflict_files = repo.get_rebase_conflict_files();
    // Without listed conflicts the stop needs no fix, only the continuation.
    if (!conflict_files.empty()) {
      log.debug_ui("Fixing mid-rebase conflicts in {} (step {}): {}", repo_name, step, data::repr(conflict_files));
      invoke_ai_to_fix(conflict_files, conflict_source);
    }
    // Only a failed continuation becomes false here; an exception from the agent has already left
    // the method. Both ways lead to an abort under run_rebase_with_stash.
    try {
      log.debug_ui("Continuing rebase for {} (step {}).", repo_name, step);
      repo.continue_rebase();
      log.debug_ui("Rebase step {} completed for {}.", step, repo_name);
    } catch (const std::exception& error) {
      log.error_ui("Failed to continue rebase for {} at step {}: {}", repo_name, step, error.what());
      return false;
    }
  }
  // The loop tests at the start of a step, so the result of the fifth continuation is still unread
  // here. Without this test a rebase that finished on the last step would be reported as failed
  // and then aborted.
  if (!repo.is_rebase_in_progress()) {
    log.debug_ui("Rebase completed for {}.", repo_name);
    return true;
  }
  log.error_ui("Rebase for {} did not complete after {} attempts.", repo_name, MAX_REBASE_RESOLUTION_ATTEMPTS);
  return false;
}

// A false from stash_pop means the pop met conflicts. The retries repeat only the resolution,
// never the pop, and each one reads the list of conflicted files afresh.
void WorktreePreservation::restore_stash(RepoManager& repo, const std::string& repo_name) const {
  auto& log = worktree_preservation_logger();
  if (repo.stash_pop()) return;
  log.warn_ui("Stash pop conflicts in {}. Fixing with AI.", repo_name);
  for (int attempt = 1; attempt <= MAX_STASH_RESTORE_RETRIES; ++attempt) {
    try {
      resolve_stash_pop_conflicts(repo_name, repo);
      log.debug_ui("Stash conflicts resolved for {} on attempt {}.", repo_name, attempt);
      return;
    } catch (const std::exception& error) {
      log.error_ui("Stash conflict resolution failed for {} (attempt {}/{}): {}", repo_name, attempt,
                   MAX_STASH_RESTORE_RETRIES, error.what());
      // With three attempts, failures one and two are logged and retried, and the third is logged
      // and rethrown, so the loop never ends by running out.
      if (attempt == MAX_STASH_RESTORE_RETRIES) throw;
    }
  }
}

// The order protects the stashed work: the entry is dropped only after the agent has run and the
// files are staged, so a failure in either step leaves it on the list for the next attempt.
void WorktreePreservation::resolve_stash_pop_conflicts(const std::string& repo_name, RepoManager& repo) const {
  auto& log = worktree_preservation_logger();
  log.debug_ui("Checking for stash-pop conflict files in {}...", repo_name);
  const std::vector<std::string> conflict_files = repo.get_conflict_files();
  if (conflict_files.empty()) {
    // A pop that failed for another reason: the entry stays on the list.
    log.debug_ui("No stash-pop conflict files for {}, skipping.", repo_name);
    return;
  }
  log.debug_ui("Fixing stash-pop conflicts in {}: {}", repo_name, data::repr(conflict_files));
  invoke_ai_to_fix(conflict_files, STASH_POP_CONFLICT_SOURCE);
  log.debug_ui("Staging all resolved files for {}...", repo_name);
  repo.stage_all_resolved();
  // git keeps an entry whose pop met conflicts; its content is now in the tree.
  if (repo.has_stashed_changes()) {
    log.debug_ui("Dropping consumed stash for {}...", repo_name);
    repo.stash_drop();
  }
}

// Tries the plain abort first and the reset to the main branch second; if both fail, the reset's
// error leaves the method and the clean-up below is not reached.
void WorktreePreservation::abort_rebase(RepoManager& repo, const std::string& repo_name) const {
  auto& log = worktree_preservation_logger();
  log.warn_ui("Aborting rebase for {}.", repo_name);
  try {
    repo.abort_rebase();
    log.debug_ui("Rebase aborted successfully for {}.", repo_name);
  } catch (const std::exception& error) {
    log.error_ui("git rebase --abort failed for {}: {}. Falling back to hard reset.", repo_name, error.what());
    log.warn_ui("Performing hard reset to main for {}.", repo_name);
    try {
      repo.reset_to_main_branch();
    } catch (const std::exception& reset_error) {
      log.error_ui("Hard reset also failed for {}: {}", repo_name, reset_error.what());
      throw;
    }
  }
  log.debug_ui(
      "Cleaning up working tree for {} after abort to remove leftover conflict markers and untracked files.",
      repo_name);
  // Both calls share one try block, so a failed checkout also skips the removal of untracked
  // files. The failure is only warned about, which lets the caller go on to restore the stash.
  try {
    repo.checkout_all_files();
    repo.clean_untracked();
  } catch (const std::exception& error) {
    log.warn_ui("Post-abort cleanup warning for {}: {}", repo_name, error.what());
  }
}

// Logs a failed run and rethrows it, because the callers react differently: a rebase is aborted, a
// stash resolution is tried again. The reported changed files are only logged; whether the
// conflicts are gone is not checked here.
void WorktreePreservation::invoke_ai_to_fix(const std::vector<std::string>& conflict_files,
                                            const std::string& conflict_source) const {
  auto& log = worktree_preservation_logger();
  const data::Prompt prompt = build_fix_rebase_conflicts_prompt(conflict_files, conflict_source);
  log.debug_ui("Invoking AI to fix {} conflict(s) from: {}", conflict_files.size(), conflict_source);
  try {
    const RirorerAgentResult result = rirorer_agent->execute(
        prompt, RirorerAgentRun{.modify_files_strategy = state::RirorerAgentModifyFileStrategy::MODIFY_ALL_FILES});
    log.debug_ui("AI conflict resolution completed for: {}. Changed files: {}", conflict_source,
                 data::repr(result.ai_result_changes.reviewed_files));
  } catch (const std::exception& error) {
    log.error_ui("AI failed to fix conflicts from {}: {}", conflict_source, error.what());
    throw;
  }
}

}  // namespace rirorer::workflow::node_action
