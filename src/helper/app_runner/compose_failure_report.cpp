// The failure report of a failed start: what docker says about every
// unhealthy container, written to the run log and appended to the build log.
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "helper/app_runner/compose_log_files.hpp"
#include "helper/app_runner/docker_compose_manager.hpp"
#include "helper/app_runner/docker_compose_manager_detail.hpp"
#include "support/core/json_parse.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/core/pytext_json.hpp"

namespace rirorer::helper::app_runner {
namespace {

using detail::logger;

// Name -> listing status, in listing order; a repeated name keeps its place.
struct UnhealthyListing {
  std::vector<std::string> names;
  std::map<std::string, std::string> status;
  void add(const std::string& name, const std::string& value) {
    if (!status.contains(name)) names.push_back(name);
    status[name] = value;
  }
};

UnhealthyListing parse_listing(const std::string& out) {
  UnhealthyListing listing;
  for (const std::string& line : core::splitlines(core::py_strip(out))) {
    if (core::py_strip(line).empty()) continue;
    const auto tab = line.find('\t');
    listing.add(line.substr(0, tab), tab == std::string::npos ? std::string() : line.substr(tab + 1));
  }
  return listing;
}

std::string names_line(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : " ") + name;
  return out;
}

// Lines split at \n, \r\n and a lone \r; empty lines stay.
std::vector<std::string> split_log_lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

bool has_data(const core::Json& value) { return !value.is_null() && !value.empty(); }

// The first pass: one section per inspected container.
void add_sections(const core::Json& records, const UnhealthyListing& listing, std::vector<std::string>& lines) {
  for (const core::Json& record : records) {
    const std::string name = core::py_lstrip(record.value("Name", std::string()), "/");
    const std::string listed = listing.status.contains(name) ? listing.status.at(name) : std::string();
    const core::Json state = record.value("State", core::Json::object());
    lines.push_back("--- " + name + " (state=" + state.value("Status", std::string("unknown")) +
                    ", docker status=" + listed + ") ---");
    logger().debug_ui("🔍 Unhealthy container: {} ({})", name, listed);
    const core::Json health = state.contains("Health") ? state["Health"] : core::Json();
    if (!has_data(health)) {
      logger().debug_ui("  No health check data for {}", name);
      continue;
    }
    const std::string streak = health.contains("FailingStreak") ? core::py_str(health["FailingStreak"]) : "0";
    lines.push_back("  Health status: " + health.value("Status", std::string("unknown")) +
                    ", failing streak: " + streak);
    logger().debug_ui("{}", lines.back());
    const core::Json log = health.contains("Log") ? health["Log"] : core::Json();
    if (!has_data(log)) continue;
    for (const core::Json& entry : log) {
      const std::string code = entry.contains("ExitCode") ? core::py_str(entry["ExitCode"]) : "?";
      lines.push_back("  [exit=" + code + "] " + entry.value("Start", std::string()) + ": " +
                      core::py_strip(entry.value("Output", std::string())));
      logger().debug_ui("{}", lines.back());
    }
  }
}

}  // namespace

std::string DockerComposeManager::collect_unhealthy_container_details() const {
  logger().debug_ui("🔍 Collecting unhealthy container details...");
  std::vector<std::string> lines;
  try {
    logger().debug_ui("  Running: docker ps -a --filter health=unhealthy");
    const auto listed = detail::run_captured(
        {"docker", "ps", "-a", "--filter", "health=unhealthy", "--format", "{{.Names}}\t{{.Status}}"},
        settings_.unhealthy_listing_timeout, false);
    if (!listed.status.ok()) {
      logger().debug_ui("  docker ps failed: {}", listed.stderr_text.empty() ? listed.stdout_text : listed.stderr_text);
      return {};
    }
    const std::string result = core::py_strip(listed.stdout_text);
    logger().debug_ui("  Result: {}", result.empty() ? "(empty)" : result);
    const UnhealthyListing listing = parse_listing(listed.stdout_text);
    if (listing.names.empty()) {
      logger().debug_ui("  No unhealthy containers found.");
      return {};
    }
    logger().debug_ui("  Found {} unhealthy container(s): {}", listing.names.size(), process::command_text(listing.names));
    logger().debug_ui("  Running: docker inspect {}", names_line(listing.names));
    std::vector<std::string> argv{"docker", "inspect"};
    argv.insert(argv.end(), listing.names.begin(), listing.names.end());
    const auto inspected = detail::run_captured(argv, settings_.unhealthy_inspect_timeout, false);
    if (!inspected.status.ok()) {
      logger().debug_ui("  docker inspect failed: {}",
                        inspected.stderr_text.empty() ? inspected.stdout_text : inspected.stderr_text);
      return {};
    }
    const core::Json records = core::py_strip(inspected.stdout_text).empty()
                                   ? core::Json::array()
                                   : core::parse_json(inspected.stdout_text);
    logger().debug_ui("  Inspect returned data for {} container(s)", records.size());
    add_sections(records, listing, lines);
    for (const std::string& name : listing.names) {
      try {
        logger().debug_ui("  Fetching last 200 log lines for {}...", name);
        const auto tail = detail::run_captured_logs({"docker", "logs", "--tail", "200", name}, settings_.log_tail_timeout);
        const std::string text = core::py_strip(tail.stdout_text + tail.stderr_text);
        if (text.empty()) {
          logger().debug_ui("  No log output for {}", name);
          continue;
        }
        lines.push_back("  [" + name + "] Last 200 log lines:");
        for (const std::string& line : split_log_lines(text)) lines.push_back("    " + line);
        logger().debug_ui("  Last 200 log lines for {}:", name);
        logger().debug_ui("{}", text);
      } catch (const std::exception& error) {
        lines.push_back("  Failed to get logs for " + name + ": " + error.what());
        logger().debug_ui("{}", lines.back());
      }
    }
  } catch (const std::exception& error) {
    logger().debug_ui("⚠️ Failed to collect unhealthy container details: {}", error.what());
  }
  if (lines.empty()) {
    logger().debug_ui("  No container details collected.");
    return {};
  }
  std::string details = "UNHEALTHY CONTAINER DETAILS:\n";
  for (std::size_t i = 0; i < lines.size(); ++i) details += (i ? "\n" : "") + lines[i];
  return details;
}

void DockerComposeManager::write_compose_failure(std::string error_output, const std::string& build_log_path) const {
  // A failure that a stop caused gets no report and starts no docker query.
  leave_if_stopped();
  settings_.daemon.sleeper->sleep(settings_.report_pause);
  if (const std::string details = collect_unhealthy_container_details(); !details.empty())
    error_output += "\n" + details + "\n";
  if (core::has_text(log_dir_)) {
    LogFile run_log((std::filesystem::path(*log_dir_) / "docker_run.log").string(), LogFile::Mode::Truncate);
    run_log.write("❌ DOCKER COMPOSE FAILED\n\n" + error_output);
    run_log.close();
  }
  LogFile build_log(build_log_path, LogFile::Mode::Append);
  build_log.write("\n❌ DOCKER COMPOSE FAILED\n\n" + error_output);
  build_log.close();
}

}  // namespace rirorer::helper::app_runner
