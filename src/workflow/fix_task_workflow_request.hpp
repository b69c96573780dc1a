#pragma once
// What a task's graph is built from: the task loop fills one request per run
// of a task, and the graph assembly builds the graph from it. Both sides
// know only this record and the function type, not each other.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "workflow/agent_workflow_strategy.hpp"
#include "workflow/fix_task_graph.hpp"
#include "workflow/workflow_config.hpp"

namespace rirorer::data {
struct RirorerTask;
}  // namespace rirorer::data
namespace rirorer::http {
class HttpClient;
}  // namespace rirorer::http
namespace rirorer::services::claudecode {
struct DevContainerServerMaker;
}  // namespace rirorer::services::claudecode
namespace rirorer::services::devcontainer {
class BuildPaths;
class DevContainerManager;
struct RepoLocation;
}  // namespace rirorer::services::devcontainer
namespace rirorer::services::quorvelta {
class QuorveltaApiService;
class QuorveltaCliService;
}  // namespace rirorer::services::quorvelta
namespace rirorer::workflow::customer_project_manager {
class TaskWorkspaceSpec;
}  // namespace rirorer::workflow::customer_project_manager
namespace rirorer::workflow::builder {
// The factory of coding agents (defined with the agent factories); carried
// through the run, never called by the task loop.
class AgentWorkflowFactory;
}  // namespace rirorer::workflow::builder

namespace rirorer::workflow {

class PathManager;

using ApiServicePtr = std::shared_ptr<services::quorvelta::QuorveltaApiService>;
using CliServicePtr = std::shared_ptr<services::quorvelta::QuorveltaCliService>;
using AgentWorkflowFactoryPtr = std::shared_ptr<builder::AgentWorkflowFactory>;
using TaskWorkspaceSpecPtr = std::shared_ptr<const customer_project_manager::TaskWorkspaceSpec>;

// Makes the one dev-container manager of a task on the dev-container road,
// over its build paths and repositories; it starts nothing.
using DevContainerManagerMaker = std::function<std::shared_ptr<services::devcontainer::DevContainerManager>(
    const services::devcontainer::BuildPaths& build_paths,
    const std::vector<services::devcontainer::RepoLocation>& repo_locations)>;
using DevContainerServerMakerPtr = std::shared_ptr<const services::claudecode::DevContainerServerMaker>;

// Model type used when the task names none (or the empty text).
inline constexpr const char* DEFAULT_MODEL_TYPE = "OPUS";

struct FixTaskWorkflowRequest {
  AgentWorkFlowStrategy agent_strategy;
  std::shared_ptr<const data::RirorerTask> rirorer_task;
  WorkflowConfigPtr config;
  std::shared_ptr<const PathManager> path_manager;
  ApiServicePtr quorvelta_api_service;
  CliServicePtr quorvelta_cli_service;
  TaskWorkspaceSpecPtr task_workspace_spec;
  AgentWorkflowFactoryPtr agent_workflow_factory;
  std::string code_review_model;      // selects the chat model of the review steps
  std::string code_generation_model;  // the model type given to the coding agent
  // The run's one HTTP client, for the chat models, the application probes
  // and the nodes' downloads; the command line gives it. Required.
  std::shared_ptr<http::HttpClient> http_client;
  // The dev-container road's manager and tool server, which the command
  // line gives (the assembly names no tool server); required under
  // DEV_CONTAINER.
  DevContainerManagerMaker make_devcontainer_manager;
  DevContainerServerMakerPtr dev_container_server_maker;
};

// Builds the task's compiled graph; errors reach the caller.
using FixTaskWorkflowBuilder = std::function<FixTaskGraph(const FixTaskWorkflowRequest& request)>;

}  // namespace rirorer::workflow
