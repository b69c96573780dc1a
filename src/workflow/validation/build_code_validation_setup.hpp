#pragma once
// The code-validation road of one task, chosen once per assembly of its
// workflow and packed into one record the rest of the wiring reads:
//
//   CodeValidationSetup setup = build_code_validation_setup(strategy, workspace, make_manager, server_maker);
//
// | field                   | DEV_CONTAINER                             | STATIC_ANALYSIS, or none     |
// |-------------------------|-------------------------------------------|------------------------------|
// | tools                   | DevContainerTools: the "dev_container"    | StaticAnalysisTools          |
// |                         | server over the manager                   |                              |
// | workflow_steps          | DevContainerWorkflowSteps over the        | StaticAnalysisWorkflowSteps  |
// |                         | manager and the work directory            | (adds no step)               |
// | before_start_runner     | waits for the image build, then tears the | does nothing                 |
// |                         | task's dev containers down                |                              |
// | test_authoring_guidance | DEVCONTAINER_TEST_AUTHORING               | MANUAL_TEST_AUTHORING        |
// | devcontainer_manager    | one new manager, shared by all the above  | null                         |
//
// The manager is made over BuildPaths::from_pelverin_dir(<work directory>,
// <runner repository>/pelverin) and every repository of the task's workspace; making it
// starts no build and no container (the activation node starts the build).
// The steps hold no projects manager: the assembly passes the task's to
// each prebuild_validation_node call, and hands the steps on to the
// fix-task graph builder, whose setup subgraph takes its post-branch step
// from them. Every call makes a new record, tools, steps, hook and manager;
// the two guidance values are the constants every setup shares.
//
// The hook, every time the projects manager calls it before it starts the
// runner application, says at debug_ui that it waits and then tears down,
// calls wait_for_build() (failed: warn_ui naming the error, and it goes on)
// and then cleanup() (failed: error_ui naming the error). It logs at the
// module's logger and never raises; only std::exception is caught.
//
// Containers started for a task are torn down when its run ends, also when
// it ends before the application starts: once the last holder (the graph's
// nodes, the workflow steps, the agent's tools, the projects' hook and
// commit phases) lets go of the manager, cleanup() runs when a container is
// still up or a background run registered, before the manager itself goes;
// its failure is logged.
//
// DEV_CONTAINER without either maker: core::InvalidValueError. An error of
// the manager's maker passes unchanged.
#include <optional>

#include "workflow/code_validation_strategy.hpp"
#include "workflow/fix_task_workflow_request.hpp"
#include "workflow/validation/code_validation_setup.hpp"

namespace rirorer::workflow::customer_project_manager {
class TaskWorkspaceSpec;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::task_setup {

CodeValidationSetup build_code_validation_setup(std::optional<CodeValidationStrategy> strategy,
                                                const customer_project_manager::TaskWorkspaceSpec& task_workspace_spec,
                                                const DevContainerManagerMaker& make_devcontainer_manager,
                                                const DevContainerServerMakerPtr& dev_container_server_maker);

// The static-analysis road's record, which needs no workspace.
CodeValidationSetup static_analysis_setup();

}  // namespace rirorer::workflow::task_setup
