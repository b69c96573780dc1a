#pragma once
// Tells whether a failing CI test run of a repository is the local change's
// fault: sets the change aside (git stash, untracked files included), runs
// the same CI command again on the clean tree, brings the change back, and
// compares the two runs.
//
// | case                                                     | env_blocked | summary says             |
// |----------------------------------------------------------|-------------|--------------------------|
// | no repository manager; a start-up blocker in the failing | true        | an infrastructure        |
// |   log and no failing tests                               |             | blocker, no baseline run |
// | no repository manager; any other failing log             | false       | no baseline run; taken   |
// |                                                          |             | as a tests failure       |
// | the re-run exits non-zero (a time-out's 124 included)     | true        | fails on the clean tree  |
// |                                                          |             | too                      |
// | the re-run passes, the failing log shows failing tests   | false       | fails only with the      |
// |                                                          |             | change                   |
// | the re-run passes, no failing tests in the failing log   | true        | no test results on       |
// |                                                          |             | either tree              |
//
// With nothing to stash the current tree is run, and a second failure
// counts as the environment's. The re-run's budget is its own (3600 s by
// default), not the harness's CI setting.
//
// The change is never lost. The agent folders (`pelverin/`, `.pelverin/`)
// stay in the tree while the change is set aside, so pipelines of other
// repositories keep the dev-container files they read meanwhile. Once
// something was stashed, every way out of verify (a return, an error of the
// run, an exit request unwinding) first discards what the re-run wrote
// (tracked changes, new untracked files; ignored files and the agent folders
// stay) and then pops the stash onto the tree it was taken from. A pop that
// still fails leaves the entry in git's stash and raises StashRestoreError
// naming the repository and the entry, in place of an error of the run (whose
// text it then carries); only while an exit request unwinds is the same text
// logged at ERROR_UI instead. stash_changes' own error leaves verify with
// nothing run and nothing popped.
//
// One verifier serves every repository pipeline of a harness at once; each
// call touches only its repository's tree.
#include <functional>
#include <memory>
#include <string>

#include "services/devcontainer/helpers/exec_result.hpp"
#include "support/core/errors.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::node_action {

// The local change could not be put back after the clean-tree run; it stays
// in the repository's stash. Nothing on the way up turns it into a result.
class StashRestoreError : public core::RuntimeError {
 public:
  using RuntimeError::RuntimeError;
  const char* kind() const noexcept override { return "StashRestoreError"; }
};

struct BaselineVerificationResult {
  bool env_blocked = false;  // the failure is not the change's
  std::string summary;
  bool operator==(const BaselineVerificationResult&) const = default;
};

// Runs a command in a repository's container with a budget in seconds.
using RunInRepoFn =
    std::function<services::devcontainer::ExecResult(const std::string& repo_name, const std::string& command,
                                                     int timeout_seconds)>;
// The repository's manager, or null when there is none.
using RepoManagerLookup = std::function<std::shared_ptr<RepoManager>(const std::string& repo_name)>;

inline constexpr int CI_BASELINE_TIMEOUT_SECONDS = 3600;

class CiBaselineVerifier {
 public:
  CiBaselineVerifier(RepoManagerLookup get_repo_manager, RunInRepoFn run_in_repo,
                     int ci_timeout_seconds = CI_BASELINE_TIMEOUT_SECONDS);

  // `failing_log`: the failing run's log text, as its step result carries it.
  BaselineVerificationResult verify(const std::string& repo_name, const std::string& ci_command,
                                    const std::string& failing_log) const;

 private:
  RepoManagerLookup get_repo_manager_;
  RunInRepoFn run_in_repo_;
  int ci_timeout_seconds_;
};

}  // namespace rirorer::workflow::node_action
