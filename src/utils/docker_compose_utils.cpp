/*
 * Turns a compose file into a YAML value tree and derives host ports and an entry-point URL from
 * it, without running docker. Both extracting functions load the file through read_compose_file,
 * then part ways: the one for the main service throws on a wrong shape or a port that is no
 * integer, while the one for all services passes over what it cannot use. Short-form port texts go
 * through the split and expansion helpers in `detail`, and the split comes first so that a colon
 * inside "${...}" is not taken for the separator. The bootstrap writes a minimal file and then
 * repeats the lookup, so its result is a path the lookup really returns.
 */
#include "utils/docker_compose_utils.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "support/core/errors.hpp"
#include "support/core/input_bounds.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/os_path/os_path.hpp"
#include "support/process/unique_fd.hpp"
#include "support/regex/regex.hpp"
#include "support/yaml/yaml.hpp"
#include "utils/docker_compose_utils_detail.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/log_utils.hpp"
#include "utils/paths.hpp"
#include "utils/pelverin_folders.hpp"

namespace rirorer::utils {

namespace fs = std::filesystem;
using yaml::Value;

namespace {

constexpr logging::FileLogger<"rirorer.utils.docker_compose_utils"> docker_compose_utils_logger{};

// The error texts of extract_docker_compose_info spell this prefix out, so a change here has to be
// made there as well.
constexpr std::string_view kMainServicePrefix = "main_app";
constexpr std::string_view kDefaultAppHost = "172.17.0.1";

const regex::Regex& env_var_with_default_re() {
  // Group 1 is the name and group 2 the default: "${P:-8080}" gives P and 8080. After the name
  // only ":-" or the closing brace can follow, which is why "${P:?x}" does not match and stays as
  // written.
  static const regex::Regex re(R"(\$\{([^}:]+)(?::-([^}]*))?})");
  return re;
}

// What compose accepts on either side of a short-form entry: a port or a
// port range, optionally behind an IPv4 or bracketed IPv6 address and
// followed by a protocol.
const regex::Regex& port_side_re() {
  // The pattern has no anchors and relies on full_match at its caller; a search would accept any
  // text that merely contains a digit.
  static const regex::Regex re(
      R"((?:(?:[0-9]{1,3}(?:\.[0-9]{1,3}){3}|\[[0-9A-Fa-f:.]+\]):)?[0-9]{1,5}(?:-[0-9]{1,5})?(?:/(?:tcp|udp|sctp))?)");
  return re;
}

// Keeps an unset variable (absent) apart from one set to nothing (an empty string). Callers that
// treat the two alike must test for empty themselves, as processing_ports_of does.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Present with a non-empty value, whatever the value.
bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// int() of an expanded port text. The error quotes `written`, the text as
// the file or the operator gave it, never its expansion.
std::int64_t to_port_number(std::string_view text, std::string_view written) {
  if (auto number = core::py_int(text)) return *number;
  throw core::InvalidValueError("invalid literal for int() with base 10: " + core::py_repr(written));
}

// Rewords two failures, a missing file and bad YAML, so that they speak of the compose file. Other
// errors, such as the one for an oversized file, pass through unchanged.
Value read_compose_file(const std::string& docker_compose_file) {
  std::string text;
  try {
    text = os_path::read_text_file_within(docker_compose_file, core::MAX_YAML_FILE_BYTES);
  } catch (const core::FileNotFoundError&) {
    throw core::FileNotFoundError("Docker compose file not found: " + docker_compose_file);
  }
  try {
    // Under the core schema a plain 22:22 is a string, not the base-60 integer of YAML 1.1, so an
    // unquoted short-form entry keeps its colon.
    return yaml::load(text, yaml::Schema::Core);
  } catch (const core::InvalidValueError& error) {
    throw core::InvalidValueError(std::string("Invalid YAML in docker-compose file: ") + error.what());
  }
}

// A scalar as text: a string as it is, anything else as it reads.
std::string value_text(const Value& value) { return value.is_str() ? value.text : yaml::repr(value); }

ComposePort long_form_port(const Value* value) {
  if (!value || value->kind == Value::Kind::Null) return std::monostate{};
  if (value->kind == Value::Kind::Int) {
    std::int64_t number = 0;
    auto [end, ec] = std::from_chars(value->text.data(), value->text.data() + value->text.size(), number);
    // An integer too large for 64 bits fails here and falls through to be kept as text, so it does
    // not fail the call.
    if (ec == std::errc()) return number;
  }
  return value_text(*value);
}

// ---- the main service's ports ----

struct HostPort {
  // Tells an entry that is passed over from one that counts but has no port: the latter is
  // accepted with a monostate port and still takes a place in the list.
  bool accepted = false;
  ComposePort port;
};

HostPort read_main_port(const Value& entry) {
  if (entry.is_str()) {
    const auto split = detail::split_host_container_ports(entry.text);
    if (!split) return {true, to_port_number(detail::expand_port_text(entry.text), entry.text)};
    const std::string host = detail::expand_port_text(split->first);
    const std::string container = detail::expand_port_text(split->second);
    const std::int64_t host_port = to_port_number(host, split->first);
    // Called for its exception alone: a container side that is no integer rejects the entry
    // although the number is not used.
    to_port_number(container, split->second);
    return {true, host_port};
  }
  if (entry.is_map()) {
    const Value* published = entry.find("published");
    // The fallback to `target` depends on the key being missing. A `published` key with a null
    // value is found, and yields an absent port.
    return {true, long_form_port(published ? published : entry.find("target"))};
  }
  return {};
}

// The result points into `document`, which must outlive it. A missing `services` key gives
// nullptr, whereas one that is present but not a mapping, an empty `services:` included, throws.
const Value::Entry* find_main_service(const Value& document) {
  if (!document.is_map()) throw core::RuntimeError("The docker-compose file holds no mapping");
  const Value* services = document.find("services");
  if (!services) return nullptr;
  if (!services->is_map()) throw core::RuntimeError("The services of the docker-compose file are no mapping");
  for (const auto& entry : services->entries)
    if (entry.first.is_str() && entry.first.text.starts_with(kMainServicePrefix)) return &entry;
  return nullptr;
}

// Fills entrypoint_port at the first accepted entry, so a non-empty result means it holds a value;
// the caller dereferences it on that ground. With "9000:80" and "9001:81" and an override of 7000,
// the list is 9000, 9001 and the entry point 7000.
std::vector<ComposePort> processing_ports_of(const Value::Entry& main, std::optional<ComposePort>& entrypoint_port) {
  if (!main.second.is_map()) throw core::RuntimeError("The service '" + main.first.text + "' is no mapping");
  const Value* ports = main.second.find("ports");
  if (ports && !ports->is_seq()) throw core::RuntimeError("The ports of '" + main.first.text + "' are no list");
  std::vector<ComposePort> processing;
  // The conditional yields a temporary copy of the items, or an empty list without a `ports` key,
  // and the loop keeps that temporary alive until it ends.
  for (const Value& entry : ports ? ports->items : std::vector<Value>{}) {
    HostPort host = read_main_port(entry);
    if (!host.accepted) continue;
    processing.push_back(host.port);
    if (entrypoint_port) continue;
    // Read inside the loop, so a malformed override throws only once an entry has been accepted.
    // Without an override, an absent host port still fills the optional, and later entries do not
    // replace it.
    if (auto override_port = env("RIRORER_ENTRYPOINT_PORT"); override_port && !override_port->empty())
      entrypoint_port = to_port_number(*override_port, *override_port);
    else
      entrypoint_port = host.port;
  }
  return processing;
}

// ---- published ports ----

// A variable may expand to anything, a secret included: an entry that names
// one is kept only when both sides expand to what compose takes as a port.
bool expansion_is_a_port(const std::string& host, const std::string& container) {
  return port_side_re().full_match(host) && port_side_re().full_match(container);
}

// Keeps the text form, so an address or protocol survives: with P unset, "${P:-8080}:80/tcp"
// becomes "8080:80/tcp". A lone "80" has no separator and ":80" no host side, and both are
// dropped.
std::optional<std::string> published_short_form(const std::string& written) {
  const auto split = detail::split_host_container_ports(written);
  if (!split) return std::nullopt;
  const std::string host = detail::expand_port_text(split->first);
  const std::string container = detail::expand_port_text(split->second);
  if (host.empty()) return std::nullopt;
  if (written.find('$') != std::string::npos && !expansion_is_a_port(host, container)) {
    docker_compose_utils_logger().debug_ui("Skipping port entry {}: its variables do not expand to a port",
                                           core::py_repr(written));
    return std::nullopt;
  }
  return host + ":" + container;
}

std::optional<std::string> published_long_form(const Value& entry) {
  const Value* published = entry.find("published");
  const Value* target = entry.find("target");
  if (!published || !target || !yaml::truthy(*published) || !yaml::truthy(*target)) return std::nullopt;
  return value_text(*published) + ":" + value_text(*target);
}

// ---- the bootstrap ----

void refuse_link(const fs::path& path) {
  std::error_code error;
  // symlink_status looks at the link itself, where status would follow it. A path that does not
  // exist yet is no link and passes.
  if (fs::is_symlink(fs::symlink_status(path, error)))
    throw core::RuntimeError("Bootstrap failed: " + path.string() + " is a symbolic link");
}

// Writes the bootstrap file without following a link in its place.
void write_bootstrap_file(const fs::path& folder, const fs::path& file) {
  // The folder is checked before it is created or used, because O_NOFOLLOW below guards just the
  // last path component and would not notice a linked folder.
  refuse_link(folder);
  create_folder(folder.string());
  refuse_link(file);
  process::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) {
    // A link put in place after the check above makes open fail with ELOOP; checking again reports
    // it with the same RuntimeError.
    if (errno == ELOOP) refuse_link(file);
    core::throw_os_error(errno, "Cannot write " + file.string());
  }
  std::string_view rest = MINIMAL_DOCKER_COMPOSE_YAML;
  // write may take fewer bytes than asked, so the loop drops what was written and goes on with the
  // rest. An interrupted call has consumed nothing and is simply repeated.
  while (!rest.empty()) {
    const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) core::throw_os_error(errno, "Cannot write " + file.string());
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// ---- detail ----

namespace detail {

std::string json_value_text(const core::Json& value) {
  // Strings are returned directly because dump would put JSON quotes around them.
  if (value.is_string()) return value.get<std::string>();
  return value.is_null() ? "" : value.dump();
}

std::vector<ComposeDependency> parse_depends_on(const core::Json& raw) {
  std::vector<ComposeDependency> pairs;
  if (raw.is_object()) {
    for (const auto& [name, options] : raw.items()) {
      std::string condition;
      if (options.is_object() && options.contains("condition")) condition = json_value_text(options["condition"]);
      pairs.emplace_back(name, condition);
    }
  } else if (raw.is_array()) {
    for (const auto& name : raw) pairs.emplace_back(json_value_text(name), "");
  }
  return pairs;
}

// Each colon outside braces overwrites the last one found. In "${P:-8080}:80" the colon at index 3
// is inside and ignored, and the one at index 10 separates. An unclosed "${" hides every colon
// after it.
std::optional<std::pair<std::string, std::string>> split_host_container_ports(std::string_view port_mapping) {
  std::optional<std::size_t> separator;
  bool inside = false;
  std::size_t i = 0;
  while (i < port_mapping.size()) {
    if (!inside && port_mapping.substr(i, 2) == "${") {
      inside = true;
      i += 2;
      continue;
    }
    if (inside && port_mapping[i] == '}') inside = false;
    if (!inside && port_mapping[i] == ':') separator = i;
    ++i;
  }
  if (!separator) return std::nullopt;
  return std::make_pair(core::py_strip(port_mapping.substr(0, *separator)),
                        core::py_strip(port_mapping.substr(*separator + 1)));
}

std::string expand_port_env(std::string_view text) {
  return env_var_with_default_re().replace_all(text, [](const regex::Match& match) {
    if (const char* value = std::getenv(std::string(match.group(1)).c_str())) return std::string(value);
    return std::string(match.group(2));
  });
}

// The first pass has already replaced "${P}" of an absent variable with nothing, while "$P"
// reaches the second pass and stays as text. The spelling thus decides whether a caller sees an
// empty side or a literal one.
std::string expand_port_text(std::string_view text) { return os_path::expandvars(expand_port_env(text)); }

}  // namespace detail

// ---- public ----

std::string compose_port_text(const ComposePort& port) {
  if (const auto* number = std::get_if<std::int64_t>(&port)) return std::to_string(*number);
  if (const auto* text = std::get_if<std::string>(&port)) return *text;
  return "None";
}

std::optional<std::string> find_docker_compose_file(const std::optional<std::string>& quorvelta_path) {
  if (!quorvelta_path || quorvelta_path->empty()) return std::nullopt;
  for (std::string_view name : DOCKER_COMPOSE_FILE_NAMES) {
    const fs::path candidate = fs::path(*quorvelta_path) / name;
    std::error_code error;
    // The error_code overload makes a missing folder or unreadable entry count as "no such file"
    // where the other would throw.
    if (fs::is_regular_file(candidate, error)) return candidate.string();
  }
  return std::nullopt;
}

DockerComposeInfo extract_docker_compose_info(const std::string& docker_compose_file) {
  const Value document = read_compose_file(docker_compose_file);
  const Value::Entry* main = find_main_service(document);
  // An empty `main_app:` is caught here and reported as not found, before processing_ports_of
  // could call it no mapping.
  if (!main || !yaml::truthy(main->second))
    throw core::InvalidValueError("No service found with name starting with 'main_app'");
  std::optional<ComposePort> entrypoint_port;
  DockerComposeInfo info{.processing_ports = processing_ports_of(*main, entrypoint_port)};
  if (info.processing_ports.empty())
    throw core::InvalidValueError("No ports found in main_app service '" + main->first.text + "'");
  std::string host = "self";
  std::string port = compose_port_text(*entrypoint_port);
  if (env_set("QUORVELTA_RIRORER_IN_DOCKER")) {
    host = env("RIRORER_APP_HOST").value_or(std::string(kDefaultAppHost));
    port = compose_port_text(info.processing_ports.front());
    docker_compose_utils_logger().debug_ui("Entrypoint (in Docker): {}:{}", host, port);
  } else {
    docker_compose_utils_logger().debug_ui("Entrypoint (from host): {}:{}", host, port);
  }
  info.entrypoint_url = "http://" + host + ":" + port + "/";
  return info;
}

std::vector<std::string> extract_published_ports_from_compose(const std::string& docker_compose_file) {
  const Value document = read_compose_file(docker_compose_file);
  const Value* services = document.is_map() ? document.find("services") : nullptr;
  std::vector<std::string> published;
  if (!services || !services->is_map()) return published;
  for (const auto& [name, body] : services->entries) {
    const Value* ports = body.is_map() ? body.find("ports") : nullptr;
    if (!ports || !ports->is_seq()) continue;
    for (const Value& entry : ports->items) {
      std::optional<std::string> item;
      if (entry.is_str()) item = published_short_form(entry.text);
      if (entry.is_map()) item = published_long_form(entry);
      if (item) published.push_back(std::move(*item));
    }
  }
  return published;
}

PelverinCompose ensure_pelverin_folder_and_compose(const std::string& project_path) {
  const fs::path folder = fs::path(project_path) / PELVERIN_REPO_FOLDER;
  const fs::path file = folder / "docker-compose.yml";
  if (path_exists(folder.string()) && path_exists(file.string())) {
    // The answer comes from the lookup and may differ from `file`. If the lookup finds nothing,
    // control falls through to the write.
    if (auto found = find_docker_compose_file(resolve_quorvelta_path(project_path))) return {*found, false};
  }
  write_bootstrap_file(folder, file);
  docker_compose_utils_logger().info_ui("Created {} folder and minimal docker-compose.yml at {}", PELVERIN_REPO_FOLDER,
                                        file.string());
  // Resolved anew, since the write may have created the folder that the path depends on.
  const std::string resolved = resolve_quorvelta_path(project_path);
  const auto found = find_docker_compose_file(resolved);
  if (!found || !path_exists(*found))
    throw core::RuntimeError("Bootstrap failed: docker-compose still not found at " + resolved);
  return {*found, true};
}

}  // namespace rirorer::utils
