/*
 * Prepares the inputs of a graph assembly. Workspace turns folder names under its temporary
 * directory into repository specs and a workspace spec, whose resolver callback writes what it was
 * asked back into the Workspace. request_for then joins such a spec with a task, a platform that
 * knows no task and the fake container makers. A test reads the recorded resolver calls after the
 * assembly has run.
 */
#pragma once
// A task's workspace in a temporary folder and the request that assembles
// its graph (the dev-container road over fakes), for the tests of the graph
// assembly and of the production wiring.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/fakes/services/quorvelta/api/fake_quorvelta_api_service.hpp"
#include "services/git/hosting/no_op/no_op_git_api_service.hpp"
#include "testing/temp_dir.hpp"
#include "testing/workflow/task_setup/fake_dev_container_road.hpp"
#include "workflow/builder/agent/agent_workflow_resolver.hpp"
#include "workflow/customer_project_manager/task_workspace_spec.hpp"
#include "workflow/fix_task_workflow_request.hpp"
#include "workflow/repo_manager.hpp"
#include "support/http/curl_http_client.hpp"

namespace rirorer::workflow::task_setup {

using customer_project_manager::CustomerRepositorySpec;
using customer_project_manager::TaskWorkspaceSpec;

// The platform as the phase middleware meets it: no task, so no phase.
inline std::shared_ptr<rirorer::testing::FakeQuorveltaApiService> quiet_platform() {
  auto api = std::make_shared<rirorer::testing::FakeQuorveltaApiService>();
  // An empty optional says that the task was not found, whatever id is asked for.
  api->on_get_task = [](const std::string&) { return std::optional<data::RirorerTask>(); };
  return api;
}

// The spec returned by make() holds a callback that captures this object by address, so a
// Workspace must stay in place and outlive every use of that spec.
struct Workspace {
  rirorer::testing::TempDir dir;
  std::vector<std::pair<std::string, std::string>> resolver_calls;  // (folder, repo name)
  // Filled together with resolver_calls, so the same index in both describes one call. Holding
  // shared pointers keeps the providers alive for as long as the Workspace lives.
  std::vector<std::shared_ptr<services::git::provider::GitServiceProvider>> resolver_providers;

  data::RepositoryIntegration repo(const std::string& name) {
    data::RepositoryIntegration integration;
    integration.repo_name = name;
    // The token is derived from the name, so repositories with different names carry different
    // tokens: "acme/api" gets "tok-acme/api".
    integration.personal_access_token = "tok-" + name;
    return integration;
  }
  // The folder is relative to the temporary directory: "api" gives "<dir>/api" for the working
  // copy and "<dir>/logs/api" for the logs. Neither folder is created here.
  customer_project_manager::CustomerRepositorySpecPtr repository(const std::string& name, const std::string& folder) {
    return std::make_shared<const CustomerRepositorySpec>(repo(name), (dir.path() / folder).string(),
                                                          (dir.path() / "logs" / folder).string(), std::nullopt, false,
                                                          true);
  }
  std::shared_ptr<const TaskWorkspaceSpec> make(std::vector<customer_project_manager::CustomerRepositorySpecPtr> repos,
                                                std::size_t runner) {
    // `runner` is an index into `repos`, and at() throws std::out_of_range when it is too large or
    // the list is empty. The pointer is copied out before `repos` is moved below, and it shares
    // the very spec that the list holds.
    auto runner_spec = repos.at(runner);
    return std::make_shared<const TaskWorkspaceSpec>(
        dir.str(), std::move(repos), runner_spec,
        [this](const std::string& folder, const data::RepositoryIntegration& integration,
               const std::shared_ptr<services::git::provider::GitServiceProvider>& provider) {
          resolver_calls.emplace_back(folder, integration.repo_name.value_or(""));
          resolver_providers.push_back(provider);
          // Each call makes a new manager over the provider it was given, with a hosting client
          // that does nothing. A missing repository name becomes an empty string, both here and in
          // the record.
          return std::make_shared<RepoManager>(provider, std::make_shared<services::git::NoOpGitApiService>(
                                                   services::git::TokenSource::REPOSITORY_SETTINGS),
                                               integration.repo_name.value_or(""), integration.main_branch, folder);
        });
  }
};

inline FixTaskWorkflowRequest request_for(std::shared_ptr<const data::RirorerTask> task,
                                                      std::shared_ptr<const TaskWorkspaceSpec> workspace) {
  // The task and the workspace are moved in, while the platform, configuration and HTTP client are
  // new for each request, so requests share none of these.
  return FixTaskWorkflowRequest{
      .agent_strategy = AgentWorkFlowStrategy::USING_CLAUDE_CODE,
      .rirorer_task = std::move(task),
      .config = std::make_shared<WorkflowConfig>(),
      .path_manager = nullptr,
      .quorvelta_api_service = quiet_platform(),
      .quorvelta_cli_service = nullptr,
      .task_workspace_spec = std::move(workspace),
      .agent_workflow_factory = builder::build_agent_workflow_factory(false),
      .code_review_model = "OPUS",
      .code_generation_model = "OPUS",
      // The chat model is built, never called.
      .http_client = std::make_shared<http::CurlHttpClient>(),
      // A task without a strategy takes the dev-container road: over fakes here.
      .make_devcontainer_manager = unrecorded_fake_managers(),
      .dev_container_server_maker = unrecorded_fake_servers(),
  };
}

// Passing std::nullopt leaves the strategy unset, which is the case that leads to the
// dev-container road; a string is stored as given.
inline std::shared_ptr<const data::RirorerTask> static_analysis_task(std::optional<std::string> strategy) {
  data::RirorerTask task;
  task.id = "T-1";
  task.type = data::RirorerTaskType::FIX;
  task.codeValidationStrategy = std::move(strategy);
  return std::make_shared<const data::RirorerTask>(task);
}

}  // namespace rirorer::workflow::task_setup
