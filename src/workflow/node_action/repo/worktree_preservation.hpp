#pragma once
// Keeps a repository's uncommitted work safe while a node moves its work tree
// (checkout, rebase, reset): the work is stashed (untracked files included)
// before the git step and applied again afterwards, whatever the step's
// outcome. Conflicts of a stopped rebase or of the stash's re-application go
// to the coding agent, which edits the files in place; the git step is then
// finished. A rebase that cannot be finished is aborted (a hard reset onto
// the main branch when the abort itself fails) and the work tree cleaned
// before the stash comes back.
//
//   operation                  | returns                                  | passes on
//   ---------------------------|------------------------------------------|-------------------------------------------
//   run_with_stash             | nothing; a failed stash runs unstashed   | the operation's or the re-application's failure
//   run_rebase_with_stash      | true: rebased; false: stash failed, or   | a failure of rebase/resolution/abort
//                              |   conflicts left and the rebase aborted  |   (after the abort), of the re-application
//   resolve_rebase_conflicts   | true when no rebase is in progress       | the agent's, the rebase queries' failures
//   restore_stash              | nothing (conflicts fixed, or none listed)| the pop's failure; the last attempt's failure
//   resolve_stash_pop_conflicts| nothing                                  | every failure
//   abort_rebase               | nothing; clean-up failures only warned   | the hard reset's failure
//   invoke_ai_to_fix           | nothing                                  | every failure (logged, except the prompt's)
//
// The newest stash entry is taken to be the one made here. Only ordinary
// failures are caught; the stash is re-applied on every way out.
#include <functional>
#include <string>
#include <vector>

#include "data/prompt.hpp"
#include "workflow/rirorer_agent.hpp"

namespace rirorer::workflow {
class RepoManager;
}  // namespace rirorer::workflow

namespace rirorer::workflow::node_action {

// Steps (test, fix, continue) spent on one rebase.
inline constexpr int MAX_REBASE_RESOLUTION_ATTEMPTS = 5;
// Attempts at resolving the conflicts of one stash pop.
inline constexpr int MAX_STASH_RESTORE_RETRIES = 3;
// The source named to the agent for the conflicts of a stash pop.
inline constexpr const char* STASH_POP_CONFLICT_SOURCE = "stash pop after branch update";

// The prompt "FIX_REBASE_CONFLICTS" from the template
// fix_rebase_conflicts_prompt, one "  - <path>" line per file. Fails when
// the template cannot be read or filled.
data::Prompt build_fix_rebase_conflicts_prompt(const std::vector<std::string>& conflict_files,
                                               const std::string& conflict_source);

class WorktreePreservation {
 public:
  explicit WorktreePreservation(RirorerAgentPtr rirorer_agent);

  const RirorerAgentPtr rirorer_agent;

  void run_with_stash(const std::string& repo_name, RepoManager& repo, const std::function<void()>& operation,
                      const std::string& operation_source) const;
  bool run_rebase_with_stash(const std::string& repo_name, RepoManager& repo,
                             const std::function<bool()>& rebase_operation, const std::string& conflict_source) const;
  bool resolve_rebase_conflicts(const std::string& repo_name, RepoManager& repo,
                                const std::string& conflict_source) const;
  void restore_stash(RepoManager& repo, const std::string& repo_name) const;
  void resolve_stash_pop_conflicts(const std::string& repo_name, RepoManager& repo) const;
  void abort_rebase(RepoManager& repo, const std::string& repo_name) const;
  void invoke_ai_to_fix(const std::vector<std::string>& conflict_files, const std::string& conflict_source) const;

 private:
  // The rebase inside the stash: rebase, resolve the conflicts, abort when they stay.
  bool rebase_resolving_conflicts(const std::string& repo_name, RepoManager& repo,
                                  const std::function<bool()>& rebase_operation,
                                  const std::string& conflict_source) const;
};

}  // namespace rirorer::workflow::node_action
