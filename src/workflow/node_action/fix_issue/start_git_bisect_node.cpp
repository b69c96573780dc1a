/*
 * Chooses the two ends of a git bisect and starts it, or answers that there is none to run. invoke
 * narrows step by step: the first affected test case gives a failing step, last_successful_run
 * turns that step into a platform run, and the run's creation date gives the good commit, with the
 * current commit as the bad one. A missing link ends the chain early through no_bisect, before the
 * repository's bisect is started. Only the last return carries a test case to be fixed.
 */
#include "workflow/node_action/fix_issue/start_git_bisect_node.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/affected_testcase.hpp"
#include "data/record_text.hpp"
#include "data/test_case_run.hpp"
#include "data/test_error.hpp"
#include "services/quorvelta/api/quorvelta_api_service.hpp"
#include "support/core/errors.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.fix_issue.start_git_bisect_node">
    start_git_bisect_node_logger{};

// Sets the flag explicitly to false and leaves every other key of the update unset,
// main_test_cases_to_be_fixed included.
FixTaskState no_bisect() {
  FixTaskState update;
  update.perform_git_bisect = false;
  return update;
}

// The platform's last run in which the failing step passed; none without a
// failing step that has a description and a number.
std::optional<data::TestCaseRun> last_successful_run(services::quorvelta::QuorveltaApiService& api,
                                                     const data::AffectedTestCase* test_case) {
  const data::Step* step = data::find_failing_step(test_case);
  // An absent number and the number 0 count alike, as do an absent and an empty description: a
  // step with a description but no stepNumber gives 0 here and the platform is not asked. The
  // check also makes the dereference of stepDescription below valid.
  if (!step || step->stepDescription.value_or("").empty() || step->stepNumber.value_or(0) == 0) return std::nullopt;
  start_git_bisect_node_logger().debug_ui("Finding last successful test case run for failing step");
  return api.find_successful_run_by_uuid_and_step(test_case->uuid.value_or(""), *step->stepDescription,
                                                  step->stepNumber);
}

}  // namespace

StartGitBisectNode::StartGitBisectNode(
    std::shared_ptr<services::quorvelta::QuorveltaApiService> quorvelta_api_service,
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
    bool skip_git_bisect)
    : quorvelta_api_service(std::move(quorvelta_api_service)),
      customer_projects_manager(std::move(customer_projects_manager)),
      skip_git_bisect(skip_git_bisect) {}

FixTaskState StartGitBisectNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = start_git_bisect_node_logger();
  log.debug("Node Action: ---CHECK FOR GIT BISECT PROCESS---");
  // Tested before the state is looked at, so a switched-off node accepts a state without errors
  // that would otherwise throw below. With the constructor's default this is the branch taken.
  if (skip_git_bisect) {
    log.debug_ui("Skipping git bisect process as per configuration.");
    return no_bisect();
  }
  if (!state.test_cases_run_errors || state.test_cases_run_errors->empty()) {
    log.error_ui("No test cases run errors provided in the state.");
    throw core::InvalidValueError("No test cases run errors provided in the state.");
  }
  const data::AffectedTestCase* test_case = data::find_first_affected_test_case(*state.test_cases_run_errors);
  log.debug_ui("Main test case to be fixed found: {}", test_case ? data::repr(*test_case) : "None");

  const std::optional<data::TestCaseRun> run = last_successful_run(*quorvelta_api_service, test_case);
  if (!run) {
    log.debug_ui("No good run found, skipping bisect process");
    return no_bisect();
  }
  log.debug_ui("Last successful test case run found: {}", data::repr(*run));

  // Only the runner's repository is searched, however many the task has.
  RepoManager& repo = *customer_projects_manager->runner_project()->repo();
  const std::optional<std::string> good_commit = repo.get_commit_before_date(run->createdAt.value_or(""));
  log.debug_ui("Last good commit found: {}", good_commit.value_or("None"));
  const std::string bad_commit = repo.get_current_commit();
  log.debug_ui("Current commit found: {}", bad_commit);
  // The null test has to come first, since the later ones dereference good_commit. Equal commits
  // leave no range to search: if nothing was committed after the successful run, both ends are
  // HEAD.
  if (!good_commit || good_commit->empty() || bad_commit.empty() || *good_commit == bad_commit) {
    log.debug("no good/bad commit pair found");
    log.debug_ui("No good/bad commit pair found, skipping bisect process");
    return no_bisect();
  }
  log.debug("good commit: {}, bad commit: {}", *good_commit, bad_commit);
  // The bad commit goes first, then the good one; both are plain strings, so swapping them would
  // still compile.
  repo.start_bisect_process(bad_commit, *good_commit);

  FixTaskState update;
  update.perform_git_bisect = true;
  // The update holds its own copy of the test case, in a list of one.
  update.main_test_cases_to_be_fixed = std::vector<data::AffectedTestCase>{*test_case};
  return update;
}

}  // namespace rirorer::workflow::node_action
