/*
 * Runs the docker command line for one compose project and turns its output and failures into
 * plain values. Each query builds an argument list, runs it under a time limit through the helpers
 * in detail, and parses the text that comes back. The container listing is the base: the name list
 * and the search for the main app read it, and the running check and the status build on that
 * search. Nothing is cached, so two calls in a row may see different states. Stopping is a retry
 * loop around a single "down", and the cache prune stands alone.
 */
#include "helper/app_runner/docker_compose_manager.hpp"

#include <exception>
#include <utility>

#include "helper/app_runner/docker_compose_manager_detail.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_parse.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "utils/docker_cli.hpp"
#include "utils/paths.hpp"
#include "utils/process_registration.hpp"
#include "utils/worker_credentials.hpp"

namespace rirorer::helper::app_runner {

namespace detail {

// The cast drops any fraction below a nanosecond; 0.5 s becomes 500000000.
std::chrono::nanoseconds to_nanos(core::Seconds seconds) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(seconds);
}

// The options of each child started in this file pass through here. A new docker call should do
// the same, or its child is started with options that were not filtered.
process::SpawnOptions docker_command(process::SpawnOptions options) {
  return utils::without_worker_credentials(std::move(options));
}

// Standard output and error stay separate in the result. The check flag decides whether a non-zero
// exit throws; a time-out throws either way, which the daemon probe relies on.
process::RunResult run_captured(const std::vector<std::string>& argv, core::Seconds timeout, bool check) {
  return process::checked_run(docker_command({.argv = argv, .group = process::GroupMode::NewSession}),
                              to_nanos(timeout), check);
}

namespace {

// A command whose output is read as a log: past utils::LOG_END_BYTES only
// its end is kept.
process::SpawnOptions log_command(const std::vector<std::string>& argv) {
  return docker_command({.argv = argv,
                         .group = process::GroupMode::NewSession,
                         .max_captured_bytes = utils::LOG_END_BYTES,
                         .capture_bound = process::CaptureBound::KeepTail});
}

}  // namespace

process::RunResult run_merged(const std::vector<std::string>& argv, core::Seconds timeout, bool check) {
  process::SpawnOptions options = log_command(argv);
  // "docker logs" replays a container's error stream on its own error stream, so without the merge
  // those lines would be missing from stdout_text.
  options.stderr_mode = process::OutputMode::Merge;
  return process::checked_run(std::move(options), to_nanos(timeout), check);
}

// For callers that need the two streams apart. A non-zero exit is left in the result for the
// caller to look at.
process::RunResult run_captured_logs(const std::vector<std::string>& argv, core::Seconds timeout) {
  return process::checked_run(log_command(argv), to_nanos(timeout), false);
}

}  // namespace detail

using detail::logger;

DockerComposeManager::DockerComposeManager(std::string compose_file, std::optional<std::string> env_file_path,
                                           std::optional<std::string> log_dir, DockerComposeSettings settings)
    : compose_file_(std::move(compose_file)),
      env_file_path_(std::move(env_file_path)),
      log_dir_(std::move(log_dir)),
      settings_(std::move(settings)) {
  // Reads the member because the parameter has already been moved from. Both sleepers are later
  // dereferenced without another test, so this is the one place that keeps a null out of the
  // attempt loops.
  if (!settings_.daemon.sleeper || !settings_.stop_sleeper)
    throw core::InvalidValueError("The compose manager needs the sleepers of its start and of its stop");
}

// The settings hold a plain pointer, so a registration passed in must outlive the manager.
utils::ProcessRegistration& DockerComposeManager::registration() const {
  return settings_.registration ? *settings_.registration : utils::program_process_registration();
}

void DockerComposeManager::leave_if_stopped() const { registration().leave_if_exit_requested(); }

// Order matters: compose accepts --env-file and -f as global options, ahead of the subcommand. For
// compose file C, env file F and "down", the result ends in --env-file F -f C down; without an env
// file that pair is left out.
std::vector<std::string> DockerComposeManager::project_command(const std::vector<std::string>& rest) const {
  std::vector<std::string> argv(utils::DOCKER_COMPOSE_CMD.begin(), utils::DOCKER_COMPOSE_CMD.end());
  if (core::has_text(env_file_path_)) {
    logger().debug_ui("Using env file: {}", *env_file_path_);
    argv.insert(argv.end(), {"--env-file", *env_file_path_});
  }
  argv.insert(argv.end(), {"-f", compose_file_});
  argv.insert(argv.end(), rest.begin(), rest.end());
  return argv;
}

std::vector<std::string> DockerComposeManager::query_command(const std::vector<std::string>& rest) const {
  std::vector<std::string> argv(utils::DOCKER_COMPOSE_CMD.begin(), utils::DOCKER_COMPOSE_CMD.end());
  argv.insert(argv.end(), {"-f", compose_file_});
  argv.insert(argv.end(), rest.begin(), rest.end());
  return argv;
}

// ---- queries ----

std::vector<core::Json> DockerComposeManager::get_containers() const {
  // The result is all or nothing: if the second of three lines does not parse, the first is
  // dropped as well. An empty result can therefore mean a failure or a project without containers,
  // and only the log tells them apart.
  std::string listing;
  try {
    // With --all the listing includes containers that have exited, which get_main_app_status needs
    // in order to report "stopped" instead of "not_found".
    listing = detail::run_captured(query_command({"ps", "--all", "--format", "json"}), settings_.query_timeout)
                  .stdout_text;
  } catch (const process::ProgramNotFoundError&) {
    // Passed on ahead of the broader handler, so that a missing docker program is not mistaken for
    // an empty project.
    throw;
  } catch (const core::Error& error) {
    logger().debug_ui("❌ Failed to get containers: {}", error.what());
    return {};
  }
  std::vector<core::Json> containers;
  for (const std::string& piece : core::splitlines(core::py_strip(listing))) {
    if (core::py_strip(piece).empty()) continue;
    try {
      // Any valid JSON is kept, not just objects; a line holding an array becomes one element.
      // That is why the readers of this list test is_object first.
      containers.push_back(core::parse_json(piece));
    } catch (const std::exception& error) {
      logger().debug_ui("❌ Failed to parse container info: {}", error.what());
      return {};
    }
  }
  return containers;
}

// Entries that are not objects or have no "Name" are skipped, so this list can be shorter than the
// one from get_containers.
std::vector<std::string> DockerComposeManager::get_containers_names() const {
  std::vector<std::string> names;
  for (const core::Json& container : get_containers())
    if (container.is_object() && container.contains("Name")) names.push_back(container["Name"].get<std::string>());
  return names;
}

// The names come from the compose file's configuration, so services that have no container yet are
// included. Unlike the container queries, this one also answers a missing docker program with an
// empty list.
std::vector<std::string> DockerComposeManager::get_service_names() const {
  try {
    const auto result =
        detail::run_captured(query_command({"config", "--services"}), settings_.service_names_timeout);
    std::vector<std::string> names;
    for (const std::string& line : core::splitlines(result.stdout_text))
      if (auto name = core::py_strip(line); !name.empty()) names.push_back(std::move(name));
    return names;
  } catch (const std::exception& error) {
    logger().error_ui("Failed to list compose services: {}", error.what());
    return {};
  }
}

std::optional<std::string> DockerComposeManager::find_main_app() const {
  for (const core::Json& container : get_containers()) {
    // Only container objects can name the main app.
    if (!container.is_object()) continue;
    const std::string service = container.value("Service", std::string());
    // A prefix match that ignores case: "Main_App_web" matches and "my_main_app" does not. The
    // first match in listing order wins. A match without a "Name" gives an empty string, not
    // nullopt, so callers test the result with has_text.
    if (core::py_lower(service).starts_with("main_app")) return container.value("Name", std::string());
  }
  return std::nullopt;
}

// Takes two docker calls, a listing and an inspect. A container removed between them makes the
// inspect fail, which is answered with false.
bool DockerComposeManager::is_main_app_running() const {
  const auto container = find_main_app();
  if (!core::has_text(container)) {
    logger().error_ui("No main app container found in docker-compose");
    return false;
  }
  try {
    const auto result = detail::run_captured({"docker", "inspect", "--format", "{{.State.Running}}", *container},
                                             settings_.query_timeout);
    // The output ends in a newline, so it is stripped before the comparison.
    return core::py_strip(result.stdout_text) == "true";
  } catch (const process::ProgramNotFoundError&) {
    throw;
  } catch (const core::Error&) {
    logger().error_ui("Failed to check if main app is running: {}", *container);
    return false;
  }
}

core::Json DockerComposeManager::get_main_app_status() const {
  const auto container = find_main_app();
  if (!core::has_text(container)) return core::Json{{"status", "not_found"}, {"container", nullptr}};
  std::string inspected;
  try {
    inspected = detail::run_captured({"docker", "inspect", *container}, settings_.query_timeout).stdout_text;
  } catch (const process::ProgramNotFoundError&) {
    throw;
  } catch (const core::Error& error) {
    return core::Json{{"status", "error"}, {"container", *container}, {"error", error.what()}};
  }
  // "docker inspect" prints an array even for one container, hence the first element. This part
  // lies outside the try, so output without the expected fields raises to the caller and does not
  // become an "error" status.
  const core::Json first = core::parse_json(inspected).at(0);
  const core::Json& state = first.at("State");
  // Only this flag decides between the two words. Docker also sets it for a paused container,
  // which is thus reported as "running"; the full state object is passed along for finer
  // distinctions.
  const bool running = state.at("Running") == true;
  return core::Json{{"status", running ? "running" : "stopped"},
                    {"container", *container},
                    {"state", state},
                    {"created", first.at("Created")}};
}

// An empty string is the answer both for a failure and for a container that has written nothing.
std::string DockerComposeManager::get_container_logs(const std::string& container_name) const {
  try {
    return detail::run_merged({"docker", "logs", container_name}, settings_.query_timeout).stdout_text;
  } catch (const process::ProgramNotFoundError&) {
    throw;
  } catch (const core::Error& error) {
    logger().debug_ui("❌ Failed to get logs for {}: {}", container_name, error.what());
    return {};
  }
}

// No time limit applies: the child runs until the container stops or the caller ends it. The
// caller owns the returned process.
process::Process DockerComposeManager::follow_container_logs(const std::string& container_name) const {
  return process::spawn(detail::docker_command({.argv = {"docker", "logs", "-f", container_name},
                                                .stderr_mode = process::OutputMode::Merge,
                                                .group = process::GroupMode::NewSession}));
}

// ---- stop ----

bool DockerComposeManager::stop_compose() {
  // With three attempts, "down" runs up to three times with two pauses between, and diagnostics
  // follow each failure, the last included. With max_retries below 1 nothing is run and the answer
  // is false. The loop does not ask leave_if_stopped, because the clean-up after a stop uses it
  // and has to finish.
  for (int attempt = 1; attempt <= settings_.max_retries; ++attempt) {
    try {
      logger().debug_ui("Attempt {} to stop docker-compose...", attempt);
      if (stop_compose_once()) {
        logger().debug_ui("✅ Docker Compose stopped successfully");
        return true;
      }
    } catch (const std::exception& error) {
      // Catches what stop_compose_once lets through, such as a docker program that cannot be
      // started, and counts it as one failed attempt.
      logger().debug_ui("Stop attempt {} failed: {}", attempt, error.what());
    }
    print_diagnostics(settings_.daemon);
    if (attempt < settings_.max_retries) {
      logger().debug_ui("Retrying in {} seconds...", settings_.delay);
      settings_.stop_sleeper->sleep(Seconds(settings_.delay));
    }
  }
  logger().debug_ui("Failed to stop docker-compose after {} attempts", settings_.max_retries);
  return false;
}

bool DockerComposeManager::stop_compose_once() {
  try {
    // Built with project_command, so "down" reads the compose file with the same env file as the
    // build and the start. The --remove-orphans option also removes containers of services that
    // the file no longer defines.
    const auto result = detail::run_captured(project_command({"down", "--remove-orphans"}), settings_.query_timeout);
    if (!result.stdout_text.empty()) {
      logger().debug_ui("Stop output:");
      logger().debug_ui("{}", result.stdout_text);
    }
    logger().debug_ui("✅ Docker Compose stopped successfully");
    return true;
  } catch (const process::CommandFailedError& error) {
    logger().debug_ui("❌ Failed to stop Docker Compose: {}", error.what());
    return false;
  } catch (const process::CommandTimeoutError& error) {
    // A "down" that outlives its bound is a failed stop like a non-zero exit.
    logger().debug_ui("❌ Failed to stop Docker Compose: {}", error.what());
    return false;
  }
}

// Acts on the Docker host's builder and not on this project alone: -a takes all unused build
// cache, so later builds of other projects lose their cached layers too. The -f skips the
// confirmation prompt.
bool DockerComposeManager::clear_cache() {
  logger().debug("Clearing the cache of the Docker Compose manager");
  try {
    const auto result =
        detail::run_captured({"docker", "builder", "prune", "-af"}, settings_.clear_cache_timeout);
    if (!result.stdout_text.empty()) {
      logger().debug_ui("Build cache prune output:");
      logger().debug_ui("{}", result.stdout_text);
    }
    // Logged on success as well, since docker can write warnings there and still exit with zero.
    if (!result.stderr_text.empty()) {
      logger().debug_ui("Build cache prune stderr:");
      logger().debug_ui("{}", result.stderr_text);
    }
    logger().debug_ui("✅ Cache cleared successfully");
    return true;
  } catch (const process::CommandTimeoutError& error) {
    // Handled apart from other errors only to give the log a clearer message; the answer is the
    // same.
    logger().debug_ui("❌ Timeout expired while clearing cache: {}", error.what());
    return false;
  } catch (const core::Error& error) {
    logger().debug_ui("❌ Failed to clear cache: {}", error.what());
    return false;
  }
}

}  // namespace rirorer::helper::app_runner
