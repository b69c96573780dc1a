#include "utils/docker_command_line.hpp"

#include "support/core/errors.hpp"
#include "support/core/json_parse.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/process/checked_run.hpp"
#include "support/process/process.hpp"
#include "utils/docker_cli_detail.hpp"
#include "utils/docker_compose_utils_detail.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/log_utils.hpp"
#include "utils/paths.hpp"

namespace rirorer::utils {

namespace {

constexpr logging::FileLogger<"rirorer.utils.docker_cli"> docker_command_line_logger{};

std::vector<std::string> compose_command(const std::string& compose_file, std::initializer_list<std::string> rest) {
  std::vector<std::string> argv(DOCKER_COMPOSE_CMD.begin(), DOCKER_COMPOSE_CMD.end());
  argv.insert(argv.end(), {"-f", compose_file});
  argv.insert(argv.end(), rest);
  return argv;
}

using detail::json_value_text;

std::optional<std::string> optional_text(const core::Json& object, const char* key) {
  if (!object.contains(key) || object[key].is_null()) return std::nullopt;
  return json_value_text(object[key]);
}

std::map<std::string, std::string> build_args(const core::Json& object) {
  std::map<std::string, std::string> args;
  if (!object.contains("args")) return args;
  const core::Json& raw = object["args"];
  if (raw.is_object()) {
    for (const auto& [key, value] : raw.items()) args.emplace(key, json_value_text(value));
    return args;
  }
  const bool empty = raw.is_null() || raw == false || raw == 0 || (raw.is_string() && raw.get<std::string>().empty()) ||
                     (raw.is_array() && raw.empty());
  if (empty) return args;
  if (!raw.is_array()) throw core::InvalidValueError("build args " + raw.dump() + " are no mapping");
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (!raw[i].is_array() || raw[i].size() != 2)
      throw core::InvalidValueError("build args element #" + std::to_string(i) + " is no key-value pair");
    args.insert_or_assign(json_value_text(raw[i][0]), json_value_text(raw[i][1]));
  }
  return args;
}

// The trimmed text up to its first line break; nothing when only blanks.
std::optional<std::string> first_line(const std::string& text) {
  const std::string trimmed = core::py_strip(text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed.substr(0, trimmed.find('\n'));
}

}  // namespace

namespace detail {

std::optional<ComposeBuild> parse_build(const core::Json& raw) {
  if (raw.is_string()) return ComposeBuild{.context = raw.get<std::string>()};
  if (!raw.is_object()) return std::nullopt;
  ComposeBuild build;
  if (raw.contains("context")) build.context = json_value_text(raw["context"]);
  if (raw.contains("dockerfile")) build.dockerfile = json_value_text(raw["dockerfile"]);
  build.target = optional_text(raw, "target");
  build.image = optional_text(raw, "image");
  build.args = build_args(raw);
  return build;
}

ComposeService parse_service(const std::string& name, const core::Json& raw) {
  if (!raw.is_object()) throw core::InvalidValueError("service " + core::py_repr(name) + " is no object");
  static const core::Json missing;
  return ComposeService{
      .name = name,
      .build = parse_build(raw.contains("build") ? raw["build"] : missing),
      .image = optional_text(raw, "image"),
      .working_dir = optional_text(raw, "working_dir"),
      .user = optional_text(raw, "user"),
      .depends_on = parse_depends_on(raw.contains("depends_on") ? raw["depends_on"] : missing),
  };
}

DockerOutput run_docker(const std::vector<std::string>& argv, const std::optional<std::string>& workdir,
                        std::chrono::nanoseconds timeout,
                        const std::optional<std::map<std::string, std::string>>& environment) {
  process::SpawnOptions spawn{.argv = argv, .cwd = workdir, .group = process::GroupMode::NewSession};
  if (environment) {
    spawn.env = *environment;
    spawn.inherit_env = false;
  }
  auto result = process::run(std::move(spawn), timeout);
  if (result.timed_out)
    throw core::TimeoutError("Command " + process::command_text(argv) + " timed out after " + process::seconds_text(timeout) + " seconds");
  if (!core::is_valid_utf8(result.stdout_text) || !core::is_valid_utf8(result.stderr_text))
    throw core::DecodeError("The output of " + process::command_text(argv) + " is not UTF-8 text");
  return {process::exit_code(result.status), std::move(result.stdout_text), std::move(result.stderr_text)};
}

}  // namespace detail

std::vector<ComposeService> DockerCommandLine::compose_config_services(const std::string& compose_file,
                                                                       const std::string& workdir) const {
  if (!path_exists(compose_file)) {
    docker_command_line_logger().debug_ui("docker-compose.yml not found at {}", compose_file);
    return {};
  }
  try {
    const auto output = detail::run_docker(compose_command(compose_file, {"config", "--format", "json"}), workdir,
                                           options_.query_timeout, options_.environment);
    if (output.exit_status != 0) {
      docker_command_line_logger().debug_ui("docker compose config failed: {}", output.err);
      return {};
    }
    const core::Json document = core::parse_json(output.out);
    if (!document.is_object()) throw core::InvalidValueError("the compose configuration is no object");
    const core::Json services = document.contains("services") ? document["services"] : core::Json::object();
    if (!services.is_object()) throw core::InvalidValueError("the services of the compose configuration are no object");
    std::vector<ComposeService> parsed;
    for (const auto& [name, raw] : services.items()) parsed.push_back(detail::parse_service(name, raw));
    return parsed;
  } catch (const std::exception& error) {
    docker_command_line_logger().debug_ui("Failed to parse compose config: {}", error.what());
    return {};
  }
}

std::optional<std::string> DockerCommandLine::compose_ps_container_id(const std::string& compose_file,
                                                                      const std::string& workdir,
                                                                      const std::string& service_name) const {
  if (!path_exists(compose_file)) {
    docker_command_line_logger().debug_ui("docker-compose.yml not found at {}", compose_file);
    return std::nullopt;
  }
  try {
    const auto output =
        detail::run_docker(compose_command(compose_file, {"ps", "-q", service_name}), workdir, options_.query_timeout,
                           options_.environment);
    if (output.exit_status != 0) {
      docker_command_line_logger().debug_ui("docker compose ps failed for service '{}': {}", service_name,
                                            core::py_strip(output.err));
      return std::nullopt;
    }
    return first_line(output.out);
  } catch (const std::exception& error) {
    docker_command_line_logger().debug_ui("Failed to query compose ps for service '{}': {}", service_name,
                                          error.what());
    return std::nullopt;
  }
}

std::optional<std::string> DockerCommandLine::find_container_id_by_label(const std::string& label_key,
                                                                         const std::string& label_value) const {
  try {
    const auto output = detail::run_docker(
        {"docker", "ps", "--filter", "label=" + label_key + "=" + label_value, "-q", "--no-trunc"}, std::nullopt,
        options_.query_timeout, options_.environment);
    if (output.exit_status != 0) {
      docker_command_line_logger().debug_ui("docker ps label lookup failed ({}={}): {}", label_key, label_value,
                                            core::py_strip(output.err));
      return std::nullopt;
    }
    return first_line(output.out);
  } catch (const std::exception& error) {
    docker_command_line_logger().debug_ui("Failed to query docker ps by label {}={}: {}", label_key, label_value,
                                          error.what());
    return std::nullopt;
  }
}

void DockerCommandLine::compose_down(const std::vector<std::string>& repo_names, const std::string& compose_file,
                                     const std::string& workdir) const {
  if (repo_names.empty()) {
    docker_command_line_logger().debug_ui("compose_down: no repos to tear down, skipping");
    return;
  }
  docker_command_line_logger().debug_ui("compose_down: tearing down {} repo(s) via {} (workdir={}): {}",
                                        repo_names.size(), compose_file, workdir, process::command_text(repo_names));
  const auto argv = compose_command(compose_file, {"down", "--remove-orphans"});
  for (const std::string& name : repo_names) {
    try {
      const auto output = detail::run_docker(argv, workdir, options_.down_timeout, options_.environment);
      if (output.exit_status == 0)
        docker_command_line_logger().debug_ui("Cleaned up devcontainer for repo '{}'", name);
      else
        docker_command_line_logger().debug_ui("compose_down for '{}' returned non-zero exit ({}): {}", name,
                                              output.exit_status, core::py_strip(output.err));
    } catch (const std::exception& error) {
      docker_command_line_logger().debug_ui("Error cleaning up devcontainer for '{}': {}", name, error.what());
    }
  }
}

}  // namespace rirorer::utils
