#include "cli/production_node_factories.hpp"

#include <memory>
#include <utility>

#include "workflow/context/phase_diff_recorder.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/middleware/execution_exceptions.hpp"
#include "workflow/repo_manager.hpp"
#include "workflow/node_action/fix_issue/evaluate_git_bisect_node.hpp"
#include "workflow/node_action/fix_issue/start_git_bisect_node.hpp"
#include "workflow/node_action/placeholder_node.hpp"
#include "workflow/node_action/repo/checkout_pr_branch_node.hpp"
#include "workflow/node_action/repo/clone_repository_node.hpp"
#include "workflow/node_action/repo/collect_reply_comments_node.hpp"
#include "workflow/node_action/repo/create_branch_node.hpp"
#include "workflow/node_action/repo/fix_pr_comments_node.hpp"
#include "workflow/node_action/repo/init_repos_state_node.hpp"
#include "workflow/node_action/repo/rebase_onto_main_node.hpp"
#include "workflow/node_action/repo/reconcile_pr_replies_against_drift_node.hpp"

namespace rirorer::cli {
namespace {

using workflow::CodeValidationStrategy;
using workflow::customer_project_manager::CustomerProjectsManager;
using workflow::FixTaskNodeFn;
using workflow::FixTaskNodeObject;
using workflow::FixTaskState;
using workflow::node_action::PlaceholderNode;
using workflow::task_setup::TaskCollaborators;
namespace node_action = workflow::node_action;

FixTaskNodeObject placeholder(const char* node_class) { return std::make_shared<PlaceholderNode>(node_class); }

class ProductionRepoNodeFactory final : public workflow::node_action::RepoNodeFactory {
 public:
  ProductionRepoNodeFactory(CodeValidationStrategy strategy, TaskCollaborators collaborators)
      : strategy_(strategy), projects_(collaborators.customer_projects_manager), collaborators_(std::move(collaborators)) {}
  FixTaskNodeObject init_repos_state() override {
    if (!projects_ || !collaborators_.path_manager) return placeholder("InitReposStateNode");
    return std::make_shared<node_action::InitReposStateNode>(projects_, collaborators_.path_manager);
  }
  FixTaskNodeObject clone_repository(std::shared_ptr<const workflow::WorkflowConfig> config) override {
    if (!projects_ || !config) return placeholder("CloneRepositoryNode");
    return std::make_shared<node_action::CloneRepositoryNode>(projects_, std::move(config));
  }
  FixTaskNodeObject checkout_pr_branch() override {
    if (!projects_) return placeholder("CheckoutPrBranch");
    return std::make_shared<node_action::CheckoutPrBranch>(projects_, collaborators_.rirorer_agent);
  }
  FixTaskNodeObject rebase_onto_main() override {
    if (!projects_ || !collaborators_.rirorer_agent) return placeholder("RebaseOntoMainNode");
    return std::make_shared<node_action::RebaseOntoMainNode>(projects_, collaborators_.rirorer_agent);
  }
  FixTaskNodeObject create_branch() override {
    if (!projects_) return placeholder("CreateBranchNode");
    return std::make_shared<node_action::CreateBranchNode>(projects_);
  }
  FixTaskNodeObject detect_run_instructions() override { return placeholder("DetectRunInstructionsNode"); }
  FixTaskNodeObject generate_docker_compose_from_docs() override {
    return placeholder("GenerateDockerComposeFromDocsNode");
  }
  FixTaskNodeObject scaffold_app_and_docker() override { return placeholder("ScaffoldAppAndDockerNode"); }
  FixTaskNodeObject post_branch_setup() override {
    if (strategy_ != CodeValidationStrategy::DEV_CONTAINER) return nullptr;
    return std::make_shared<PlaceholderNode>("DevContainerActivationNode", "post_branch_setup");
  }

 private:
  CodeValidationStrategy strategy_;
  std::shared_ptr<CustomerProjectsManager> projects_;
  TaskCollaborators collaborators_;
};

class ProductionAppNodeFactory final : public workflow::node_action::AppNodeFactory {
 public:
  FixTaskNodeObject start_app(bool) override { return placeholder("StartAppNode"); }
  FixTaskNodeObject stop_app(bool) override { return placeholder("StopAppNode"); }
  FixTaskNodeObject cleanup_start_app() override { return placeholder("CleanupStartAppNode"); }
  FixTaskNodeObject enable_https() override { return placeholder("EnableHttpsNode"); }
  FixTaskNodeObject access_new_feature() override { return placeholder("AccessNewFeatureNode"); }
};

class ProductionTestNodeFactory final : public workflow::node_action::TestNodeFactory {
 public:
  FixTaskNodeObject run_test_cases_by_uuid(bool) override { return placeholder("RunTestCasesByUuidNode"); }
  FixTaskNodeObject retry_counter_manager(std::optional<std::string>, std::optional<std::string>) override {
    return placeholder("RetryCounterManagerNode");
  }
  FixTaskNodeObject rollback_changes() override { return placeholder("RollbackChangesNode"); }
  FixTaskNodeObject collect_execution_result() override { return placeholder("CollectExecutionResultNode"); }
};

class ProductionCodingNodeFactory final : public workflow::node_action::CodingNodeFactory {
 public:
  ProductionCodingNodeFactory(CodeValidationStrategy strategy, TaskCollaborators collaborators)
      : strategy_(strategy), projects_(collaborators.customer_projects_manager), collaborators_(std::move(collaborators)) {}
  FixTaskNodeObject collect_context(std::vector<std::string>) override { return placeholder("CollectRirorerContextNode"); }
  FixTaskNodeObject detect_context_conflicts() override { return placeholder("ContextConflictDetectionNode"); }
  FixTaskNodeObject search_commits() override { return placeholder("SearchCommitsNode"); }
  FixTaskNodeObject start_git_bisect() override {
    if (!projects_) return placeholder("StartGitBisectNode");
    return std::make_shared<node_action::StartGitBisectNode>(collaborators_.quorvelta_api_service, projects_);
  }
  FixTaskNodeObject evaluate_git_bisect() override {
    if (!projects_) return placeholder("EvaluateGitBisectNode");
    return std::make_shared<node_action::EvaluateGitBisectNode>(collaborators_.quorvelta_cli_service, projects_);
  }
  FixTaskNodeObject debug_and_plan() override { return placeholder("DebugAndPlanNode"); }
  FixTaskNodeObject validate_plan() override { return placeholder("ValidatePlanNode"); }
  FixTaskNodeObject archive_failed_plan() override { return placeholder("ArchiveFailedPlanNode"); }
  FixTaskNodeObject implement() override { return placeholder("implement_step"); }
  FixTaskNodeObject self_review() override { return placeholder("self_review_step"); }
  FixTaskNodeObject self_review_with_pr_files() override { return placeholder("_self_review_node"); }
  FixTaskNodeObject direct_request() override { return placeholder("direct_request_step"); }
  FixTaskNodeObject verify_prior_iteration_work() override { return placeholder("verify_prior_iteration_work_step"); }
  FixTaskNodeObject fix_start_app_errors() override { return placeholder("fix_errors_node"); }
  FixTaskNodeObject review_start_app_fixes() override { return placeholder("review_changes_node"); }
  FixTaskNodeObject prebuild_validation() override {
    if (strategy_ != CodeValidationStrategy::DEV_CONTAINER) return nullptr;
    return std::make_shared<PlaceholderNode>("PrebuildValidationNode", "run_prebuild_validation");
  }
  // The recorder works in the task's work directory, which the projects
  // manager holds (the run's PathManager gave it). Without a workspace
  // there is nothing to record: the step is refused under the graph node of
  // the step it would wrap, or the phase when the step has none.
  FixTaskNodeFn record_phase_diff(FixTaskNodeObject inner, const std::string& phase,
                                  const std::string& prompt_name) override {
    if (const auto& projects = collaborators_.customer_projects_manager) {
      return workflow::context::wrap_with_phase_diff_recorder(
          std::move(inner), {.phase = phase,
                             .prompt_name = prompt_name,
                             .get_workdir = [projects] { return projects->get_workdir(); },
                             .customer_projects_manager = projects});
    }
    const auto* step = dynamic_cast<const PlaceholderNode*>(inner.get());
    auto recorder = std::make_shared<PlaceholderNode>("wrap_with_phase_diff_recorder",
                                                      step ? step->graph_node() : phase);
    return [recorder](const FixTaskState& state) { return recorder->invoke(state); };
  }

 private:
  CodeValidationStrategy strategy_;
  std::shared_ptr<CustomerProjectsManager> projects_;
  TaskCollaborators collaborators_;
};

class ProductionPullRequestNodeFactory final : public workflow::node_action::PullRequestNodeFactory {
 public:
  explicit ProductionPullRequestNodeFactory(TaskCollaborators collaborators)
      : collaborators_(std::move(collaborators)) {}
  FixTaskNodeObject fix_pr_comments() override {
    if (!collaborators_.rirorer_agent || !collaborators_.path_manager) return placeholder("FixPrCommentsNode");
    return std::make_shared<node_action::FixPrCommentsNode>(collaborators_.rirorer_agent, collaborators_.path_manager);
  }
  FixTaskNodeObject reconcile_pr_replies_against_drift() override {
    if (!collaborators_.rirorer_agent) return placeholder("ReconcilePrRepliesAgainstDriftNode");
    return std::make_shared<node_action::ReconcilePrRepliesAgainstDriftNode>(collaborators_.rirorer_agent);
  }
  FixTaskNodeObject collect_reply_comments() override {
    if (!collaborators_.path_manager) return placeholder("CollectReplyCommentsNode");
    return std::make_shared<node_action::CollectReplyCommentsNode>(collaborators_.customer_projects_manager,
                                                                   collaborators_.path_manager);
  }

 private:
  TaskCollaborators collaborators_;
};

class ProductionDocsNodeFactory final : public workflow::node_action::DocsNodeFactory {
 public:
  explicit ProductionDocsNodeFactory(TaskCollaborators collaborators) : collaborators_(std::move(collaborators)) {}
  FixTaskNodeObject generate_documentation() override { return placeholder("GenerateDocumentationNode"); }

 private:
  TaskCollaborators collaborators_;
};

[[noreturn]] void service_not_available(const std::string& service) {
  throw workflow::middleware::SystemFailureException(workflow::node_action::NODE_NOT_AVAILABLE_TITLE,
                                                     service + " is not available in this worker version");
}

class ProductionRouteQuestions final : public workflow::builder::RouteQuestions {
 public:
  ProductionRouteQuestions(std::shared_ptr<CustomerProjectsManager> projects,
                           std::shared_ptr<const workflow::PathManager> path_manager)
      : projects_(std::move(projects)), path_manager_(std::move(path_manager)) {}
  bool has_new_commits_on_target(const std::string& repo_name) override {
    if (!projects_) service_not_available("RepoManager.has_new_commits_on_target");
    return projects_->get_repo(repo_name)->has_new_commits_on_target();
  }
  bool has_start_errors() override {
    if (!projects_) service_not_available("CustomerProjectsManager.has_start_errors");
    return projects_->has_start_errors();
  }
  std::vector<core::Json> read_fix_pr_comments_drift_records(int iteration) override {
    if (!path_manager_) service_not_available("read_fix_pr_comments_drift_records");
    return node_action::read_fix_pr_comments_drift_records(*path_manager_, iteration);
  }

 private:
  std::shared_ptr<CustomerProjectsManager> projects_;
  std::shared_ptr<const workflow::PathManager> path_manager_;
};

}  // namespace

workflow::builder::NodeFactories production_node_factories(CodeValidationStrategy code_validation_strategy,
                                                           const TaskCollaborators& collaborators) {
  return workflow::builder::NodeFactories{
      .repo = std::make_shared<ProductionRepoNodeFactory>(code_validation_strategy, collaborators),
      .app = std::make_shared<ProductionAppNodeFactory>(),
      .tests = std::make_shared<ProductionTestNodeFactory>(),
      .coding = std::make_shared<ProductionCodingNodeFactory>(code_validation_strategy, collaborators),
      .pull_request = std::make_shared<ProductionPullRequestNodeFactory>(collaborators),
      .docs = std::make_shared<ProductionDocsNodeFactory>(collaborators),
      .questions = std::make_shared<ProductionRouteQuestions>(collaborators.customer_projects_manager,
                                                              collaborators.path_manager),
  };
}

}  // namespace rirorer::cli
