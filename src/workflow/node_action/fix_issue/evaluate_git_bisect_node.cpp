/*
 * Takes one verdict step of a running git bisect: it reruns the task's test cases at the commit
 * now checked out, tells git how they went, and reads from git's answer whether the search is
 * over. evaluate does the work, and invoke turns an exception from it into an ordinary update that
 * stops the loop. The bisect session itself lives in the runner repository between calls, while
 * perform_git_bisect in the returned update carries the decision to go on.
 */
#include "workflow/node_action/fix_issue/evaluate_git_bisect_node.hpp"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "data/record_text.hpp"
#include "data/rirorer_task.hpp"
#include "services/quorvelta/cli/quorvelta_cli_service.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.fix_issue.evaluate_git_bisect_node">
    evaluate_git_bisect_node_logger{};

// Git prints this phrase after the commit's hash, so it is looked for anywhere in the answer and
// not at its start.
constexpr const char* FIRST_BAD_COMMIT_MARK = "is the first bad commit";

}  // namespace

EvaluateGitBisectNode::EvaluateGitBisectNode(
    std::shared_ptr<services::quorvelta::QuorveltaCliService> quorvelta_cli_service,
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager)
    : quorvelta_cli_service(std::move(quorvelta_cli_service)),
      customer_projects_manager(std::move(customer_projects_manager)) {}

FixTaskState EvaluateGitBisectNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = evaluate_git_bisect_node_logger();
  log.debug("Node Action: ---EVALUATE GIT BISECT PROCESS---");
  try {
    return evaluate(state);
  } catch (const std::exception& error) {
    // The loop comes back here as long as the flag holds; a failure that
    // repeats at every pass would only end at the graph's recursion limit.
    log.error_ui("Git bisect evaluation failed, ending the bisect: {}", error.what());
    customer_projects_manager->runner_project()->repo()->reset_bisect_process();
    // first_bad_commit stays unset here, so the update of a failed step names no commit.
    FixTaskState update;
    update.perform_git_bisect = false;
    return update;
  }
}

FixTaskState EvaluateGitBisectNode::evaluate(const FixTaskState& state) const {
  auto& log = evaluate_git_bisect_node_logger();
  const std::vector<std::string> test_cases_uuid = state.test_cases_uuid.value_or(std::vector<std::string>{});
  // Both levels of the task field are tested before the double dereference; a task absent at
  // either level gives an empty list.
  const std::vector<data::StoredValue> stored_values =
      state.rirorer_task && *state.rirorer_task ? data::get_stored_values(**state.rirorer_task)
                                                : std::vector<data::StoredValue>{};
  RepoManager& repo = *customer_projects_manager->runner_project()->repo();
  // Read before the verdict is given, because evaluate_bisect can move the repository to another
  // commit and the rerun must be labelled with the one it tests.
  const std::string current_commit = repo.get_current_commit();
  const std::string entry_point = customer_projects_manager->get_entry_point().value_or("");
  log.debug_ui("Test cases target entry point: {}", entry_point);
  log.debug_ui("Triggering retest for commit {} with test cases UUIDs: {}, Stored values: {}", current_commit,
               data::repr(test_cases_uuid), stored_values.size());
  const bool failed = quorvelta_cli_service->retest_test_cases_by_uuid(entry_point, test_cases_uuid, "bisect",
                                                                       current_commit, stored_values);
  const std::string answer = repo.evaluate_bisect(failed ? "bad" : "good");

  FixTaskState update;
  if (answer.find(FIRST_BAD_COMMIT_MARK) != std::string::npos) {
    log.debug("Bisect process finished: {}", answer);
    repo.reset_bisect_process();
    update.perform_git_bisect = false;
    // Git's whole answer is kept, not the hash alone: "abc123 is the first bad commit" and
    // whatever follows it are stored as one text.
    update.first_bad_commit = answer;
  } else {
    log.debug("continue bisect process: {}", answer);
    update.perform_git_bisect = true;
  }
  return update;
}

}  // namespace rirorer::workflow::node_action
