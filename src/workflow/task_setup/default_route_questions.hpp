#pragma once
// The route questions of a run, answered through its collaborators: new
// commits on a repository's target and the runner's start errors through
// the task's customer projects manager, the drift records of the
// review-comment fixes through the run's PathManager. Both are required at
// construction (TaskCollaborators::require): a missing one is a wiring error
// of the assembly.
#include <memory>
#include <string>
#include <vector>

#include "workflow/builder/route_questions.hpp"
#include "workflow/node_action/task_collaborators.hpp"

namespace rirorer::workflow::task_setup {

class DefaultRouteQuestions final : public builder::RouteQuestions {
 public:
  explicit DefaultRouteQuestions(const node_action::TaskCollaborators& collaborators);

  bool has_new_commits_on_target(const std::string& repo_name) override;
  bool has_start_errors() override;
  std::vector<core::Json> read_fix_pr_comments_drift_records(int iteration) override;

 private:
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> projects_;
  std::shared_ptr<const PathManager> path_manager_;
};

}  // namespace rirorer::workflow::task_setup
