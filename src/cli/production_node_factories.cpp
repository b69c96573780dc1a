#include "cli/production_node_factories.hpp"

#include <memory>
#include <utility>

#include "workflow/context/pelverin_files.hpp"
#include "workflow/context/phase_diff_recorder.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/middleware/execution_exceptions.hpp"
#include "workflow/repo_manager.hpp"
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
#include "workflow/node_action/fix_issue/evaluate_git_bisect_node.hpp"
#include "workflow/node_action/fix_issue/start_git_bisect_node.hpp"
#include "workflow/node_action/placeholder_node.hpp"
#include "workflow/node_action/repo/checkout_pr_branch_node.hpp"
#include "workflow/node_action/repo/clone_repository_node.hpp"
#include "workflow/node_action/repo/create_branch_node.hpp"
#include "workflow/node_action/repo/init_repos_state_node.hpp"
#include "workflow/node_action/repo/rebase_onto_main_node.hpp"
#include "workflow/node_action/rirorer/generate_documentation_node.hpp"
#include "workflow/process_registry.hpp"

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

// The application nodes; without a projects manager (no workspace) the
// ones that reach the application stay placeholders.
class ProductionAppNodeFactory final : public workflow::node_action::AppNodeFactory {
 public:
  explicit ProductionAppNodeFactory(TaskCollaborators collaborators) : collaborators_(std::move(collaborators)) {}
  FixTaskNodeObject start_app(bool app_already_started) override {
    if (!projects()) return placeholder("StartAppNode");
    return std::make_shared<node_action::StartAppNode>(projects(), app_already_started);
  }
  FixTaskNodeObject stop_app(bool app_already_started) override {
    if (!projects()) return placeholder("StopAppNode");
    return std::make_shared<node_action::StopAppNode>(app_already_started, projects());
  }
  FixTaskNodeObject cleanup_start_app() override {
    if (!projects()) return placeholder("CleanupStartAppNode");
    return std::make_shared<node_action::CleanupStartAppNode>(projects());
  }
  FixTaskNodeObject enable_https() override {
    if (!projects() || !collaborators_.quorvelta_api_service) return placeholder("EnableHttpsNode");
    return std::make_shared<node_action::EnableHttpsNode>(collaborators_.quorvelta_api_service, projects());
  }
  FixTaskNodeObject access_new_feature() override { return std::make_shared<node_action::AccessNewFeatureNode>(); }

 private:
  const std::shared_ptr<CustomerProjectsManager>& projects() const { return collaborators_.customer_projects_manager; }
  TaskCollaborators collaborators_;
};

class ProductionTestNodeFactory final : public workflow::node_action::TestNodeFactory {
 public:
  explicit ProductionTestNodeFactory(TaskCollaborators collaborators) : collaborators_(std::move(collaborators)) {}
  FixTaskNodeObject run_test_cases_by_uuid(bool ignore_check_test_cases_run_errors) override {
    const auto& projects = collaborators_.customer_projects_manager;
    if (!projects || !collaborators_.quorvelta_api_service || !collaborators_.quorvelta_cli_service)
      return placeholder("RunTestCasesByUuidNode");
    // A signal during the status polls' pauses ends them at once.
    return std::make_shared<node_action::RunTestCasesByUuidNode>(
        collaborators_.quorvelta_api_service, collaborators_.quorvelta_cli_service, ignore_check_test_cases_run_errors,
        projects, std::make_shared<workflow::ExitRequestSleeper>(workflow::process_registry()));
  }
  FixTaskNodeObject retry_counter_manager(std::optional<std::string> retry_key,
                                          std::optional<std::string> reset_counter_key) override {
    return std::make_shared<node_action::RetryCounterManagerNode<FixTaskState>>(std::move(retry_key),
                                                                                std::move(reset_counter_key));
  }
  FixTaskNodeObject rollback_changes() override {
    if (!collaborators_.customer_projects_manager) return placeholder("RollbackChangesNode");
    return std::make_shared<node_action::RollbackChangesNode>(collaborators_.customer_projects_manager);
  }
  FixTaskNodeObject collect_execution_result() override {
    return std::make_shared<node_action::CollectExecutionResultNode>();
  }

 private:
  TaskCollaborators collaborators_;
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
  FixTaskNodeObject fix_pr_comments() override { return placeholder("FixPrCommentsNode"); }
  FixTaskNodeObject reconcile_pr_replies_against_drift() override {
    return placeholder("ReconcilePrRepliesAgainstDriftNode");
  }
  FixTaskNodeObject collect_reply_comments() override { return placeholder("CollectReplyCommentsNode"); }

 private:
  TaskCollaborators collaborators_;
};

class ProductionDocsNodeFactory final : public workflow::node_action::DocsNodeFactory {
 public:
  explicit ProductionDocsNodeFactory(TaskCollaborators collaborators) : collaborators_(std::move(collaborators)) {}
  FixTaskNodeObject generate_documentation() override {
    if (!collaborators_.rirorer_agent) return placeholder("GenerateDocumentationNode");
    return std::make_shared<node_action::GenerateDocumentationNode>(collaborators_.rirorer_agent);
  }

 private:
  TaskCollaborators collaborators_;
};

[[noreturn]] void service_not_available(const std::string& service) {
  throw workflow::middleware::SystemFailureException(workflow::node_action::NODE_NOT_AVAILABLE_TITLE,
                                                     service + " is not available in this worker version");
}

class ProductionRouteQuestions final : public workflow::builder::RouteQuestions {
 public:
  explicit ProductionRouteQuestions(std::shared_ptr<CustomerProjectsManager> projects)
      : projects_(std::move(projects)) {}
  bool has_new_commits_on_target(const std::string& repo_name) override {
    if (!projects_) service_not_available("RepoManager.has_new_commits_on_target");
    return projects_->get_repo(repo_name)->has_new_commits_on_target();
  }
  bool has_start_errors() override {
    if (!projects_) service_not_available("CustomerProjectsManager.has_start_errors");
    return projects_->has_start_errors();
  }
  // The drift records of the iteration whose reverted change was made by
  // the review-comment fixes.
  std::vector<core::Json> read_fix_pr_comments_drift_records(int iteration) override {
    if (!projects_) service_not_available("read_fix_pr_comments_drift_records");
    std::vector<core::Json> records;
    for (core::Json& record : workflow::context::read_iteration_drift_records(
             workflow::context::get_pelverin_dir(projects_->get_workdir()), iteration)) {
      if (record["applied_in_phase"] == "fix_pr_comments") records.push_back(std::move(record));
    }
    return records;
  }

 private:
  std::shared_ptr<CustomerProjectsManager> projects_;
};

}  // namespace

workflow::builder::NodeFactories production_node_factories(CodeValidationStrategy code_validation_strategy,
                                                           const TaskCollaborators& collaborators) {
  return workflow::builder::NodeFactories{
      .repo = std::make_shared<ProductionRepoNodeFactory>(code_validation_strategy, collaborators),
      .app = std::make_shared<ProductionAppNodeFactory>(collaborators),
      .tests = std::make_shared<ProductionTestNodeFactory>(collaborators),
      .coding = std::make_shared<ProductionCodingNodeFactory>(code_validation_strategy, collaborators),
      .pull_request = std::make_shared<ProductionPullRequestNodeFactory>(collaborators),
      .docs = std::make_shared<ProductionDocsNodeFactory>(collaborators),
      .questions = std::make_shared<ProductionRouteQuestions>(collaborators.customer_projects_manager),
  };
}

}  // namespace rirorer::cli
