/*
 * Builds graph nodes out of one stored set of collaborators. Each method takes the same path: it
 * names the node and the collaborators that node cannot do without to require, then hands members
 * of the set to make_shared. A gap in the wiring therefore shows when the node is asked for, not
 * later when the graph runs it. The methods leave the stored set as it is, so they can be called
 * in any order and repeatedly, and each call gives a new node.
 */
#include "workflow/node_action/repo/default_repo_node_factory.hpp"

#include <utility>

#include "support/core/errors.hpp"

#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/repo/checkout_pr_branch_node.hpp"
#include "workflow/node_action/repo/clone_repository_node.hpp"
#include "workflow/node_action/repo/collect_reply_comments_node.hpp"
#include "workflow/node_action/repo/create_branch_node.hpp"
#include "workflow/node_action/repo/detect_run_instructions_node.hpp"
#include "workflow/node_action/repo/fix_pr_comments_node.hpp"
#include "workflow/node_action/repo/generate_docker_compose_from_docs_node.hpp"
#include "workflow/node_action/repo/init_repos_state_node.hpp"
#include "workflow/node_action/repo/rebase_onto_main_node.hpp"
#include "workflow/node_action/repo/reconcile_pr_replies_against_drift_node.hpp"
#include "workflow/node_action/repo/scaffold_app_and_docker_node.hpp"

namespace rirorer::workflow::node_action {

// Takes the set by value and moves it in, so the factory keeps its own handles for as long as it
// lives.
DefaultRepoNodeFactory::DefaultRepoNodeFactory(TaskCollaborators collaborators)
    : collaborators_(std::move(collaborators)) {}

FixTaskNodeObject DefaultRepoNodeFactory::init_repos_state() {
  // Comes before make_shared, so no node is built when one of the two is absent.
  collaborators_.require("InitReposStateNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER, Collaborator::PATH_MANAGER});
  const auto& projects = collaborators_.customer_projects_manager;
  return std::make_shared<InitReposStateNode>(projects, collaborators_.path_manager);
}

FixTaskNodeObject DefaultRepoNodeFactory::clone_repository(std::shared_ptr<const WorkflowConfig> config) {
  collaborators_.require("CloneRepositoryNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER});
  // The config is an argument and not a collaborator, so require does not cover it. A null one is
  // refused here, before the pointer is moved into the node.
  if (!config) throw core::InvalidValueError("CloneRepositoryNode needs the workflow config");
  const auto& projects = collaborators_.customer_projects_manager;
  return std::make_shared<CloneRepositoryNode>(projects, std::move(config));
}

FixTaskNodeObject DefaultRepoNodeFactory::checkout_pr_branch() {
  collaborators_.require("CheckoutPrBranch", {Collaborator::CUSTOMER_PROJECTS_MANAGER});
  const auto& projects = collaborators_.customer_projects_manager;
  // The agent is passed on although the check above does not list it: this node can be wired
  // without one and then gets the empty handle.
  return std::make_shared<CheckoutPrBranch>(projects, collaborators_.rirorer_agent);
}

FixTaskNodeObject DefaultRepoNodeFactory::rebase_onto_main() {
  // Unlike the checkout, the rebase is not built without an agent.
  collaborators_.require("RebaseOntoMainNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER, Collaborator::RIRORER_AGENT});
  const auto& projects = collaborators_.customer_projects_manager;
  return std::make_shared<RebaseOntoMainNode>(projects, collaborators_.rirorer_agent);
}

FixTaskNodeObject DefaultRepoNodeFactory::create_branch() {
  collaborators_.require("CreateBranchNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER});
  const auto& projects = collaborators_.customer_projects_manager;
  return std::make_shared<CreateBranchNode>(projects);
}

FixTaskNodeObject DefaultRepoNodeFactory::detect_run_instructions() {
  collaborators_.require("DetectRunInstructionsNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER, Collaborator::RIRORER_AGENT});
  const auto& projects = collaborators_.customer_projects_manager;
  // The agent comes first and the projects manager second, the reverse of the checkout and rebase
  // nodes. The compose and scaffolding nodes below share this order.
  return std::make_shared<DetectRunInstructionsNode>(collaborators_.rirorer_agent, projects);
}

FixTaskNodeObject DefaultRepoNodeFactory::generate_docker_compose_from_docs() {
  collaborators_.require("GenerateDockerComposeFromDocsNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER, Collaborator::RIRORER_AGENT});
  const auto& projects = collaborators_.customer_projects_manager;
  return std::make_shared<GenerateDockerComposeFromDocsNode>(collaborators_.rirorer_agent, projects);
}

FixTaskNodeObject DefaultRepoNodeFactory::scaffold_app_and_docker() {
  collaborators_.require("ScaffoldAppAndDockerNode", {Collaborator::CUSTOMER_PROJECTS_MANAGER, Collaborator::RIRORER_AGENT});
  const auto& projects = collaborators_.customer_projects_manager;
  return std::make_shared<ScaffoldAppAndDockerNode>(collaborators_.rirorer_agent, projects);
}

FixTaskNodeObject DefaultRepoNodeFactory::fix_pr_comments() {
  // No projects manager is asked for, because this node takes its work directory from the path
  // manager.
  collaborators_.require("FixPrCommentsNode", {Collaborator::RIRORER_AGENT, Collaborator::PATH_MANAGER});
  return std::make_shared<FixPrCommentsNode>(collaborators_.rirorer_agent, collaborators_.path_manager);
}

FixTaskNodeObject DefaultRepoNodeFactory::reconcile_pr_replies_against_drift() {
  collaborators_.require("ReconcilePrRepliesAgainstDriftNode", {Collaborator::RIRORER_AGENT});
  return std::make_shared<ReconcilePrRepliesAgainstDriftNode>(collaborators_.rirorer_agent);
}

FixTaskNodeObject DefaultRepoNodeFactory::collect_reply_comments() {
  collaborators_.require("CollectReplyCommentsNode", {Collaborator::PATH_MANAGER});
  // Only the path manager is required. The projects manager goes along as the set holds it, so it
  // may be null.
  return std::make_shared<CollectReplyCommentsNode>(collaborators_.customer_projects_manager,
                                                    collaborators_.path_manager);
}

}  // namespace rirorer::workflow::node_action
