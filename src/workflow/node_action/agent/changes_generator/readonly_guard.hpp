#pragma once
// Keeps the coding agent out of the repositories a task left read-only (the
// projects whose is_selected is false), after every agent run that may
// change files. The count of runs that needed a revert is held by the
// caller, which hands it in and stores what comes back.
//
//   the agent wrote <workdir>/.pelverin/readonly_violation.txt
//       -> SystemFailureException(READONLY_VIOLATION_TITLE, the file's text stripped);
//          nothing reverted or counted
//   no read-only repository changed
//       -> the count unchanged
//   some changed (staged, unstaged or untracked): each is reverted (a failed revert is
//   logged at ERROR_UI, the repository still counts), then
//       count + 1 < MAX_READONLY_MODIFICATIONS  -> WARN_UI naming the count, the limit and the
//                                                  repositories reverted; count + 1
//       otherwise                               -> SystemFailureException naming this run's repositories
//
// How a changed repository is reverted depends on whose folder it is:
//
//   folder                 judged against                 reverted
//   the worker's own clone what its branch holds          reset to its base branch, then cleaned
//                                                          (every change there is the agent's)
//   the operator's         the look taken before the      only what changed since the look: HEAD
//                          agent's step                   and a branch it moved put back, changed
//                                                          files and index entries put back, files
//                                                          the step added removed; the operator's
//                                                          own work counts for nothing
//   the operator's, no     nothing                        left as it is, with an error line
//     look taken
//
// The violation file belongs to the agent: it is never written or removed
// here, so once written it stops every later guarded run. Errors of the
// modified-files query and of reading the file pass.
#include <map>
#include <string>
#include <string_view>

#include "services/git/git_service.hpp"

namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

// Relative to the task's work directory.
inline constexpr std::string_view READONLY_VIOLATION_FILE = ".pelverin/readonly_violation.txt";
inline constexpr int MAX_READONLY_MODIFICATIONS = 3;
inline constexpr const char* READONLY_VIOLATION_TITLE = "Read-Only Repository Violation";

// The looks at the operator's folders that the task leaves read-only, by
// repository name.
using ReadOnlyLooks = std::map<std::string, services::git::FolderLook>;

// A look at each folder of the operator's that the task leaves read-only,
// taken before an agent step. A folder git cannot look at is left out,
// with a warning: what the step changes there is then left as it is.
ReadOnlyLooks look_at_read_only_folders(
    const customer_project_manager::CustomerProjectsManager& customer_projects_manager);

int check_readonly_violations(const customer_project_manager::CustomerProjectsManager& customer_projects_manager,
                              int modification_count = 0, const ReadOnlyLooks& looks = {});

}  // namespace rirorer::workflow::node_action
