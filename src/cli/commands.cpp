#include "cli/commands.hpp"
#include "cli/commands_detail.hpp"

#include <cstdlib>
#include <utility>

#include "cli/dev_container_road.hpp"
#include "cli/production_node_factories.hpp"
#include "cli/run_http_client.hpp"
#include "cli/startup_warnings.hpp"
#include "data/mock_repo_path.hpp"
#include "data/pelverin_config.hpp"
#include "helper/custom_agents/agent_utils.hpp"
#include "services/git/hosting/git_api_backend_choice.hpp"
#include "services/quorvelta/api/by_task_id_rirorer_task_fetcher.hpp"
#include "services/quorvelta/api/constant_task_fetcher.hpp"
#include "services/quorvelta/api/endpoint_settings.hpp"
#include "services/quorvelta/api/quorvelta_api_service_impl.hpp"
#include "services/quorvelta/api/quorvelta_api_service_mock.hpp"
#include "services/quorvelta/cli/quorvelta_cli_service_impl.hpp"
#include "services/quorvelta/cli/quorvelta_cli_service_mock.hpp"
#include "services/quorvelta/api/self_hosted_rirorer_task_fetcher.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/git/operator_config_guard.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/log_utils.hpp"
#include "utils/sanitizer_utils.hpp"
#include "workflow/customer_project_manager/clone_inspector.hpp"
#include "workflow/customer_project_manager/task_workspace_spec_resolver.hpp"
#include "workflow/exit_request.hpp"
#include "workflow/exit_request_sleeper.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/process_registry.hpp"
#include "workflow/runner/execution/single_task_executor.hpp"
#include "workflow/runner/execution/timeout_provider.hpp"
#include "workflow/runner/mock/mock_rirorer_task.hpp"
#include "workflow/runner/orchestration/task_loop_runner.hpp"
#include "workflow/runner/orchestration/task_poller.hpp"
#include "workflow/runner/workflow_runner.hpp"
#include "workflow/setup/path_resolver.hpp"
#include "workflow/task_setup/repo_manager_resolver.hpp"
#include "workflow/task_setup/task_state_builder.hpp"
#include "workflow/task_setup/workflow_builder.hpp"

namespace rirorer::cli {
namespace {

using workflow::customer_project_manager::MockTaskWorkspaceSpecResolver;
using workflow::customer_project_manager::SelfHostedTaskWorkspaceSpecResolver;
using workflow::customer_project_manager::TaskWorkspaceSpecResolver;

constexpr logging::FileLogger<"rirorer.main"> commands_logger{};

using core::has_text;

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// The run's log folder is created by the logging set-up; these commands have
// none of their own to fall back on.
std::string require_log_path(const std::optional<std::string>& log_path) {
  if (!has_text(log_path)) throw core::InvalidValueError(NO_LOG_PATH_MESSAGE);
  return *log_path;
}

workflow::runner::SingleTaskExecutor make_task_executor() {
  return workflow::runner::SingleTaskExecutor(
      [](const workflow::FixTaskWorkflowRequest& request) {
        // The task loop fills in the task's part; the HTTP client is the run's one.
        workflow::FixTaskWorkflowRequest with_client = request;
        with_client.http_client = run_http_client();
        with_client.make_devcontainer_manager = devcontainer_manager_maker();
        with_client.dev_container_server_maker = dev_container_server_maker();
        return workflow::task_setup::build_fix_task_workflow(with_client, production_node_factories);
      },
      [](const std::shared_ptr<const data::RirorerTask>& rirorer_task) {
        return workflow::task_setup::build_task_state(rirorer_task);
      });
}

// Each run keeps what steers git in the operator's git configuration as it
// stood when the run started: what the run's own programs (the agent, a
// start script, the test runner) change of it is put back.
class OperatorConfigKeepingExecutor : public workflow::runner::TaskExecutor {
 public:
  explicit OperatorConfigKeepingExecutor(workflow::runner::TaskExecutor& inner) : inner_(inner) {}
  std::optional<workflow::TaskFinalState> execute(
      const workflow::runner::TaskExecutionContext& context) override {
    const std::unique_ptr<::rirorer::git::OperatorConfigRun> kept = ::rirorer::git::OperatorConfigRun::begin();
    return inner_.execute(context);
  }

 private:
  workflow::runner::TaskExecutor& inner_;
};

}  // namespace

// ---- builders ---------------------------------------------------------------------------------

workflow::ApiServicePtr create_quorvelta_api_service(const std::string& rirorer_auth_token, const std::string& suite_auth_token,
                                           const std::string& suite_id) {
  // The retries of the task's work end at a stop; what the stop owes (the
  // task's report, the phase's last lines) keeps its real waits.
  return std::make_shared<services::quorvelta::QuorveltaApiServiceImpl>(
      rirorer_auth_token, suite_auth_token, suite_id,
      services::quorvelta::ApiServiceOptions{
          .http_client = run_http_client(),
          .work_sleeper = std::make_shared<workflow::ExitRequestSleeper>(workflow::process_registry())});
}

workflow::CliServicePtr create_quorvelta_cli_service(const std::string& temp_path, const std::string& suite_auth_token,
                                           const std::string& suite_id) {
  return std::make_shared<services::quorvelta::QuorveltaCliServiceImpl>(temp_path, suite_auth_token, suite_id);
}

TaskWorkspaceSpecResolverPtr create_task_workspace_spec_resolver(std::shared_ptr<const workflow::PathManager> path_manager,
                                                                 workflow::StartupAppStrategy startup_strategy,
                                                                 bool clone_repository,
                                                                 std::optional<std::string> custom_env_file_path) {
  return std::make_shared<TaskWorkspaceSpecResolver>(
      std::move(path_manager), startup_strategy, std::move(custom_env_file_path),
      workflow::task_setup::repo_manager_resolver(run_http_client(), services::git::TokenSource::REPOSITORY_SETTINGS),
      clone_repository);
}

namespace {

// A fetcher that only ever serves `task_id`, with a new real client per fetch
// (suite id: the empty text).
TaskFetcherPtr create_by_task_id_fetcher(const std::string& rirorer_auth_token, const std::string& suite_auth_token,
                                          const std::string& task_id) {
  return std::make_shared<services::quorvelta::ByTaskIdRirorerTaskFetcher>(
      rirorer_auth_token, suite_auth_token, task_id, create_quorvelta_api_service);
}

}  // namespace

workflow::AgentWorkFlowStrategy resolve_agent_strategy(std::optional<workflow::AgentWorkFlowStrategy> agent_strategy) {
  return agent_strategy.value_or(workflow::AgentWorkFlowStrategy::USING_CLAUDE_CODE);
}

data::StatusResponse sample_status_response() {
  const data::Step step{.stepDescription = "Open Login Page",
                        .stepNumber = 0,
                        .originalScreenSourcePath = "path1",
                        .screenshotPath = std::nullopt,
                        .meta = data::Meta{.url = "url1", .title = "title1"},
                        .failingStep = true};
  const data::AffectedTestCase test_case{.name = "Test Case One",
                                         .uuid = "aa50c803-68bf-4b2a-980b-8f84b51230c7",
                                         .runUuid = "RUN_UUID_1",
                                         .steps = std::nullopt,
                                         .stepsToReproduce = std::vector<data::Step>{step}};
  const data::Error error{.category = "DISCREPANCY",
                          .error = "First compilation error",
                          .occurrences = 1,
                          .severity = "CRITICAL",
                          .affectedRunUuids = std::vector<std::string>{"RUN_UUID_1"},
                          .affectedTestCases = std::vector<data::AffectedTestCase>{test_case},
                          .jiraIssueUrl = std::nullopt};
  return data::StatusResponse{.detailsUrl = "",
                              .status = "FAILED",
                              .testUrl = "",
                              .overallResults = std::nullopt,
                              .errors = std::vector<data::Error>{error}};
}

workflow::ApiServicePtr create_quorvelta_api_service_mock(const std::string&, const std::string&, const std::string&) {
  return std::make_shared<services::quorvelta::QuorveltaApiServiceMock>(sample_status_response());
}

workflow::CliServicePtr create_quorvelta_cli_service_mock(const std::string&, const std::string&, const std::string&) {
  return std::make_shared<services::quorvelta::QuorveltaCliServiceMock>(true);
}

// ---- the common tail --------------------------------------------------------------------------

namespace {

// The real workspace-spec resolver, built with the run's PathManager and
// the configuration's startup strategy.
TaskWorkspaceSpecResolverBuilder default_resolver_builder() {
  return [](std::shared_ptr<const workflow::PathManager> path_manager, workflow::StartupAppStrategy startup_strategy,
            bool clone_repository) {
    return create_task_workspace_spec_resolver(std::move(path_manager), startup_strategy, clone_repository);
  };
}

// The tail's arguments, by name; the builders default to the real ones.
struct RunTaskInternalArgs {
  std::string log_file;
  workflow::setup::ResolvedWorkdir folders;
  workflow::WorkflowConfigPtr config;
  std::string rirorer_auth_token;  // a secret
  std::string suite_auth_token;    // a secret
  TaskFetcherPtr fetcher;
  workflow::AgentWorkflowFactoryPtr agent_workflow_factory;
  TaskAcquisition task_acquisition = TaskAcquisition::FETCH_ONCE;
  workflow::runner::ApiServiceBuilder quorvelta_api_service_builder = create_quorvelta_api_service;
  workflow::runner::CliServiceBuilder quorvelta_cli_service_builder = create_quorvelta_cli_service;
  TaskWorkspaceSpecResolverBuilder task_workspace_spec_resolver_builder = default_resolver_builder();
};

// The tail's arguments every command settles: its log, its folders, its
// configuration, where its tasks come from, its coding agent and how it
// takes the first task; the tokens and the builders are each command's own.
RunTaskInternalArgs tail_args(std::string log_file, workflow::setup::ResolvedWorkdir folders,
                              workflow::WorkflowConfigPtr config, TaskFetcherPtr fetcher,
                              workflow::AgentWorkflowFactoryPtr agent_workflow_factory, TaskAcquisition task_acquisition) {
  RunTaskInternalArgs args;
  args.log_file = std::move(log_file);
  args.folders = std::move(folders);
  args.config = std::move(config);
  args.fetcher = std::move(fetcher);
  args.agent_workflow_factory = std::move(agent_workflow_factory);
  args.task_acquisition = task_acquisition;
  return args;
}

// The run's folder layout (PathManager), the operator's SSH keys copied into
// the work directory, the coding agent's sub-agent files installed in the
// user's home, one workspace-spec resolver (built once with the
// configuration's startup strategy), a poller (every 300 seconds, deadline 48
// hours from here; a stop signal cuts its pauses short and lets no fetch
// start) and the execution-context factory; then the task loop with the
// single-task executor, until it ends.
void run_task_internal(const RunTaskInternalArgs& args) {
  workflow::ProcessRegistry& registry = workflow::process_registry();
  auto path_manager =
      std::make_shared<const workflow::PathManager>(args.folders.workdir, args.log_file, args.folders.state_dir);
  path_manager->copy_ssh_key();
  helper::custom_agents::load_custom_agents();
  TaskWorkspaceSpecResolverPtr task_workspace_spec_resolver =
      args.task_workspace_spec_resolver_builder(path_manager, args.config->startup_strategy,
                                                args.config->clone_repository);
  workflow::ExitRequestSleeper poll_sleeper(registry);
  workflow::runner::TaskPoller poller(args.fetcher, workflow::runner::POLLING_INTERVAL_SECONDS,
                                      std::make_shared<workflow::runner::TimeoutProvider>(
                                          workflow::runner::TIMEOUT_IN_HOURS, poll_sleeper, registry.exit_token()),
                                      args.task_acquisition, registry);
  workflow::runner::ExecutionContextFactory execution_context_factory(
      path_manager, args.config, args.rirorer_auth_token, args.suite_auth_token, args.quorvelta_api_service_builder,
      args.quorvelta_cli_service_builder, std::move(task_workspace_spec_resolver), args.agent_workflow_factory);
  workflow::runner::SingleTaskExecutor executor = make_task_executor();
  OperatorConfigKeepingExecutor keeping(executor);
  workflow::runner::run_loop_task(poller, execution_context_factory, keeping, core::system_clock(), registry);
}

}  // namespace

// ---- task-run-self-hosted ---------------------------------------------------------------------

void _validate_pr_backend(const std::vector<std::string>& project_paths, data::GitRemoteStrategy git_remote,
                          const std::optional<std::string>& git_token, const std::function<bool()>& gh_is_available) {
  if (project_paths.empty()) return;
  auto& log = commands_logger();
  if (has_text(git_token)) {
    log.info("PR backend check OK: git token available -> PR creation enabled.");
    return;
  }
  if (git_remote == data::GitRemoteStrategy::HOST &&
      (gh_is_available ? gh_is_available() : services::git::gh_cli_is_available())) {
    log.info("PR backend check OK: gh CLI authenticated -> PR creation enabled (host mode).");
    return;
  }
  throw core::InvalidValueError(NO_PR_BACKEND_MESSAGE);
}

std::map<std::string, std::string> _parse_base_branch_overrides(const std::vector<std::string>& entries) {
  std::map<std::string, std::string> overrides;
  for (const std::string& entry : entries) {
    const std::size_t sign = entry.find('=');
    const std::string repo = sign == std::string::npos ? "" : core::py_strip(entry.substr(0, sign));
    const std::string branch = sign == std::string::npos ? "" : core::py_strip(entry.substr(sign + 1));
    if (repo.empty() || branch.empty())
      throw core::InvalidValueError("Invalid --base-branch '" + entry +
                                    "'. Expected '<repo>=<branch>', e.g. 'pokemon-backend=develop'.");
    overrides[repo] = branch;
  }
  return overrides;
}

TaskRunSelfHostedOptions merge_run_config(TaskRunSelfHostedOptions options) {
  if (!options.project_path) options.project_path.emplace();
  if (!options.base_branch) options.base_branch.emplace();
  if (!options.real_prompts) options.real_prompts.emplace();
  const bool git_remote_provided = options.git_remote.has_value();

  if (options.run_config) {
    const data::PelverinConfig cfg = data::load_pelverin_config(*options.run_config);
    if (!options.workdir) options.workdir = cfg.workdir;
    if (options.project_path->empty() && !cfg.repos.empty())
      for (const data::PelverinRepoConfig& repo : cfg.repos) options.project_path->push_back(repo.path);
    if (!options.runner_repo && has_text(cfg.runner)) options.runner_repo = cfg.runner;
    if (options.base_branch->empty())
      for (const data::PelverinRepoConfig& repo : cfg.repos)
        if (has_text(repo.base_branch)) options.base_branch->push_back(repo.repo_name() + "=" + *repo.base_branch);
    if (has_text(cfg.git_remote) && !git_remote_provided)
      options.git_remote = core::from_text<data::GitRemoteStrategy>(*cfg.git_remote);
  }
  if (!options.git_remote) options.git_remote = data::GitRemoteStrategy::HOST;
  return options;
}

namespace {

// --git-token, else PELVERIN_GIT_TOKEN (set but empty: no token). A value of
// blanks alone would pass for a token at every check and authenticate nobody.
std::optional<std::string> resolve_git_token(const std::optional<std::string>& given) {
  if (has_text(given)) return given;
  std::optional<std::string> from_environment = environment(GIT_TOKEN_ENV);
  if (has_text(from_environment) && core::py_strip(*from_environment).empty())
    throw core::InvalidValueError(BLANK_GIT_TOKEN_ENV_MESSAGE);
  return from_environment;
}

// The operator's checkouts before the first poll. A wrong clone or runner
// found only once a task is claimed would cost that task: it stops the
// start. What would cost only a task that names no repositories is said, not
// refused: start-up cannot know whether the tasks will name theirs.
void check_checkouts(const TaskRunSelfHostedOptions& options, const std::string& workdir,
                     const std::map<std::string, std::string>& base_branch_overrides) {
  namespace clones = workflow::customer_project_manager;
  clones::check_given_clones(*options.project_path, options.runner_repo);
  for (const std::string& warning : clones::given_clones_warnings(
           clones::operator_clone_paths(*options.project_path, workdir), options.runner_repo, base_branch_overrides))
    commands_logger().warning("{}", warning);
}

// One start-up check, not started once a stop is taken, and its answer
// dropped when the stop came while it ran: the stop's clean-up may be what
// ended its program.
template <class Check>
auto unless_stopped(const Check& check) {
  const workflow::ProcessRegistry& registry = workflow::process_registry();
  workflow::leave_if_exit_requested(registry);
  auto answer = check();
  workflow::leave_if_exit_requested(registry);
  return answer;
}

// What the checkouts' check cannot see and tasks would pay for: pull
// requests no backend can open, a rewrite of the hosting service's address
// that the token road cannot follow, and the programs a task runs that
// cannot be started. Said, not refused: the operator may mend them while the worker
// waits for its first task.
void warn_of_missing_tools(const TaskRunSelfHostedOptions& options, const std::string& workdir,
                           const std::optional<std::string>& git_token, const std::function<bool()>& gh_is_available) {
  auto& log = commands_logger();
  for (const std::string& warning : unless_stopped([&] {
         return pull_request_warnings(
             workflow::customer_project_manager::operator_clone_paths(*options.project_path, workdir),
             *options.git_remote, git_token, gh_is_available);
       }))
    log.warning("{}", warning);
  for (const std::string& warning : unless_stopped(address_rewrite_warnings)) log.warning("{}", warning);
  const bool runs_real_agent = !options.mock_agent || !options.real_prompts->empty();
  for (const ProgramCheck& check : missing_program_checks(runs_real_agent, workdir))
    if (const std::optional<std::string> warning = unless_stopped(check)) log.warning("{}", *warning);
}

// The resolver of the self-hosted command: the operator's checkouts (or
// clones) with the token, remote mode, runner and base branches it gave.
TaskWorkspaceSpecResolverBuilder self_hosted_resolver_builder(const TaskRunSelfHostedOptions& options,
                                                              std::optional<std::string> git_token,
                                                              std::map<std::string, std::string> base_branch_overrides) {
  return [env_file = options.env_file, project_paths = *options.project_path, git_token = std::move(git_token),
          git_remote = *options.git_remote, runner_repo = options.runner_repo,
          base_branch_overrides = std::move(base_branch_overrides)](
             std::shared_ptr<const workflow::PathManager> path_manager, workflow::StartupAppStrategy startup_strategy,
             bool clone_repository) -> TaskWorkspaceSpecResolverPtr {
    workflow::customer_project_manager::SelfHostedOptions self_hosted{
        .project_paths = project_paths,
        .git_token = git_token,
        .git_remote_strategy = git_remote,
        .runner_repo = runner_repo,
        .base_branch_overrides = base_branch_overrides,
        .clone_inspector = std::make_shared<workflow::customer_project_manager::GitCloneInspector>(),
        .clone_repo_manager_resolver = workflow::task_setup::repo_manager_resolver(
            run_http_client(), services::git::TokenSource::WORKER_SETTINGS),
        .clone_repository = clone_repository,
    };
    return std::make_shared<SelfHostedTaskWorkspaceSpecResolver>(
        std::move(path_manager), startup_strategy, env_file,
        workflow::task_setup::repo_manager_resolver(run_http_client(), services::git::TokenSource::REPOSITORY_SETTINGS),
        std::move(self_hosted));
  };
}

}  // namespace

void task_run_self_hosted(const TaskRunSelfHostedOptions& given) {
  services::quorvelta::check_endpoint_settings();
  auto& log = commands_logger();
  const TaskRunSelfHostedOptions options = merge_run_config(given);
  const std::vector<std::string>& project_paths = *options.project_path;
  const data::GitRemoteStrategy git_remote = *options.git_remote;

  // Held until the process ends: a second worker in this folder would share
  // its state file, logs and clones.
  const workflow::setup::HeldWorkdir held = workflow::setup::resolve_workdir_self_hosted(options.workdir);
  const workflow::setup::ResolvedWorkdir& resolved = held.folders;
  const std::string log_folder = has_text(options.log_path)
                                     ? *options.log_path
                                     : resolved.workdir + "/" + std::string(workflow::SELF_HOSTED_LOG_FOLDER);
  const std::string log_file = utils::setup_logging(log_folder);

  auto config = std::make_shared<workflow::WorkflowConfig>(workflow::load_config(options.config_file));

  std::optional<std::string> git_token = resolve_git_token(options.git_token);
  if (git_token) utils::register_secret(*git_token);
  if (git_remote == data::GitRemoteStrategy::PAT && !has_text(git_token))
    throw core::InvalidValueError(PAT_WITHOUT_TOKEN_MESSAGE);
  // `gh` is asked once: the checkouts' check and the warnings share its answer.
  std::optional<bool> gh_answer;
  const std::function<bool()> gh_is_available = [&gh_answer] {
    if (!gh_answer) gh_answer = services::git::gh_cli_is_available();
    return *gh_answer;
  };
  _validate_pr_backend(project_paths, git_remote, git_token, gh_is_available);
  log.info("PR backend validation passed; proceeding to poll for tasks.");

  if (!project_paths.empty()) {
    config->clone_repository = false;
    log.info("Self-hosted with --project-path: disabling clone_repository (repos already cloned).");
  }
  std::map<std::string, std::string> base_branch_overrides = _parse_base_branch_overrides(*options.base_branch);
  // The unit makes its work folder private; one given by hand may not be.
  if (const auto warning = work_folder_warning(resolved.workdir)) log.warning("{}", *warning);
  check_checkouts(options, resolved.workdir, base_branch_overrides);
  warn_of_missing_tools(options, resolved.workdir, git_token, gh_is_available);

  auto fetcher = std::make_shared<services::quorvelta::SelfHostedRirorerTaskFetcher>(
      options.suite_id, options.auth_token, create_quorvelta_api_service);

  TaskWorkspaceSpecResolverBuilder resolver_builder =
      self_hosted_resolver_builder(options, git_token, std::move(base_branch_overrides));

  workflow::AgentWorkflowFactoryPtr agent_workflow_factory = build_agent_workflow_factory(options.mock_agent, *options.real_prompts);

  RunTaskInternalArgs args =
      tail_args(log_file, resolved, config, fetcher, agent_workflow_factory, options.task_acquisition);
  args.rirorer_auth_token = args.suite_auth_token = options.auth_token;
  args.task_workspace_spec_resolver_builder = std::move(resolver_builder);
  try {
    run_task_internal(args);
  } catch (...) {
    log.info("Log file: {}", log_file);
    throw;
  }
  log.info("Log file: {}", log_file);
}

// ---- task-run ---------------------------------------------------------------------------------

void task_run(const TaskRunOptions& options) {
  services::quorvelta::check_endpoint_settings();
  const std::string log_file = utils::setup_logging(require_log_path(options.log_path));
  const workflow::setup::ResolvedWorkdir resolved =
      options.continue_run ? workflow::setup::resolve_workdir_continue(options.workdir) : workflow::setup::resolve_workdir(options.workdir);
  auto config = std::make_shared<workflow::WorkflowConfig>(workflow::load_config(options.config_file));
  TaskFetcherPtr fetcher =
      create_by_task_id_fetcher(options.rirorer_auth_token, options.suite_auth_token, options.task_id);
  workflow::AgentWorkflowFactoryPtr agent_workflow_factory = build_agent_workflow_factory(options.mock_agent, options.real_prompts);
  RunTaskInternalArgs args =
      tail_args(log_file, resolved, config, fetcher, agent_workflow_factory, options.task_acquisition);
  args.rirorer_auth_token = options.rirorer_auth_token;
  args.suite_auth_token = options.suite_auth_token;
  run_task_internal(args);
}

// ---- task-run-with-mock-task ------------------------------------------------------------------

namespace {

// The agent-only run: the task's initial state, the agent-only graph, one
// run of it; what the graph ends with is not looked at. Like a task of the
// task loop, it runs under an exit-request scope: a signal meanwhile is
// cleaned up on the signal thread and this thread then leaves through
// ExitRequest (also when the clean-up is what ended the set-up, the
// dev-container activation running there), so the program ends one way, by
// the ordinary exit.
void run_agent_only(const std::shared_ptr<data::RirorerTask>& rirorer_task,
                     const std::shared_ptr<const workflow::PathManager>& path_manager,
                     const std::shared_ptr<const workflow::customer_project_manager::TaskWorkspaceSpec>& task_workspace_spec,
                     workflow::StartupAppStrategy startup_strategy, const workflow::AgentWorkflowFactoryPtr& agent_workflow_factory,
                     std::optional<workflow::AgentWorkFlowStrategy> agent_strategy = std::nullopt) {
  workflow::ProcessRegistry& registry = workflow::process_registry();
  std::optional<workflow::state::FixIssueGraphState> state;
  workflow::FixTaskGraph workflow_graph;
  workflow::ExitRequestRun steps;
  steps.build = [&] {
    state = workflow::task_setup::build_task_state(rirorer_task);
    const workflow::AgentWorkFlowStrategy agent_strategy_resolved = resolve_agent_strategy(agent_strategy);
    workflow_graph = workflow::task_setup::build_agent_only_workflow({
        .rirorer_task = rirorer_task,
        .path_manager = path_manager,
        .task_workspace_spec = task_workspace_spec,
        .agent_workflow_factory = agent_workflow_factory,
        .startup_strategy = startup_strategy,
        .agent_strategy = agent_strategy_resolved,
        .http_client = run_http_client(),
        .make_devcontainer_manager = devcontainer_manager_maker(),
        .dev_container_server_maker = dev_container_server_maker(),
    }, production_node_factories);
  };
  // The runner has logged and cleaned up whatever ended the graph.
  steps.run = [&] { workflow::runner::run(*workflow_graph, workflow::FixTaskState(*state), registry); };
  workflow::run_under_exit_request(registry, steps);
}

}  // namespace

namespace {

// Where the testing command's task comes from: the platform by id, or a
// task file served as it is.
struct MockTaskSource {
  TaskFetcherPtr fetcher;
  std::shared_ptr<data::RirorerTask> task;
};

MockTaskSource load_mock_task(const TaskRunWithMockTaskOptions& options) {
  auto& log = commands_logger();
  MockTaskSource source;
  if (has_text(options.task_id)) {
    source.fetcher = create_by_task_id_fetcher(options.auth_token, options.auth_token, *options.task_id);
    source.task = std::make_shared<data::RirorerTask>(*source.fetcher->fetch_available_task());
    log.debug_ui("Fetched task from API: {}", data::repr(*source.task));
  } else {
    source.task =
        std::make_shared<data::RirorerTask>(workflow::runner::build_mock_rirorer_task_from_file(*options.task_path));
    log.debug_ui("Loaded mock task from file: {}", data::repr(*source.task));
    source.fetcher = std::make_shared<services::quorvelta::ConstantTaskFetcher>(*source.task);
  }
  return source;
}

// The testing command's work and state directories and its workspace
// resolver: the project-path file's checkouts, or the usual work directory.
struct MockWorkspace {
  workflow::setup::ResolvedWorkdir folders;
  TaskWorkspaceSpecResolverBuilder resolver_builder;
};

MockWorkspace resolve_mock_workspace(const TaskRunWithMockTaskOptions& options, const data::RirorerTask& task) {
  auto& log = commands_logger();
  MockWorkspace workspace;
  if (!has_text(options.project_path_file)) {
    workspace.folders = workflow::setup::resolve_workdir(options.workdir);
    log.debug_ui("Resolved workdir: {}", workspace.folders.workdir);
    workspace.resolver_builder = default_resolver_builder();
    return workspace;
  }
  std::vector<data::MockProjectPath> project_paths = data::MockProjectPath::from_file(*options.project_path_file);
  const std::string workdir = workflow::setup::resolve_workdir_with_mock_paths(options.workdir, project_paths);
  workspace.folders = {.workdir = workdir, .state_dir = workdir};
  log.debug_ui("Resolved workdir with mock paths: {}", workdir);
  data::validate_mock_project_path(workdir, project_paths,
                                   task.settings ? task.settings->repositories
                                                 : std::vector<data::RepositoryIntegration>());
  workspace.resolver_builder = [project_paths](std::shared_ptr<const workflow::PathManager> path_manager,
                                               workflow::StartupAppStrategy startup_strategy, bool)
      -> TaskWorkspaceSpecResolverPtr {
    return std::make_shared<MockTaskWorkspaceSpecResolver>(std::move(path_manager), project_paths, startup_strategy,
                                                           workflow::task_setup::mock_repo_manager_resolver(run_http_client()));
  };
  return workspace;
}

}  // namespace

void task_run_with_mock_task(const TaskRunWithMockTaskOptions& options) {
  const std::string log_file = utils::setup_logging(require_log_path(options.log_path));

  const bool by_id = has_text(options.task_id);
  const bool by_file = has_text(options.task_path);
  if (by_id && by_file) throw core::InvalidValueError(BOTH_TASK_SOURCES_MESSAGE);
  if (!by_id && !by_file) throw core::InvalidValueError(NO_TASK_SOURCE_MESSAGE);

  auto config = std::make_shared<workflow::WorkflowConfig>(workflow::load_config(options.config_file));
  if (config->clone_repository && has_text(options.project_path_file))
    throw core::InvalidValueError(PROJECT_PATH_FILE_WITH_CLONE_MESSAGE);

  const MockTaskSource source = load_mock_task(options);
  // The mock services never report: polling the task again would run it again.
  const TaskAcquisition task_acquisition = workflow::runner::task_acquisition_for_mock_services(options.task_acquisition);
  const MockWorkspace workspace = resolve_mock_workspace(options, *source.task);

  workflow::AgentWorkflowFactoryPtr agent_workflow_factory =
      build_agent_workflow_factory(options.mock_agent, options.real_prompts);

  if (options.agent_only) {
    auto path_manager =
        std::make_shared<const workflow::PathManager>(workspace.folders.workdir, log_file, workspace.folders.state_dir);
    path_manager->copy_ssh_key();
    helper::custom_agents::load_custom_agents();
    auto task_workspace_spec = std::make_shared<const workflow::customer_project_manager::TaskWorkspaceSpec>(
        workspace.resolver_builder(path_manager, config->startup_strategy, config->clone_repository)
            ->resolve(*source.task));
    run_agent_only(source.task, path_manager, task_workspace_spec, config->startup_strategy, agent_workflow_factory);
    return;
  }

  RunTaskInternalArgs args =
      tail_args(log_file, workspace.folders, config, source.fetcher, agent_workflow_factory, task_acquisition);
  args.rirorer_auth_token = args.suite_auth_token = options.auth_token;
  args.quorvelta_api_service_builder = create_quorvelta_api_service_mock;
  args.quorvelta_cli_service_builder = create_quorvelta_cli_service_mock;
  args.task_workspace_spec_resolver_builder = workspace.resolver_builder;
  run_task_internal(args);
}

}  // namespace rirorer::cli
