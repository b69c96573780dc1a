#include "workflow/node_action/repo/default_repo_node_factory.hpp"

#include <utility>

#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/placeholder_node.hpp"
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

DefaultRepoNodeFactory::DefaultRepoNodeFactory(TaskCollaborators collaborators)
    : collaborators_(std::move(collaborators)) {}

FixTaskNodeObject DefaultRepoNodeFactory::init_repos_state() {
  const auto& projects = collaborators_.customer_projects_manager;
  if (!projects || !collaborators_.path_manager) return placeholder("InitReposStateNode");
  return std::make_shared<InitReposStateNode>(projects, collaborators_.path_manager);
}

FixTaskNodeObject DefaultRepoNodeFactory::clone_repository(std::shared_ptr<const WorkflowConfig> config) {
  const auto& projects = collaborators_.customer_projects_manager;
  if (!projects || !config) return placeholder("CloneRepositoryNode");
  return std::make_shared<CloneRepositoryNode>(projects, std::move(config));
}

FixTaskNodeObject DefaultRepoNodeFactory::checkout_pr_branch() {
  const auto& projects = collaborators_.customer_projects_manager;
  if (!projects) return placeholder("CheckoutPrBranch");
  return std::make_shared<CheckoutPrBranch>(projects, collaborators_.rirorer_agent);
}

FixTaskNodeObject DefaultRepoNodeFactory::rebase_onto_main() {
  const auto& projects = collaborators_.customer_projects_manager;
  if (!projects || !collaborators_.rirorer_agent) return placeholder("RebaseOntoMainNode");
  return std::make_shared<RebaseOntoMainNode>(projects, collaborators_.rirorer_agent);
}

FixTaskNodeObject DefaultRepoNodeFactory::create_branch() {
  const auto& projects = collaborators_.customer_projects_manager;
  if (!projects) return placeholder("CreateBranchNode");
  return std::make_shared<CreateBranchNode>(projects);
}

FixTaskNodeObject DefaultRepoNodeFactory::detect_run_instructions() {
  const auto& projects = collaborators_.customer_projects_manager;
  if (!projects || !collaborators_.rirorer_agent) return placeholder("DetectRunInstructionsNode");
  return std::make_shared<DetectRunInstructionsNode>(collaborators_.rirorer_agent, projects);
}

FixTaskNodeObject DefaultRepoNodeFactory::generate_docker_compose_from_docs() {
  const auto& projects = collaborators_.customer_projects_manager;
  if (!projects || !collaborators_.rirorer_agent) return placeholder("GenerateDockerComposeFromDocsNode");
  return std::make_shared<GenerateDockerComposeFromDocsNode>(collaborators_.rirorer_agent, projects);
}

FixTaskNodeObject DefaultRepoNodeFactory::scaffold_app_and_docker() {
  const auto& projects = collaborators_.customer_projects_manager;
  if (!projects || !collaborators_.rirorer_agent) return placeholder("ScaffoldAppAndDockerNode");
  return std::make_shared<ScaffoldAppAndDockerNode>(collaborators_.rirorer_agent, projects);
}

FixTaskNodeObject DefaultRepoNodeFactory::fix_pr_comments() {
  if (!collaborators_.rirorer_agent || !collaborators_.path_manager) return placeholder("FixPrCommentsNode");
  return std::make_shared<FixPrCommentsNode>(collaborators_.rirorer_agent, collaborators_.path_manager);
}

FixTaskNodeObject DefaultRepoNodeFactory::reconcile_pr_replies_against_drift() {
  if (!collaborators_.rirorer_agent) return placeholder("ReconcilePrRepliesAgainstDriftNode");
  return std::make_shared<ReconcilePrRepliesAgainstDriftNode>(collaborators_.rirorer_agent);
}

FixTaskNodeObject DefaultRepoNodeFactory::collect_reply_comments() {
  if (!collaborators_.path_manager) return placeholder("CollectReplyCommentsNode");
  return std::make_shared<CollectReplyCommentsNode>(collaborators_.customer_projects_manager,
                                                    collaborators_.path_manager);
}

}  // namespace rirorer::workflow::node_action
