/*
 * Creates the application and test nodes from one stored set of collaborators. A method whose node
 * needs collaborators first calls require with the node's name and its needs, then passes the
 * pointers to the constructor. A wiring error thus shows up while the graph is being built, not in
 * the middle of a run.
 */
#include "workflow/node_action/core/default_core_node_factory.hpp"

#include <memory>
#include <utility>

#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/exit_request_sleeper.hpp"
#include "workflow/node_action/core/access_new_feature_node.hpp"
#include "workflow/node_action/core/cleanup_start_app_node.hpp"
#include "workflow/node_action/core/collect_execution_result_node.hpp"
#include "workflow/node_action/core/enable_https_node.hpp"
#include "workflow/node_action/core/retries_counter_manager_node.hpp"
#include "workflow/node_action/core/rollback_changes_node.hpp"
#include "workflow/node_action/core/run_testcases_by_uuid_node.hpp"
#include "workflow/node_action/core/start_app_node.hpp"
#include "workflow/node_action/core/stop_app_node.hpp"
#include "workflow/process_registry.hpp"

namespace rirorer::workflow::node_action {

DefaultCoreNodeFactory::DefaultCoreNodeFactory(TaskCollaborators collaborators)
    : collaborators_(std::move(collaborators)) {}

// The list given to require has to match what the constructor receives; a node that gains a
// collaborator needs it added in both places.
FixTaskNodeObject DefaultCoreNodeFactory::start_app(bool app_already_started) {
  collaborators_.require("StartAppNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER});
  const auto& projects = collaborators_.customer_projects_manager;
  return std::make_shared<StartAppNode>(projects, app_already_started);
}

FixTaskNodeObject DefaultCoreNodeFactory::stop_app(bool app_already_started) {
  collaborators_.require("StopAppNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER});
  const auto& projects = collaborators_.customer_projects_manager;
  // The arguments come in the opposite order to StartAppNode: the flag first, then the projects
  // manager.
  return std::make_shared<StopAppNode>(app_already_started, projects);
}

FixTaskNodeObject DefaultCoreNodeFactory::cleanup_start_app() {
  collaborators_.require("CleanupStartAppNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER});
  const auto& projects = collaborators_.customer_projects_manager;
  return std::make_shared<CleanupStartAppNode>(projects);
}

// Both needs are checked in one call, before either pointer is read.
FixTaskNodeObject DefaultCoreNodeFactory::enable_https() {
  collaborators_.require("EnableHttpsNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER, Collaborator::QUORVELTA_API_SERVICE});
  const auto& projects = collaborators_.customer_projects_manager;
  return std::make_shared<EnableHttpsNode>(collaborators_.quorvelta_api_service, projects);
}

// This node works on the state alone, so there is nothing to require.
FixTaskNodeObject DefaultCoreNodeFactory::access_new_feature() { return std::make_shared<AccessNewFeatureNode>(); }

FixTaskNodeObject DefaultCoreNodeFactory::run_test_cases_by_uuid(bool ignore_check_test_cases_run_errors) {
  collaborators_.require("RunTestCasesByUuidNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER, Collaborator::QUORVELTA_API_SERVICE, Collaborator::QUORVELTA_CLI_SERVICE});
  const auto& projects = collaborators_.customer_projects_manager;
  // Every call makes a new sleeper, so two test-run nodes do not share one. The sleeper and the
  // node each get the result of process_registry().
  return std::make_shared<RunTestCasesByUuidNode>(
      collaborators_.quorvelta_api_service, collaborators_.quorvelta_cli_service, ignore_check_test_cases_run_errors,
      projects, std::make_shared<ExitRequestSleeper>(process_registry()), process_registry());
}

// The keys are moved on as they come, absent ones included, and no collaborator is involved. The
// node is a template, instantiated here for the fix-task state.
FixTaskNodeObject DefaultCoreNodeFactory::retry_counter_manager(std::optional<std::string> retry_key,
                                                                std::optional<std::string> reset_counter_key) {
  return std::make_shared<RetryCounterManagerNode<FixTaskState>>(std::move(retry_key), std::move(reset_counter_key));
}

FixTaskNodeObject DefaultCoreNodeFactory::rollback_changes() {
  collaborators_.require("RollbackChangesNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER});
  return std::make_shared<RollbackChangesNode>(collaborators_.customer_projects_manager);
}

// Needs no collaborators either: the result is worked out from the state the node is given.
FixTaskNodeObject DefaultCoreNodeFactory::collect_execution_result() {
  return std::make_shared<CollectExecutionResultNode>();
}

}  // namespace rirorer::workflow::node_action
