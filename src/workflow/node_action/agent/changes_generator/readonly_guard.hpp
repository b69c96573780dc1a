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
//   some changed (staged, unstaged or untracked): each is reset to its base branch and
//   cleaned (a failed revert is logged at ERROR_UI, the repository still counts), then
//       count + 1 < MAX_READONLY_MODIFICATIONS  -> WARN_UI naming the count, the limit and the
//                                                  repositories reverted; count + 1
//       otherwise                               -> SystemFailureException naming this run's repositories
//
// The violation file belongs to the agent: it is never written or removed
// here, so once written it stops every later guarded run. Errors of the
// modified-files query and of reading the file pass.
#include <string_view>

namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

// Relative to the task's work directory.
inline constexpr std::string_view READONLY_VIOLATION_FILE = ".pelverin/readonly_violation.txt";
inline constexpr int MAX_READONLY_MODIFICATIONS = 3;
inline constexpr const char* READONLY_VIOLATION_TITLE = "Read-Only Repository Violation";

int check_readonly_violations(const customer_project_manager::CustomerProjectsManager& customer_projects_manager,
                              int modification_count = 0);

}  // namespace rirorer::workflow::node_action
