/*
 * Turns a validation strategy into one record of tools, workflow steps, before-start hook,
 * guidance and manager. For DEV_CONTAINER the parts work on one shared dev-container manager,
 * whose containers are torn down by the hook before the application starts, or else when the last
 * holder lets go of it. Any other strategy gets a set-up without a manager, whose hook does
 * nothing.
 */
#include "workflow/validation/build_code_validation_setup.hpp"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "workflow/validation/code_validation_tools.hpp"
#include "services/devcontainer/build_paths.hpp"
#include "services/devcontainer/devcontainer_manager.hpp"
#include "services/devcontainer/repo_location.hpp"
#include "support/core/errors.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/customer_project_manager/task_workspace_spec.hpp"
#include "workflow/validation/dev_container_workflow_steps.hpp"
#include "workflow/validation/static_analysis_workflow_steps.hpp"
#include "workflow/prompts/test_authoring_guidance.hpp"

namespace rirorer::workflow::task_setup {
namespace {

using services::devcontainer::DevContainerManager;
using ManagerPtr = std::shared_ptr<DevContainerManager>;

constexpr logging::FileLogger<"rirorer.workflow.task_setup.code_validation_setup"> code_validation_setup_logger{};

// The guidance constants live for the whole program; the record points at them.
std::shared_ptr<const prompts::TestAuthoringGuidance> shared_constant(const prompts::TestAuthoringGuidance& guidance) {
  // The aliasing constructor with an empty owner gives a non-null pointer that has no control
  // block, so releasing the record never tries to delete the constant.
  return {std::shared_ptr<const void>(), &guidance};
}

// The hook the projects manager calls before every start of the runner
// application: a failed wait or teardown never stops that start.
void before_start_runner(DevContainerManager& manager) {
  auto& log = code_validation_setup_logger();
  log.debug_ui("_before_start_runner: waiting for devcontainer build, then tearing down");
  // Wait and teardown have separate try blocks so that a failed image build still reaches the
  // cleanup. The wait comes first, so that the teardown does not run alongside a build still in
  // progress.
  try {
    manager.wait_for_build();
  } catch (const std::exception& error) {
    log.warn_ui("_before_start_runner: image build wait failed, continuing: {}", error.what());
  }
  try {
    manager.cleanup();
  } catch (const std::exception& error) {
    log.error_ui("_before_start_runner: devcontainer cleanup failed: {}", error.what());
  }
}

// Runs while the manager goes: a run that ended before the application
// started (a failure, a refusal, a stop, the agent-only road) left its
// containers and background runs to nobody else.
void tear_down_left_behind(DevContainerManager& manager) noexcept {
  // This runs inside a shared_ptr deleter and is noexcept, so an exception leaving it would end
  // the program; hence the catch-all below, after the handler that can log a message.
  try {
    if (!manager.needs_cleanup()) return;
    code_validation_setup_logger().debug_ui("Tearing down the dev containers still up at the end of the task's run");
    manager.cleanup();
  } catch (const std::exception& error) {
    code_validation_setup_logger().error_ui("Dev-container teardown at the end of the run failed: {}", error.what());
  } catch (...) {
    code_validation_setup_logger().error_ui("Dev-container teardown at the end of the run failed");
  }
}

// The manager as the road's holders share it: when the last of them lets go,
// what is still up is torn down, then the manager is released.
ManagerPtr torn_down_when_released(ManagerPtr manager) {
  // Read the raw pointer before the capture below moves `manager`, which leaves it null.
  DevContainerManager* const shared = manager.get();
  // The new pointer has its own reference count, and its deleter keeps the original one alive in
  // `owned`. Resetting `owned` explicitly matters because a deleter lives on in the control block
  // while weak pointers remain; without it they would keep the manager alive too. The lambda is
  // mutable to allow that reset.
  return ManagerPtr(shared, [owned = std::move(manager)](DevContainerManager*) mutable {
    tear_down_left_behind(*owned);
    owned.reset();
  });
}

// Keeps the workspace's repository order; a repository without a formatted name gets an empty
// short name.
std::vector<services::devcontainer::RepoLocation> repo_locations_of(
    const customer_project_manager::TaskWorkspaceSpec& task_workspace_spec) {
  std::vector<services::devcontainer::RepoLocation> locations;
  for (const auto& repository : task_workspace_spec.repositories())
    locations.push_back({.full_name = repository->repo_name(),
                         .short_name = repository->formatted_repo_name().value_or(""),
                         .local_dir = repository->local_dir()});
  return locations;
}

// Both makers are checked before anything is made, so a refused request leaves no manager behind.
CodeValidationSetup dev_container_setup(const customer_project_manager::TaskWorkspaceSpec& task_workspace_spec,
                                        const DevContainerManagerMaker& make_devcontainer_manager,
                                        const DevContainerServerMakerPtr& dev_container_server_maker) {
  if (!make_devcontainer_manager)
    throw core::InvalidValueError("The dev-container road needs a maker of the task's dev-container manager");
  // A null maker and a maker with an empty `make` are both refused here, since `make` is called
  // only later, through the lambda handed to the tools.
  if (!dev_container_server_maker || !dev_container_server_maker->make)
    throw core::InvalidValueError("The dev-container road needs a maker of the dev_container tool server");
  const auto build_paths = services::devcontainer::BuildPaths::from_pelverin_dir(
      task_workspace_spec.workdir(), task_workspace_spec.runner_pelverin_dir());
  ManagerPtr made = make_devcontainer_manager(build_paths, repo_locations_of(task_workspace_spec));
  // Must precede the wrapping: a shared_ptr built with a custom deleter runs it even for a null
  // pointer, and the teardown would then dereference null.
  if (!made) throw core::InvalidValueError("The dev-container manager's maker made no manager");
  ManagerPtr manager = torn_down_when_released(std::move(made));
  // Captures the wrapped manager, not the maker's own pointer, so the tools count as a holder and
  // the teardown waits for them. No server is made at this point.
  auto make_server = [maker = dev_container_server_maker, manager] { return maker->make(manager); };
  return CodeValidationSetup{
      .tools = std::make_shared<const services::claudecode::DevContainerTools>(std::move(make_server)),
      .workflow_steps = std::make_shared<node_action::DevContainerWorkflowSteps>(manager, task_workspace_spec.workdir()),
      .before_start_runner = [manager] { before_start_runner(*manager); },
      .test_authoring_guidance = shared_constant(prompts::DEVCONTAINER_TEST_AUTHORING),
      .devcontainer_manager = manager,
  };
}

}  // namespace

CodeValidationSetup build_code_validation_setup(std::optional<CodeValidationStrategy> strategy,
                                                const customer_project_manager::TaskWorkspaceSpec& task_workspace_spec,
                                                const DevContainerManagerMaker& make_devcontainer_manager,
                                                const DevContainerServerMakerPtr& dev_container_server_maker) {
  // An absent strategy compares unequal to DEV_CONTAINER, so it takes the static-analysis road,
  // where the two makers are not looked at and may be empty.
  if (strategy == CodeValidationStrategy::DEV_CONTAINER)
    return dev_container_setup(task_workspace_spec, make_devcontainer_manager, dev_container_server_maker);
  return static_analysis_setup();
}

// The hook is a callable that does nothing rather than an empty function, so it can be called
// without a check. The null manager tells the customer projects that there is no container state
// to ask for at a commit.
CodeValidationSetup static_analysis_setup() {
  return CodeValidationSetup{
      .tools = std::make_shared<const services::claudecode::StaticAnalysisTools>(),
      .workflow_steps = std::make_shared<node_action::StaticAnalysisWorkflowSteps>(),
      .before_start_runner = [] {},
      .test_authoring_guidance = shared_constant(prompts::MANUAL_TEST_AUTHORING),
      .devcontainer_manager = nullptr,
  };
}

}  // namespace rirorer::workflow::task_setup
