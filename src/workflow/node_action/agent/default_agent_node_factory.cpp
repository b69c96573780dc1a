/*
 * Builds the agent's workflow nodes by handing the run's collaborators to step functions. Each
 * step method first calls require_step, so a missing collaborator shows when the node is built and
 * not in the middle of a run. The collaborators and the prompts derived from them are set once in
 * the constructor and only read afterwards. record_phase_diff stands apart: it takes a node that
 * is already built and wraps it.
 */
#include "workflow/node_action/agent/default_agent_node_factory.hpp"

#include <optional>
#include <utility>

#include "services/git/hosting/git_api_service.hpp"
#include "workflow/context/phase_diff_recorder.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/agent/agent_steps.hpp"
#include "workflow/node_action/agent/pr_committed_files.hpp"
#include "workflow/node_action/test_authoring.hpp"
#include "workflow/path_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

using customer_project_manager::CustomerProjectsManager;

// Where the task's pull requests' files are found: the project's folder and
// the hosting service's list of the pull request's files.
PrCommittedFilesSources pr_committed_files_sources(std::shared_ptr<CustomerProjectsManager> projects) {
  // The lambda holds its own shared pointer, so the project lookup works after this function has
  // returned.
  return {
      .project_local_dir = [projects](const std::string& repo_name) -> std::optional<std::string> {
        const auto project = projects->find_project(repo_name);
        // A repository name that matches no project gives no folder; the null project must not be
        // dereferenced.
        if (!project) return std::nullopt;
        return project->local_dir();
      },
      .changed_files = [](const data::PullRequestDataPtr& pull_request_data) { return pull_request_data->changed_files; },
  };
}

}  // namespace

// collaborators_ is declared before test_authoring_prompts_ and so is filled first. The second
// initializer reads the member, because the parameter has already been moved from; swapping the
// declarations would make it read a member not yet constructed.
DefaultAgentNodeFactory::DefaultAgentNodeFactory(TaskCollaborators collaborators)
    : collaborators_(std::move(collaborators)),
      test_authoring_prompts_(test_authoring_prompts_for(collaborators_.test_authoring_guidance)) {}

// The same three are asked for whatever the step uses: direct_request passes on only the agent,
// yet it also needs the projects manager and the path manager to be present.
void DefaultAgentNodeFactory::require_step(std::string_view step) const {
  collaborators_.require(step, {Collaborator::CUSTOMER_PROJECTS_MANAGER, Collaborator::RIRORER_AGENT,
                                Collaborator::PATH_MANAGER});
}

FixTaskNodeObject DefaultAgentNodeFactory::implement() {
  require_step("implement_step");
  return implement_step(collaborators_.rirorer_agent, test_authoring_prompts_, collaborators_.path_manager);
}

FixTaskNodeObject DefaultAgentNodeFactory::self_review() {
  require_step("self_review_step");
  return self_review_step(collaborators_.rirorer_agent, collaborators_.path_manager);
}

FixTaskNodeObject DefaultAgentNodeFactory::self_review_with_pr_files() {
  require_step("_self_review_node");
  // The callback captures the projects manager and not `this`, so it does not depend on the
  // factory's lifetime. The sources are put together anew at each call, with the state of that
  // moment.
  return self_review_with_pr_files_step(
      collaborators_.rirorer_agent, collaborators_.path_manager,
      [projects = collaborators_.customer_projects_manager](const FixTaskState& state) {
        return extract_pr_committed_files(state, pr_committed_files_sources(projects));
      });
}

FixTaskNodeObject DefaultAgentNodeFactory::direct_request() {
  require_step("direct_request_step");
  return direct_request_step(collaborators_.rirorer_agent);
}

FixTaskNodeObject DefaultAgentNodeFactory::verify_prior_iteration_work() {
  require_step("verify_prior_iteration_work_step");
  return verify_prior_iteration_work_step(collaborators_.rirorer_agent);
}

FixTaskNodeObject DefaultAgentNodeFactory::fix_start_app_errors() {
  require_step("fix_errors_node");
  return fix_errors_node(collaborators_.rirorer_agent, collaborators_.path_manager);
}

FixTaskNodeObject DefaultAgentNodeFactory::review_start_app_fixes() {
  require_step("review_changes_node");
  return review_changes_node(collaborators_.rirorer_agent, collaborators_.path_manager);
}

// The recorder works in the task's work directory, which the projects
// manager holds (the run's PathManager gave it).
FixTaskNodeFn DefaultAgentNodeFactory::record_phase_diff(FixTaskNodeObject inner, const std::string& phase,
                                                         const std::string& prompt_name) {
  // Only the projects manager is needed here, as the inner node comes ready made.
  collaborators_.require("wrap_with_phase_diff_recorder", {Collaborator::CUSTOMER_PROJECTS_MANAGER});
  const auto& projects = collaborators_.customer_projects_manager;
  // The work directory is asked for when the recorder calls get_workdir, not at wrapping time.
  // Capturing `projects` by value copies the shared pointer itself, although the name is a
  // reference to the member.
  return context::wrap_with_phase_diff_recorder(std::move(inner),
                                                {.phase = phase,
                                                 .prompt_name = prompt_name,
                                                 .get_workdir = [projects] { return projects->get_workdir(); },
                                                 .customer_projects_manager = projects});
}

}  // namespace rirorer::workflow::node_action
