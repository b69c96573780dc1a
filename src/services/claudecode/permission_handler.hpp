#pragma once
// The file-edit permission policy of one fix-bug request: the agent's edits
// stay inside what the workflow allows and out of the protected agent
// folders, and its shell commands neither change git state nor name a
// protected folder.
//
// create_custom_permission_handler answers the agent's permission requests,
// the first matching rule deciding:
//   "Edit" / "Write" / "MultiEdit" with a path ("file_path", else "path",
//   else "filename"):
//     one of the admitted files (its       allow, with an info line; the
//       folder resolved, the file itself     only way into a blocked folder
//       no symbolic link)
//     inside a blocked folder (resolved)   deny: the protected-path text
//     inside an allowed folder (resolved)  allow
//     not in a non-empty allowed-files set deny, naming the path and the
//       (exact text comparison)              allowed files (sorted)
//     one of the operator's git files      deny, naming it (checked before
//       (resolved)                           everything else: the admitted
//                                            files included)
//   "Bash":
//     a state-changing git command         deny: the git policy's reason
//     on this machine's shell, a git       deny: the policy's second reason
//       config that writes the operator's
//       configuration
//     a blocked folder's text anywhere     deny: the protected-path text of
//       in the command                      that folder
//   anything else                          allow, with the input unchanged
// A denial is shown to the agent and never interrupts its turn. Absent and
// empty collections both skip their check.
//
// The agent program lets a permission mode such as "acceptEdits" approve
// edits before it asks the callback, so create_file_edit_policy_hooks gives
// the same edit decision, and the blocked-folder test for "Bash", as
// pre-tool-use hooks, which the program always asks first; they answer only
// denials ({} lets the tool go on to the usual permission steps).
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/agent_sdk/options.hpp"

namespace rirorer::services::claudecode {

struct FileEditPolicy {
  std::optional<std::set<std::string>> allowed_files;
  std::optional<std::vector<std::string>> allowed_folders;
  std::optional<std::vector<std::string>> blocked_folders;
  // Files an edit tool may write even inside a blocked folder: the result
  // file one kind of run is asked to leave in a protected agent folder.
  std::vector<std::string> admitted_files;
  // The operator's own git set-up (git::operator_git_files), which steers
  // the workflow's git commands: no edit tool writes it.
  std::vector<std::string> operator_git_files;
  // The agent's shell runs on this machine as the worker's user (no
  // container): its `git config` may not write those files either.
  bool host_shell = false;
};

agent_sdk::CanUseTool create_custom_permission_handler(FileEditPolicy policy = {});

// Matchers for "Edit|Write|MultiEdit" and for "Bash", in that order.
std::vector<agent_sdk::HookMatcher> create_file_edit_policy_hooks(FileEditPolicy policy = {});

}  // namespace rirorer::services::claudecode
