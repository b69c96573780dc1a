#include "workflow/node_action/agent/default_agent_node_factory.hpp"

#include <optional>
#include <utility>

#include "services/git/hosting/git_api_service.hpp"
#include "workflow/context/phase_diff_recorder.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/agent/agent_steps.hpp"
#include "workflow/node_action/agent/pr_committed_files.hpp"
#include "workflow/node_action/placeholder_node.hpp"
#include "workflow/node_action/test_authoring.hpp"
#include "workflow/path_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

using customer_project_manager::CustomerProjectsManager;

// Where the task's pull requests' files are found: the project's folder and
// the hosting service's list of the pull request's files.
PrCommittedFilesSources pr_committed_files_sources(std::shared_ptr<CustomerProjectsManager> projects) {
  return {
      .project_local_dir = [projects](const std::string& repo_name) -> std::optional<std::string> {
        const auto project = projects->find_project(repo_name);
        if (!project) return std::nullopt;
        return project->local_dir();
      },
      .changed_files = [](const data::PullRequestDataPtr& pull_request_data) { return pull_request_data->changed_files; },
  };
}

}  // namespace

DefaultAgentNodeFactory::DefaultAgentNodeFactory(TaskCollaborators collaborators)
    : collaborators_(std::move(collaborators)),
      test_authoring_prompts_(test_authoring_prompts_for(collaborators_.test_authoring_guidance)) {}

bool DefaultAgentNodeFactory::step_ready() const {
  return collaborators_.customer_projects_manager && collaborators_.rirorer_agent && collaborators_.path_manager;
}

FixTaskNodeObject DefaultAgentNodeFactory::implement() {
  if (!step_ready()) return placeholder("implement_step");
  return implement_step(collaborators_.rirorer_agent, test_authoring_prompts_, collaborators_.path_manager);
}

FixTaskNodeObject DefaultAgentNodeFactory::self_review() {
  if (!step_ready()) return placeholder("self_review_step");
  return self_review_step(collaborators_.rirorer_agent, collaborators_.path_manager);
}

FixTaskNodeObject DefaultAgentNodeFactory::self_review_with_pr_files() {
  if (!step_ready()) return placeholder("_self_review_node");
  return self_review_with_pr_files_step(
      collaborators_.rirorer_agent, collaborators_.path_manager,
      [projects = collaborators_.customer_projects_manager](const FixTaskState& state) {
        return extract_pr_committed_files(state, pr_committed_files_sources(projects));
      });
}

FixTaskNodeObject DefaultAgentNodeFactory::direct_request() {
  if (!step_ready()) return placeholder("direct_request_step");
  return direct_request_step(collaborators_.rirorer_agent);
}

FixTaskNodeObject DefaultAgentNodeFactory::verify_prior_iteration_work() {
  if (!step_ready()) return placeholder("verify_prior_iteration_work_step");
  return verify_prior_iteration_work_step(collaborators_.rirorer_agent);
}

FixTaskNodeObject DefaultAgentNodeFactory::fix_start_app_errors() {
  if (!step_ready()) return placeholder("fix_errors_node");
  return fix_errors_node(collaborators_.rirorer_agent, collaborators_.path_manager);
}

FixTaskNodeObject DefaultAgentNodeFactory::review_start_app_fixes() {
  if (!step_ready()) return placeholder("review_changes_node");
  return review_changes_node(collaborators_.rirorer_agent, collaborators_.path_manager);
}

// The recorder works in the task's work directory, which the projects
// manager holds (the run's PathManager gave it).
FixTaskNodeFn DefaultAgentNodeFactory::record_phase_diff(FixTaskNodeObject inner, const std::string& phase,
                                                         const std::string& prompt_name) {
  if (const auto& projects = collaborators_.customer_projects_manager) {
    return context::wrap_with_phase_diff_recorder(std::move(inner),
                                                  {.phase = phase,
                                                   .prompt_name = prompt_name,
                                                   .get_workdir = [projects] { return projects->get_workdir(); },
                                                   .customer_projects_manager = projects});
  }
  const auto* step = dynamic_cast<const PlaceholderNode*>(inner.get());
  auto recorder = std::make_shared<PlaceholderNode>("wrap_with_phase_diff_recorder", step ? step->graph_node() : phase);
  return [recorder](const FixTaskState& state) { return recorder->invoke(state); };
}

}  // namespace rirorer::workflow::node_action
