#pragma once
// The operations behind the worker's three commands, the start-up tail they
// share, and the builders they hand it.
//
//   task_run_self_hosted(options);   // rirorer task-run-self-hosted ...
//   task_run(options);               // rirorer-full task-run ...
//   task_run_with_mock_task(options);// rirorer-full task-run-with-mock-task ...
//
// Each operation receives the parsed options (cli_app.hpp), prepares its
// run (log file, work and state directories, workflow configuration, task
// source, builders) and hands over to the common tail, which enters the
// task loop and returns when the loop ends. An operation catches nothing:
// its checks raise with fixed messages before the first poll, and every error
// reaches the command line, which prints it and ends with a failure status.
//
// The commands that talk to the platform check its address settings first
// (services/quorvelta/api/endpoint_settings.hpp), before anything is created.
// The self-hosted command holds its work folder for the whole run (one
// worker per folder, workflow/setup/work_folder_lock.hpp), checks the
// operator's clones (each a folder and a git work tree; the runner among
// them) and refuses a PELVERIN_GIT_TOKEN of blanks before its first poll;
// what would cost only a task that names no repositories it warns of there
// (given_clones_warnings), and so of a work folder open to other users, of
// pull requests no backend could open and of programs a task runs that
// cannot be started (startup_warnings.hpp).
//
//   operation              tokens (rirorer, suite)   task source                       acquisition default
//   task_run_self_hosted   --auth-token twice         SelfHostedRirorerTaskFetcher      wait_for_available
//   task_run               the two tokens             ByTaskIdRirorerTaskFetcher        fetch_once
//   task_run_with_mock_task --auth-token twice        by id, or the task file           fetch_once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/git_remote_strategy.hpp"
#include "data/rirorer_task.hpp"
#include "data/status_response.hpp"
#include "workflow/agent_workflow_strategy.hpp"
#include "workflow/builder/agent/agent_workflow_resolver.hpp"
#include "workflow/customer_project_manager/task_workspace_spec.hpp"
#include "workflow/runner/execution/task_execution_context.hpp"
#include "workflow/runner/orchestration/task_acquisition.hpp"
#include "workflow/startup_app_strategy.hpp"
#include "workflow/workflow_config.hpp"

namespace rirorer::services::quorvelta {
class RirorerTaskFetcher;
}  // namespace rirorer::services::quorvelta
namespace rirorer::workflow::customer_project_manager {
class TaskWorkspaceSpecResolver;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::cli {

using workflow::runner::TaskAcquisition;
using workflow::ApiServicePtr;
using workflow::CliServicePtr;
using workflow::AgentWorkflowFactoryPtr;
using TaskFetcherPtr = std::shared_ptr<services::quorvelta::RirorerTaskFetcher>;
using TaskWorkspaceSpecResolverPtr = std::shared_ptr<workflow::customer_project_manager::TaskWorkspaceSpecResolver>;

// ---- the options of the three commands (absent: the option was not given) ----

struct TaskRunOptions {
  std::string task_id;
  std::string rirorer_auth_token;  // a secret
  std::string suite_auth_token;    // a secret
  std::optional<std::string> workdir;
  std::optional<std::string> log_path;
  std::optional<std::string> config_file;
  TaskAcquisition task_acquisition = TaskAcquisition::FETCH_ONCE;
  bool continue_run = false;
  bool mock_agent = false;
  std::vector<std::string> real_prompts;

  bool operator==(const TaskRunOptions&) const = default;
};

struct TaskRunSelfHostedOptions {
  std::string suite_id;
  std::string auth_token;  // a secret: the suite's API token
  std::optional<std::string> run_config;
  std::optional<std::string> workdir;
  std::optional<std::string> log_path;
  std::optional<std::string> config_file;
  std::optional<std::string> env_file;
  std::optional<std::vector<std::string>> project_path;
  std::optional<std::string> runner_repo;
  std::optional<std::vector<std::string>> base_branch;  // "<repo>=<branch>" entries
  std::optional<data::GitRemoteStrategy> git_remote;
  std::optional<std::string> git_token;  // a secret
  TaskAcquisition task_acquisition = TaskAcquisition::WAIT_FOR_AVAILABLE;
  bool mock_agent = false;
  std::optional<std::vector<std::string>> real_prompts;

  bool operator==(const TaskRunSelfHostedOptions&) const = default;
};

struct TaskRunWithMockTaskOptions {
  std::string auth_token;  // a secret
  std::optional<std::string> task_id;
  std::optional<std::string> task_path;
  std::optional<std::string> workdir;
  std::optional<std::string> project_path_file;
  std::optional<std::string> log_path;
  std::optional<std::string> config_file;
  TaskAcquisition task_acquisition = TaskAcquisition::FETCH_ONCE;
  bool mock_agent = false;
  std::vector<std::string> real_prompts;
  bool agent_only = false;

  bool operator==(const TaskRunWithMockTaskOptions&) const = default;
};

// ---- fixed texts ----

inline constexpr const char* PAT_WITHOUT_TOKEN_MESSAGE =
    "--git-remote pat requires a token. Pass --git-token or set PELVERIN_GIT_TOKEN.";
inline constexpr const char* BLANK_GIT_TOKEN_ENV_MESSAGE =
    "PELVERIN_GIT_TOKEN is set but blank. Set it to the git token, or unset it.";
inline constexpr const char* NO_PR_BACKEND_MESSAGE =
    "Cannot open pull requests in --git-remote host mode: the 'gh' CLI is not installed/authenticated and no token "
    "was provided. Run `gh auth login`, or pass --git-token / set PELVERIN_GIT_TOKEN. Aborting before running.";
inline constexpr const char* BOTH_TASK_SOURCES_MESSAGE =
    "Cannot specify both task_id and task_path. Please provide only one.";
inline constexpr const char* NO_TASK_SOURCE_MESSAGE = "Must specify either task_id or task_path.";
inline constexpr const char* PROJECT_PATH_FILE_WITH_CLONE_MESSAGE =
    "Cannot use project_path_file when clone_repository is true in config";
// task-run and task-run-with-mock-task have no folder of their own for the
// log file, so they require --log-path.
inline constexpr const char* NO_LOG_PATH_MESSAGE = "No log path specified. Provide --log-path.";
inline constexpr const char* GIT_TOKEN_ENV = "PELVERIN_GIT_TOKEN";
// The self-hosted command's suite token when --auth-token is not given.
inline constexpr const char* AUTH_TOKEN_ENV = "QUORVELTA_AUTH_TOKEN";

// ---- the builders the tail takes ----

// (path manager, startup strategy, whether the run clones the repositories
// a task names) -> the run's workspace-spec resolver.
using TaskWorkspaceSpecResolverBuilder = std::function<TaskWorkspaceSpecResolverPtr(
    std::shared_ptr<const workflow::PathManager>, workflow::StartupAppStrategy, bool clone_repository)>;

// A new real platform client built from the three values in this order,
// whose retries of the task's work end at a stop of the worker (those of the
// task's report and the phase's lines and status keep their waits).
workflow::ApiServicePtr create_quorvelta_api_service(const std::string& rirorer_auth_token, const std::string& suite_auth_token,
                                           const std::string& suite_id);
// A new real test-runner client working in `temp_path`.
workflow::CliServicePtr create_quorvelta_cli_service(const std::string& temp_path, const std::string& suite_auth_token,
                                           const std::string& suite_id);
// A new TaskWorkspaceSpecResolver whose specs carry the repository-manager
// resolver over the run's HTTP client; its folders are the worker's where
// `clone_repository` is on.
TaskWorkspaceSpecResolverPtr create_task_workspace_spec_resolver(
    std::shared_ptr<const workflow::PathManager> path_manager, workflow::StartupAppStrategy startup_strategy,
    bool clone_repository, std::optional<std::string> custom_env_file_path = std::nullopt);
// USING_CLAUDE_CODE when absent, else the argument.
workflow::AgentWorkFlowStrategy resolve_agent_strategy(std::optional<workflow::AgentWorkFlowStrategy> agent_strategy);

// The run's coding-agent factory: the real agent, or with `mock_agent` the
// mock agent that sends only the prompts named in `real_prompts` to the real
// one. The real agents get the validator tool servers (agent_tools.hpp).
std::shared_ptr<workflow::builder::AgentWorkflowFactory> build_agent_workflow_factory(
    bool mock_agent, const std::vector<std::string>& real_prompts = {});

// The testing command's builders: a QuorveltaApiServiceMock forcing
// sample_status_response() (all arguments ignored), and a
// QuorveltaCliServiceMock whose re-runs all report an error.
workflow::ApiServicePtr create_quorvelta_api_service_mock(const std::string& rirorer_auth_token,
                                                const std::string& suite_auth_token, const std::string& suite_id);
workflow::CliServicePtr create_quorvelta_cli_service_mock(const std::string& temp_path, const std::string& suite_auth_token,
                                                const std::string& suite_id);
// A new "FAILED" status reply with one critical error on test case "Test Case One".
data::StatusResponse sample_status_response();

// ---- task-run-self-hosted ----

// The options with the run configuration merged in (for those not given)
// and the git remote mode decided (host when neither source names one).
// A run configuration that cannot be read, or whose git_remote names no mode,
// raises. Creates nothing.
TaskRunSelfHostedOptions merge_run_config(TaskRunSelfHostedOptions options);

void task_run_self_hosted(const TaskRunSelfHostedOptions& options);

// ---- task-run ----

void task_run(const TaskRunOptions& options);

// ---- task-run-with-mock-task ----

void task_run_with_mock_task(const TaskRunWithMockTaskOptions& options);

}  // namespace rirorer::cli
