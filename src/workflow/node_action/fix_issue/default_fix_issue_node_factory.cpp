/*
 * Builds the nodes of the fix-issue graph and hands each the shared collaborators it works with.
 * Each factory method first names the node and the collaborators it requires, then constructs the
 * node, so the check has to stay ahead of the use. The collaborators are held as one member and
 * shared between the nodes, while the test-authoring prompts are created once in the constructor.
 * Context collectors are chosen by kind through a separate function that collect_context calls for
 * each requested kind.
 */
#include "workflow/node_action/fix_issue/default_fix_issue_node_factory.hpp"

#include <string>
#include <utility>

#include "services/plan_lint/plan_lint_service.hpp"
#include "support/core/errors.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/fix_issue/archive_failed_plan_node.hpp"
#include "workflow/node_action/fix_issue/collect_rirorer_context_node.hpp"
#include "workflow/node_action/fix_issue/context_conflict_detection_node.hpp"
#include "workflow/node_action/fix_issue/debug_and_plan_node.hpp"
#include "workflow/node_action/fix_issue/evaluate_git_bisect_node.hpp"
#include "workflow/node_action/fix_issue/rirorer_context_collectors.hpp"
#include "workflow/node_action/fix_issue/screenshots_collector.hpp"
#include "workflow/node_action/fix_issue/search_commits_node.hpp"
#include "workflow/node_action/fix_issue/start_git_bisect_node.hpp"
#include "workflow/node_action/fix_issue/validate_plan_node.hpp"
#include "workflow/node_action/test_authoring.hpp"
#include "workflow/path_manager.hpp"

namespace rirorer::workflow::node_action {

// Each call makes a new collector; what it shares with others is only the collaborators passed in.
// The references are aliases into collaborators, and the constructors receive them before the
// function returns.
ContextCollectorPtr make_context_collector(ContextCollectorKind kind, const TaskCollaborators& collaborators) {
  const auto& paths = collaborators.path_manager;
  const auto& projects = collaborators.customer_projects_manager;
  switch (kind) {
    case ContextCollectorKind::APPLICATION_LOG_PATH:
      return std::make_shared<ApplicationLogPathCollector>(paths);
    case ContextCollectorKind::SCREENSHOTS:
      return std::make_shared<ScreenshotsCollector>(paths, collaborators.http_client);
    case ContextCollectorKind::GIT_BISECT:
      // This collector and the Jira one are built without any collaborator.
      return std::make_shared<GitBisectCollector>();
    case ContextCollectorKind::JIRA_TICKET:
      return std::make_shared<JiraTicketCollector>();
    case ContextCollectorKind::GITHUB_COMMENTS:
      return std::make_shared<GithubCommentsCollector>(projects, paths);
    case ContextCollectorKind::GIT_CONTEXT:
      return std::make_shared<GitContextCollector>(projects);
  }
  // Reached only for a value outside the listed kinds, such as one cast from an integer. Leaving
  // out a default case lets compilers warn when a new enumerator has no branch.
  throw core::InvalidValueError("Unknown context collector");
}

// The prompts are derived from the member collaborators_, not from the parameter, which has been
// moved from by then. Members initialize in declaration order, so collaborators_ has to be
// declared before test_authoring_prompts_.
DefaultFixIssueNodeFactory::DefaultFixIssueNodeFactory(TaskCollaborators collaborators)
    : collaborators_(std::move(collaborators)),
      test_authoring_prompts_(test_authoring_prompts_for(collaborators_.test_authoring_guidance)) {}

FixTaskNodeObject DefaultFixIssueNodeFactory::collect_context(std::vector<ContextCollectorKind> kinds) {
  collaborators_.require("CollectRirorerContextNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER, Collaborator::PATH_MANAGER});
  std::vector<ContextCollectorPtr> collectors;
  // The collectors keep the order of kinds, and a kind given twice yields two collectors. An empty
  // list yields a node without collectors.
  for (const ContextCollectorKind kind : kinds) collectors.push_back(make_context_collector(kind, collaborators_));
  return std::make_shared<CollectRirorerContextNode>(std::move(collectors), collaborators_.path_manager);
}

FixTaskNodeObject DefaultFixIssueNodeFactory::detect_context_conflicts() {
  collaborators_.require("ContextConflictDetectionNode", {Collaborator::RIRORER_AGENT, Collaborator::PATH_MANAGER});
  return std::make_shared<ContextConflictDetectionNode>(collaborators_.rirorer_agent, collaborators_.path_manager);
}

FixTaskNodeObject DefaultFixIssueNodeFactory::search_commits() {
  collaborators_.require("SearchCommitsNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER, Collaborator::RIRORER_AGENT});
  return std::make_shared<SearchCommitsNode>(collaborators_.customer_projects_manager, collaborators_.rirorer_agent);
}

FixTaskNodeObject DefaultFixIssueNodeFactory::start_git_bisect() {
  collaborators_.require("StartGitBisectNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER});
  const auto& projects = collaborators_.customer_projects_manager;
  // The API service is passed on as it stands, without being named in the require call; only the
  // projects manager is. The bisect evaluation below treats its CLI service the same way.
  return std::make_shared<StartGitBisectNode>(collaborators_.quorvelta_api_service, projects);
}

FixTaskNodeObject DefaultFixIssueNodeFactory::evaluate_git_bisect() {
  collaborators_.require("EvaluateGitBisectNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER});
  const auto& projects = collaborators_.customer_projects_manager;
  return std::make_shared<EvaluateGitBisectNode>(collaborators_.quorvelta_cli_service, projects);
}

FixTaskNodeObject DefaultFixIssueNodeFactory::debug_and_plan() {
  collaborators_.require("DebugAndPlanNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER, Collaborator::RIRORER_AGENT});
  // The node shares the prompts object made in the constructor, so repeated calls do not build it
  // again.
  return std::make_shared<DebugAndPlanNode>(collaborators_.customer_projects_manager, collaborators_.rirorer_agent,
                                            test_authoring_prompts_);
}

// The lint's projects and work directory are taken once, for the graph being built.
FixTaskNodeObject DefaultFixIssueNodeFactory::validate_plan() {
  collaborators_.require("ValidatePlanNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER});
  const auto& projects = collaborators_.customer_projects_manager;
  // The range is copied into a container of its own, so projects added to or removed from the
  // manager afterwards do not reach this lint.
  services::plan_lint::LintProjects lint_projects(projects->projects.begin(), projects->projects.end());
  // The path manager is optional here, which is why it is not in the require list: when it is set
  // its work directory wins, otherwise the projects manager supplies one.
  const std::string workdir =
      collaborators_.path_manager ? collaborators_.path_manager->get_workdir() : projects->get_workdir();
  // The copied projects are moved into the lint service, which the node holds as const;
  // lint_projects must not be used after this.
  return std::make_shared<ValidatePlanNode>(
      std::make_shared<const services::plan_lint::PlanLintService>(std::move(lint_projects)), workdir);
}

FixTaskNodeObject DefaultFixIssueNodeFactory::archive_failed_plan() {
  collaborators_.require("ArchiveFailedPlanNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER});
  // The node gets the manager itself rather than a copied work directory, unlike validate_plan.
  return std::make_shared<ArchiveFailedPlanNode>(collaborators_.customer_projects_manager);
}

}  // namespace rirorer::workflow::node_action
