#pragma once
// The application and test nodes over the run's collaborators; a missing one
// is a wiring error (TaskCollaborators::require). The nodes that reach the
// application need the projects manager, the HTTPS exposure also the
// platform's API service, the test run both platform services. The test
// run's status polls pause on an
// ExitRequestSleeper, so a signal ends them at once.
#include "workflow/node_action/core/core_node_factory.hpp"
#include "workflow/node_action/task_collaborators.hpp"

namespace rirorer::workflow::node_action {

class DefaultCoreNodeFactory final : public CoreNodeFactory {
 public:
  explicit DefaultCoreNodeFactory(TaskCollaborators collaborators);

  FixTaskNodeObject start_app(bool app_already_started) override;
  FixTaskNodeObject stop_app(bool app_already_started) override;
  FixTaskNodeObject cleanup_start_app() override;
  FixTaskNodeObject enable_https() override;
  FixTaskNodeObject access_new_feature() override;
  FixTaskNodeObject run_test_cases_by_uuid(bool ignore_check_test_cases_run_errors) override;
  FixTaskNodeObject retry_counter_manager(std::optional<std::string> retry_key,
                                          std::optional<std::string> reset_counter_key) override;
  FixTaskNodeObject rollback_changes() override;
  FixTaskNodeObject collect_execution_result() override;

 private:
  TaskCollaborators collaborators_;
};

}  // namespace rirorer::workflow::node_action
