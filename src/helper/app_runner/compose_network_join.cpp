// Joins the worker's own container to the network of the main application
// container, best effort: every outcome is only logged.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "helper/app_runner/docker_compose_manager.hpp"
#include "helper/app_runner/docker_compose_manager_detail.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_parse.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::helper::app_runner {
namespace {

using detail::logger;

const char* const kFailed = "Network connect failed (use RIRORER_APP_HOST=172.17.0.1 if needed): ";

// The first "_default" network by code point, else the first of all.
std::string choose_network(const core::Json& networks) {
  std::vector<std::string> all;
  std::vector<std::string> defaults;
  for (const auto& [name, value] : networks.items()) {
    all.push_back(name);
    if (name.ends_with("_default")) defaults.push_back(name);
  }
  std::sort(all.begin(), all.end());
  std::sort(defaults.begin(), defaults.end());
  return defaults.empty() ? all.front() : defaults.front();
}

std::string worker_container() {
  if (const char* name = std::getenv("RIRORER_CONTAINER_NAME"); name && *name) return name;
  if (const char* host = std::getenv("HOSTNAME")) return host;
  return "pelverin_rirorer";
}

}  // namespace

void DockerComposeManager::connect_to_compose_network() const {
  try {
    logger().debug_ui("Network connect: finding main_app container...");
    const auto container = find_main_app();
    if (!core::has_text(container)) {
      logger().debug_ui("Network connect skipped: main_app not found");
      return;
    }
    logger().debug_ui("Network connect: inspecting {} for network...", *container);
    const auto inspected = detail::run_captured(
        {"docker", "inspect", *container, "--format", "{{json .NetworkSettings.Networks}}"}, settings_.query_timeout);
    const std::string text = core::py_strip(inspected.stdout_text);
    if (text.empty()) {
      logger().debug_ui("Network connect skipped: no network on main_app");
      return;
    }
    core::Json networks;
    try {
      networks = core::parse_json(text);
    } catch (const std::exception&) {
      logger().debug_ui("Network connect skipped: failed to parse network info");
      return;
    }
    if (networks.is_null() || (networks.is_object() && networks.empty())) {
      logger().debug_ui("Network connect skipped: no network on main_app");
      return;
    }
    if (!networks.is_object()) throw core::InvalidValueError("the network info is no mapping: " + text);
    const std::string network = choose_network(networks);
    logger().debug_ui("Network connect: main_app is on network={}", network);
    const std::string worker = worker_container();
    logger().debug_ui("Network connect: connecting {} to {}...", worker, network);
    const auto connected =
        detail::run_captured({"docker", "network", "connect", network, worker}, settings_.query_timeout, false);
    if (connected.status.ok()) {
      logger().debug_ui("Network connect: connected {} to {}", worker, network);
      return;
    }
    const std::string lowered = core::py_lower(connected.stderr_text);
    if (lowered.find("already exists") != std::string::npos || lowered.find("already connected") != std::string::npos) {
      logger().debug_ui("Network connect: {} already on {}", worker, network);
      return;
    }
    logger().debug_ui("{}{}", kFailed,
                      connected.stderr_text.empty() ? std::to_string(process::exit_code(connected.status))
                                                    : connected.stderr_text);
  } catch (const std::exception& error) {
    logger().debug_ui("{}{}", kFailed, error.what());
  }
}

}  // namespace rirorer::helper::app_runner
