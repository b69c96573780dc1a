#pragma once
// Decides whether a first run searches the runner repository's history with
// git bisect for the commit that broke the failing test case, and opens that
// search: the good end is the newest commit older than the platform's last
// successful run of the test case at its failing step, the bad end HEAD.
// Switched off by SKIP_GIT_BISECT; the switch is a constructor argument so
// the road behind it can run.
//
//   road                                             | result
//   -------------------------------------------------|------------------------------------------------
//   switched off                                     | perform_git_bisect false; nothing read or called
//   no test errors (absent or empty)                 | core::InvalidValueError, logged at ERROR_UI
//   no failing step with a description and a number, | perform_git_bisect false
//     or no successful run on the platform           |
//   no good commit, no HEAD, or both the same        | perform_git_bisect false; repository untouched
//   bisect started (HEAD bad, older commit good)     | perform_git_bisect true, main_test_cases_to_be_fixed
//                                                    |   [the first affected test case]
#include <memory>

#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"

namespace rirorer::services::quorvelta {
class QuorveltaApiService;
}  // namespace rirorer::services::quorvelta
namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

inline constexpr bool SKIP_GIT_BISECT = true;

class StartGitBisectNode final : public BaseNodeAction<FixTaskState> {
 public:
  StartGitBisectNode(std::shared_ptr<services::quorvelta::QuorveltaApiService> quorvelta_api_service,
                     std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
                     bool skip_git_bisect = SKIP_GIT_BISECT);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const std::shared_ptr<services::quorvelta::QuorveltaApiService> quorvelta_api_service;
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;
  const bool skip_git_bisect;
};

}  // namespace rirorer::workflow::node_action
