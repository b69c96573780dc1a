#include "services/devcontainer/helpers/service_resolver.hpp"

#include <filesystem>
#include <functional>
#include <iterator>

#include "services/devcontainer/helpers/detail/service_resolver_detail.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "support/os_path/os_path.hpp"
#include "utils/paths.hpp"

namespace rirorer::services::devcontainer {
namespace {

constexpr logging::FileLogger<"rirorer.services.devcontainer.helpers.service_resolver"> service_resolver_logger{};

// `part` joined to `base` (an absolute part replaces it), in absolute form.
std::string absolute_join(const std::string& base, const std::string& part) {
  if (!part.empty() && part.front() == '/') return os_path::abspath(part);
  return os_path::abspath(base + "/" + part);
}

// One of the matching rules: its name in the log line and its test.
struct MatchRule {
  const char* reason;
  std::function<bool(const utils::ComposeService&)> matches;
};

}  // namespace

namespace detail {

bool dockerfile_copies_repo(std::string_view content, std::string_view repo_name) {
  for (const std::string& raw : core::splitlines(content)) {
    const std::string line = core::py_strip(raw);
    if (line.empty() || line.front() == '#') continue;
    const std::string upper = core::py_upper(line);
    if (!upper.starts_with("COPY ") && !upper.starts_with("ADD ")) continue;
    if (core::py_lower(line).find("--from=") != std::string::npos) continue;
    std::vector<std::string> words;
    const std::vector<std::string> all = core::py_split(line);
    for (auto it = std::next(all.begin()); it != all.end(); ++it)
      if (!it->starts_with("--")) words.push_back(*it);
    if (words.size() < 2) continue;
    words.pop_back();  // the destination
    for (std::string source : words) {
      if (source.starts_with("./")) source.erase(0, 2);
      while (!source.empty() && source.back() == '/') source.pop_back();
      if (source == repo_name) return true;
    }
  }
  return false;
}

}  // namespace detail

std::optional<std::string> resolve_build_context(const utils::ComposeService& service,
                                                 const std::string& compose_dir) {
  if (!service.build || service.build->context.empty()) return std::nullopt;
  return absolute_join(compose_dir, service.build->context);
}

std::optional<std::string> resolve_dockerfile_path(const utils::ComposeService& service,
                                                   const std::string& compose_dir) {
  const auto context = resolve_build_context(service, compose_dir);
  if (!context) return std::nullopt;
  return absolute_join(*context, service.build->dockerfile);
}

std::optional<std::string> read_dockerfile(const utils::ComposeService& service, const std::string& compose_dir) {
  const auto path = resolve_dockerfile_path(service, compose_dir);
  std::error_code ignored;
  if (!path || !std::filesystem::is_regular_file(*path, ignored)) return std::nullopt;
  try {
    return utils::get_file_content_replacing_errors(*path);
  } catch (const core::OSError&) {
    return std::nullopt;  // unreadable counts as missing
  }
}

std::optional<std::string> service_image(const utils::ComposeService& service) {
  if (core::has_text(service.image)) return service.image;
  if (service.build && core::has_text(service.build->image)) return service.build->image;
  return std::nullopt;
}

const utils::ComposeService* find_service_for_repo(const std::string& repo_name, const std::string& repo_path,
                                                   const std::vector<utils::ComposeService>& services,
                                                   const std::string& compose_dir) {
  const std::string repo_abs = os_path::abspath(repo_path);
  const MatchRule rules[] = {
      {"Dockerfile copies repo directory",
       [&](const utils::ComposeService& service) {
         const auto content = read_dockerfile(service, compose_dir);
         return content && !content->empty() && detail::dockerfile_copies_repo(*content, repo_name);
       }},
      {"exact context match",
       [&](const utils::ComposeService& service) { return resolve_build_context(service, compose_dir) == repo_abs; }},
      {"exact service name match", [&](const utils::ComposeService& service) { return service.name == repo_name; }},
      {"service name contains repo name",
       [&](const utils::ComposeService& service) { return service.name.find(repo_name) != std::string::npos; }},
  };
  for (const MatchRule& rule : rules)
    for (const utils::ComposeService& service : services)
      if (rule.matches(service)) {
        service_resolver_logger().debug_ui("Matched service '{}' to repo '{}' ({})", service.name, repo_name, rule.reason);
        return &service;
      }
  return nullptr;
}

}  // namespace rirorer::services::devcontainer
