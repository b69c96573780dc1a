/*
 * Asks the platform's API service to expose the runner application over HTTPS and records the URLs
 * it returns. The node checks the task's permission first, then reads the ports from the runner
 * project's compose file, and calls the service only when there are ports to send. A step that
 * yields nothing is logged and ends the node with the state unchanged, so the workflow goes on
 * without HTTPS.
 */
#include "workflow/node_action/core/enable_https_node.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/quorvelta/api/quorvelta_api_service.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext_json.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/docker_compose_utils.hpp"
#include "utils/pelverin_folders.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/state_utils.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.core.enable_https_node"> enable_https_node_logger{};

// The published port mappings of the runner's compose file; absent (after
// its line) when there are none to send.
std::optional<std::vector<std::string>> ports_to_expose(const std::string& project_path) {
  auto& log = enable_https_node_logger();
  // With an error code argument, is_directory answers false on a file system error instead of
  // throwing, so an unreadable path takes the same skip as a missing one.
  std::error_code ignored;
  if (project_path.empty() || !std::filesystem::is_directory(project_path, ignored)) {
    log.warn_ui("No project_path or not a directory. Skipping enable-https request.");
    return std::nullopt;
  }
  const std::string tool_folder = utils::resolve_quorvelta_path(project_path);
  const auto compose_file = utils::find_docker_compose_file(tool_folder);
  if (!compose_file) {
    log.warn_ui("Docker compose file not found at {}. Cannot determine ports for enable-https.", tool_folder);
    return std::nullopt;
  }
  std::vector<std::string> ports;
  // Only the port extraction is covered: a std::exception from it becomes a logged skip, while one
  // from the path lookups above leaves the function.
  try {
    ports = utils::extract_published_ports_from_compose(*compose_file);
  } catch (const std::exception& error) {
    log.error_ui("Failed to extract ports from docker-compose: {}", error.what());
    return std::nullopt;
  }
  if (ports.empty()) {
    log.warn_ui("No published ports found in docker-compose. Skipping enable-https request.");
    return std::nullopt;
  }
  return ports;
}

}  // namespace

EnableHttpsNode::EnableHttpsNode(
    std::shared_ptr<services::quorvelta::QuorveltaApiService> quorvelta_api_service,
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager)
    : quorvelta_api_service(std::move(quorvelta_api_service)),
      customer_projects_manager(std::move(customer_projects_manager)) {}

FixTaskState EnableHttpsNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = enable_https_node_logger();
  log.info_ui("Node Action: ---ENABLE HTTPS---");
  // An absent key and a null task both become a null pointer here, so has_allow_https gets one
  // form of "no task".
  const state::RirorerTaskPtr task = state.rirorer_task.value_or(nullptr);
  if (!has_allow_https(task)) {
    log.info_ui("allowHttps is not set. Skipping enable-https request.");
    return state;
  }
  const auto& runner = customer_projects_manager->runner_project();
  // Unlike the skips around it, a missing runner project raises an error and does not return the
  // state.
  if (!runner) throw core::RuntimeError("The task has no runner project");
  const auto ports = ports_to_expose(runner->project_path());
  if (!ports) return state;

  // Dereferencing task rests on the has_allow_https check above, so this line has to stay below
  // it.
  const std::string task_id = task->id.value_or("");
  log.info_ui("Calling enable-https for task {} with ports: {}", task_id, core::py_repr(core::Json(*ports)));
  const auto urls = quorvelta_api_service->enable_https(task_id, *ports);
  // No result and an empty list are told apart only for the log line; either way deployed_app_urls
  // keeps its earlier value.
  if (!urls) {
    log.warn_ui("enable-https request failed. Continuing workflow.");
    return state;
  }
  if (urls->empty()) {
    log.warn_ui("enable-https returned no URLs. Continuing workflow.");
    return state;
  }
  log.info_ui("HTTPS enabled successfully.");
  for (const auto& url : *urls) log.info_ui("  HTTPS URL: {}", url);
  FixTaskState update;
  // The field has two optional layers: the outer one marks the key as set, the inner one holds the
  // list. AccessNewFeatureNode unwraps both before it reads the URLs.
  update.deployed_app_urls = std::optional<std::vector<std::string>>(*urls);
  return update;
}

}  // namespace rirorer::workflow::node_action
