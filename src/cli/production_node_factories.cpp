#include "cli/production_node_factories.hpp"

#include <memory>
#include <utility>

#include "services/git/hosting/git_api_service.hpp"
#include "services/plan_lint/plan_lint_service.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "workflow/builder/rirorer/rirorer_workflow_builder.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/context/phase_diff_recorder.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/exit_request_sleeper.hpp"
#include "workflow/middleware/execution_exceptions.hpp"
#include "workflow/node_action/coding/agent_steps.hpp"
#include "workflow/node_action/core/access_new_feature_node.hpp"
#include "workflow/node_action/core/cleanup_start_app_node.hpp"
#include "workflow/node_action/core/collect_execution_result_node.hpp"
#include "workflow/node_action/core/enable_https_node.hpp"
#include "workflow/node_action/core/retries_counter_manager_node.hpp"
#include "workflow/node_action/core/rollback_changes_node.hpp"
#include "workflow/node_action/core/run_testcases_by_uuid_node.hpp"
#include "workflow/node_action/core/start_app_node.hpp"
#include "workflow/node_action/core/stop_app_node.hpp"
#include "workflow/node_action/fix_issue/archive_failed_plan_node.hpp"
#include "workflow/node_action/fix_issue/collect_rirorer_context_node.hpp"
#include "workflow/node_action/fix_issue/context_conflict_detection_node.hpp"
#include "workflow/node_action/fix_issue/debug_and_plan_node.hpp"
#include "workflow/node_action/fix_issue/evaluate_git_bisect_node.hpp"
#include "workflow/node_action/fix_issue/screenshots_collector.hpp"
#include "workflow/node_action/fix_issue/search_commits_node.hpp"
#include "workflow/node_action/fix_issue/start_git_bisect_node.hpp"
#include "workflow/node_action/fix_issue/validate_plan_node.hpp"
#include "workflow/node_action/placeholder_node.hpp"
#include "workflow/node_action/repo/checkout_pr_branch_node.hpp"
#include "workflow/node_action/repo/clone_repository_node.hpp"
#include "workflow/node_action/repo/collect_reply_comments_node.hpp"
#include "workflow/node_action/repo/create_branch_node.hpp"
#include "workflow/node_action/repo/fix_pr_comments_node.hpp"
#include "workflow/node_action/repo/init_repos_state_node.hpp"
#include "workflow/node_action/repo/rebase_onto_main_node.hpp"
#include "workflow/node_action/repo/reconcile_pr_replies_against_drift_node.hpp"
#include "workflow/node_action/rirorer/generate_documentation_node.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/process_registry.hpp"
#include "workflow/prompts/test_authoring_guidance.hpp"
#include "workflow/prompts/test_authoring_prompts.hpp"
#include "workflow/repo_manager.hpp"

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

// The context collector of that type name, over the run's collaborators.
node_action::ContextCollectorPtr make_collector(const std::string& name, const TaskCollaborators& collaborators) {
  const auto& paths = collaborators.path_manager;
  const auto& projects = collaborators.customer_projects_manager;
  if (name == "ApplicationLogPathCollector") return std::make_shared<node_action::ApplicationLogPathCollector>(paths);
  if (name == "ScreenshotsCollector") return std::make_shared<node_action::ScreenshotsCollector>(paths, collaborators.http_client);
  if (name == "GitBisectCollector") return std::make_shared<node_action::GitBisectCollector>();
  if (name == "JiraTicketCollector") return std::make_shared<node_action::JiraTicketCollector>();
  if (name == "GithubCommentsCollector")
    return std::make_shared<node_action::GithubCommentsCollector>(projects, paths);
  if (name == "GitContextCollector") return std::make_shared<node_action::GitContextCollector>(projects);
  throw core::InvalidValueError("Unknown context collector: " + name);
}

// The test-authoring guidance of the task's code-validation strategy.
const workflow::prompts::TestAuthoringGuidance& test_authoring_guidance(CodeValidationStrategy strategy) {
  return strategy == CodeValidationStrategy::DEV_CONTAINER ? workflow::prompts::DEVCONTAINER_TEST_AUTHORING
                                                           : workflow::prompts::MANUAL_TEST_AUTHORING;
}

// Where the task's pull requests' files are found: the project's folder and
// the hosting service's list of the pull request's files.
workflow::builder::PrCommittedFilesSources pr_committed_files_sources(std::shared_ptr<CustomerProjectsManager> projects) {
  return {
      .project_local_dir = [projects](const std::string& repo_name) -> std::optional<std::string> {
        const auto project = projects->find_project(repo_name);
        if (!project) return std::nullopt;
        return project->local_dir();
      },
      .changed_files = [](const data::PullRequestDataPtr& pull_request_data) { return pull_request_data->changed_files; },
  };
}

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
      : strategy_(strategy),
        projects_(collaborators.customer_projects_manager),
        collaborators_(std::move(collaborators)),
        test_authoring_prompts_(std::make_shared<const workflow::prompts::TestAuthoringPrompts>(
            test_authoring_guidance(strategy))) {}
  FixTaskNodeObject collect_context(std::vector<std::string> collector_names) override {
    if (!projects_ || !collaborators_.path_manager) return placeholder("CollectRirorerContextNode");
    std::vector<node_action::ContextCollectorPtr> collectors;
    for (const std::string& name : collector_names) collectors.push_back(make_collector(name, collaborators_));
    return std::make_shared<node_action::CollectRirorerContextNode>(std::move(collectors), collaborators_.path_manager);
  }
  FixTaskNodeObject detect_context_conflicts() override {
    if (!collaborators_.rirorer_agent || !collaborators_.path_manager) return placeholder("ContextConflictDetectionNode");
    return std::make_shared<node_action::ContextConflictDetectionNode>(collaborators_.rirorer_agent,
                                                                      collaborators_.path_manager);
  }
  FixTaskNodeObject search_commits() override {
    if (!agent_ready()) return placeholder("SearchCommitsNode");
    return std::make_shared<node_action::SearchCommitsNode>(projects_, collaborators_.rirorer_agent);
  }
  FixTaskNodeObject start_git_bisect() override {
    if (!projects_) return placeholder("StartGitBisectNode");
    return std::make_shared<node_action::StartGitBisectNode>(collaborators_.quorvelta_api_service, projects_);
  }
  FixTaskNodeObject evaluate_git_bisect() override {
    if (!projects_) return placeholder("EvaluateGitBisectNode");
    return std::make_shared<node_action::EvaluateGitBisectNode>(collaborators_.quorvelta_cli_service, projects_);
  }
  FixTaskNodeObject debug_and_plan() override {
    if (!agent_ready()) return placeholder("DebugAndPlanNode");
    return std::make_shared<node_action::DebugAndPlanNode>(projects_, collaborators_.rirorer_agent,
                                                           test_authoring_prompts_);
  }
  // The lint's projects and work directory are taken once, for the graph being built.
  FixTaskNodeObject validate_plan() override {
    if (!projects_) return placeholder("ValidatePlanNode");
    services::plan_lint::LintProjects lint_projects(projects_->projects.begin(), projects_->projects.end());
    return std::make_shared<node_action::ValidatePlanNode>(
        std::make_shared<const services::plan_lint::PlanLintService>(std::move(lint_projects)), workdir());
  }
  FixTaskNodeObject archive_failed_plan() override {
    if (!projects_) return placeholder("ArchiveFailedPlanNode");
    return std::make_shared<node_action::ArchiveFailedPlanNode>(projects_);
  }
  FixTaskNodeObject implement() override {
    if (!step_ready()) return placeholder("implement_step");
    return node_action::implement_step(collaborators_.rirorer_agent, test_authoring_prompts_, collaborators_.path_manager);
  }
  FixTaskNodeObject self_review() override {
    if (!step_ready()) return placeholder("self_review_step");
    return node_action::self_review_step(collaborators_.rirorer_agent, collaborators_.path_manager);
  }
  FixTaskNodeObject self_review_with_pr_files() override {
    if (!step_ready()) return placeholder("_self_review_node");
    return node_action::self_review_with_pr_files_step(
        collaborators_.rirorer_agent, collaborators_.path_manager,
        [projects = projects_](const FixTaskState& state) {
          return workflow::builder::extract_pr_committed_files(state, pr_committed_files_sources(projects));
        });
  }
  FixTaskNodeObject direct_request() override {
    if (!step_ready()) return placeholder("direct_request_step");
    return node_action::direct_request_step(collaborators_.rirorer_agent);
  }
  FixTaskNodeObject verify_prior_iteration_work() override {
    if (!step_ready()) return placeholder("verify_prior_iteration_work_step");
    return node_action::verify_prior_iteration_work_step(collaborators_.rirorer_agent);
  }
  FixTaskNodeObject fix_start_app_errors() override {
    if (!step_ready()) return placeholder("fix_errors_node");
    return node_action::fix_errors_node(collaborators_.rirorer_agent, collaborators_.path_manager);
  }
  FixTaskNodeObject review_start_app_fixes() override {
    if (!step_ready()) return placeholder("review_changes_node");
    return node_action::review_changes_node(collaborators_.rirorer_agent, collaborators_.path_manager);
  }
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
  // The planning nodes work through the task's projects and its coding agent.
  bool agent_ready() const { return projects_ && collaborators_.rirorer_agent; }
  // The code-changing steps also ask the run's PathManager for the work directory.
  bool step_ready() const { return agent_ready() && collaborators_.path_manager; }
  std::string workdir() const {
    return collaborators_.path_manager ? collaborators_.path_manager->get_workdir() : projects_->get_workdir();
  }

  CodeValidationStrategy strategy_;
  std::shared_ptr<CustomerProjectsManager> projects_;
  TaskCollaborators collaborators_;
  std::shared_ptr<const workflow::prompts::TestAuthoringPrompts> test_authoring_prompts_;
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
      .app = std::make_shared<ProductionAppNodeFactory>(collaborators),
      .tests = std::make_shared<ProductionTestNodeFactory>(collaborators),
      .coding = std::make_shared<ProductionCodingNodeFactory>(code_validation_strategy, collaborators),
      .pull_request = std::make_shared<ProductionPullRequestNodeFactory>(collaborators),
      .docs = std::make_shared<ProductionDocsNodeFactory>(collaborators),
      .questions = std::make_shared<ProductionRouteQuestions>(collaborators.customer_projects_manager,
                                                              collaborators.path_manager),
  };
}

}  // namespace rirorer::cli
