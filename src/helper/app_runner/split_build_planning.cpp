// What comes before the split builds: the compose file read, the services
// to build chosen, their build order derived and their contexts resolved.
#include <algorithm>
#include <deque>
#include <iostream>
#include <utility>

#include "helper/app_runner/docker_compose_manager_with_split_build.hpp"
#include "helper/app_runner/docker_compose_manager_with_split_build_detail.hpp"
#include "support/core/errors.hpp"
#include "support/core/input_bounds.hpp"
#include "support/os_path/os_path.hpp"

namespace rirorer::helper::app_runner {
namespace {

namespace fs = std::filesystem;
using detail::list_text;
using detail::scalar_text;

// The path as written, without "." components, empty components or a
// trailing slash; ".." stays, since it may cross a symbolic link.
fs::path plain_path(const fs::path& path) {
  // relative_path() drops the root, so it is put back first: "/srv/./app/" becomes "/srv/app", not
  // "srv/app".
  fs::path out = path.is_absolute() ? fs::path("/") : fs::path();
  for (const fs::path& part : path.relative_path())
    if (!part.empty() && part != ".") out /= part;
  // A path made only of "." components comes out empty here and is written as "." again.
  return out.empty() ? fs::path(".") : out;
}

// `base` / `rest`: an absolute `rest` stands alone; "." components go.
fs::path join(const fs::path& base, const fs::path& rest) {
  if (rest.is_absolute()) return plain_path(rest);
  return plain_path(base / rest);
}

// Absolute, with symbolic links, "." and ".." resolved as far as the path
// exists; what does not exist is kept as written after that.
fs::path absolute_resolved(const fs::path& path) { return fs::weakly_canonical(fs::absolute(path)); }

// A document without "services" counts as one with no services, while a "services" that is present
// but no mapping throws. The fallback is static because a reference is returned.
const yaml::Value& services_of(const yaml::Value& compose_data) {
  static const yaml::Value kNone{.kind = yaml::Value::Kind::Map};
  if (!compose_data.is_map()) throw core::InvalidValueError("the compose document is not a mapping");
  const yaml::Value* services = compose_data.find("services");
  if (!services) return kNone;
  if (!services->is_map()) throw core::InvalidValueError("'services' is not a mapping");
  return *services;
}

// Keeps first-met order and lets each name in once. release() erases a single occurrence, so a
// repeated name would leave its service waiting for good and reported as circular.
void add_once(std::vector<std::string>& names, std::string name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

// The names "depends_on" lists (a list, or the long form's keys); any other
// value names none.
void add_depends_on(const yaml::Value& config, std::vector<std::string>& names) {
  const yaml::Value* depends_on = config.find("depends_on");
  if (!depends_on) return;
  if (depends_on->is_map())
    for (const auto& entry : depends_on->entries) add_once(names, scalar_text(entry.first));
  if (depends_on->is_seq())
    for (const auto& item : depends_on->items) add_once(names, scalar_text(item));
}

// "links" entries, each up to its first ':' ("db:database" -> db).
void add_links(const std::string& service, const yaml::Value& config, std::vector<std::string>& names) {
  const yaml::Value* links = config.find("links");
  if (!links) return;
  // Stricter than "depends_on": a "links" key that is present with anything but a list throws.
  if (!links->is_seq()) throw core::InvalidValueError("'links' of service '" + service + "' is not a list");
  for (const auto& link : links->items) {
    if (!link.is_str()) throw core::InvalidValueError("a link of service '" + service + "' is not a text");
    // Without a ':' find gives npos and substr keeps the whole text, so "db" stays db.
    add_once(names, link.text.substr(0, link.text.find(':')));
  }
}

// The result refers into `section` or to `fallback`, so both must outlive its use. Only an absent
// key gives the fallback; a value that is not a text throws.
const std::string& text_entry(const yaml::Value& section, const char* key, const std::string& fallback) {
  const yaml::Value* value = section.find(key);
  if (!value) return fallback;
  if (!value->is_str()) throw core::InvalidValueError(std::string("the build section's '") + key + "' is not a text");
  return value->text;
}

// Kahn's step: `done` leaves every set; the keys it frees join the queue.
void release(const std::string& done, DependencyMap& working, std::deque<std::string>& queue) {
  for (auto& [name, waits_on] : working) {
    const auto at = std::find(waits_on.begin(), waits_on.end(), done);
    if (at == waits_on.end()) continue;
    waits_on.erase(at);
    // Reached only right after an erase, so a name is queued once, at the moment its last
    // dependency goes; sets that were empty from the start are queued by the caller.
    if (waits_on.empty()) queue.push_back(name);
  }
}

}  // namespace

// Merges both sources into one set per service, in the document's order: "depends_on" [db, cache]
// with a link "db:database" gives db, cache. A name is taken as written, whether or not a service
// of that name exists.
DependencyMap get_service_dependencies(const yaml::Value& compose_data) {
  DependencyMap dependencies;
  for (const auto& [key, config] : services_of(compose_data).entries) {
    const std::string service = scalar_text(key);
    if (!config.is_map())
      throw core::InvalidValueError("the configuration of service '" + service + "' is not a mapping");
    std::vector<std::string> names;
    add_depends_on(config, names);
    add_links(service, config, names);
    dependencies.emplace_back(service, std::move(names));
  }
  return dependencies;
}

std::vector<std::string> topological_sort(const DependencyMap& dependencies) {
  return topological_sort(dependencies, std::cout);
}

// Puts each name after the names it waits on. For web -> {api}, api -> {db}, db joins as a key, is
// alone in the queue at first, then frees api, which frees web: db, api, web. The order can
// therefore hold names that have no entry of their own in `dependencies`.
std::vector<std::string> topological_sort(const DependencyMap& dependencies, std::ostream& out) {
  DependencyMap working = dependencies;
  // Searches `working`, which grows in the loop below, so a name that two services wait on is
  // added once. The loop itself walks `dependencies`, which stays unchanged.
  const auto is_key = [&](const std::string& name) {
    return std::any_of(working.begin(), working.end(), [&](const auto& entry) { return entry.first == name; });
  };
  // Names that only stand inside sets join as keys without dependencies, in
  // the order they are first met.
  for (const auto& [name, waits_on] : dependencies)
    for (const std::string& member : waits_on)
      if (!is_key(member)) working.emplace_back(member, std::vector<std::string>{});

  std::vector<std::string> order;
  std::deque<std::string> queue;
  for (const auto& [name, waits_on] : working)
    if (waits_on.empty()) queue.push_back(name);
  while (!queue.empty()) {
    std::string current = std::move(queue.front());
    queue.pop_front();
    order.push_back(current);
    release(current, working, queue);
  }
  std::vector<std::string> left_over;
  // A set that never emptied belongs to a cycle or waits on one: with a -> {b}, b -> {a}, c ->
  // {a}, all three are left over.
  for (const auto& [name, waits_on] : working)
    if (!waits_on.empty()) left_over.push_back(name);
  if (!left_over.empty()) {
    out << "⚠️ Circular dependencies: " << list_text(left_over) << "\n" << std::flush;
    // A cycle is reported but does not fail the sort: the names left over follow in the order of
    // `working`, so every name still appears in the result, without a dependency order among
    // these.
    order.insert(order.end(), left_over.begin(), left_over.end());
  }
  return order;
}

// The context is made absolute with its links resolved, while the Dockerfile path is built on the
// context as written and may stay relative. With compose_dir "proj" and the build text "./app",
// the Dockerfile is proj/app/Dockerfile and the context is the absolute path of proj/app.
ContextInfo resolve_build_context(const std::string& /*service_name*/, const yaml::Value& build_config,
                                  const fs::path& compose_dir) {
  if (build_config.is_str()) {
    const fs::path context = join(compose_dir, build_config.text);
    return {.context = absolute_resolved(context),
            .dockerfile = join(context, "Dockerfile"),
            .args = yaml::Value{.kind = yaml::Value::Kind::Map}};
  }
  if (!build_config.is_map()) throw core::InvalidValueError("the build section is neither a text nor a mapping");
  static const std::string kHere = ".", kDockerfile = "Dockerfile";
  const fs::path written = text_entry(build_config, "context", kHere);
  const fs::path context = written.is_absolute() ? plain_path(written) : join(compose_dir, written);
  // A relative "dockerfile" is taken from the context, not from the compose file's directory:
  // context "app" with "docker/Dev" gives app/docker/Dev under compose_dir. An absolute one stands
  // alone.
  ContextInfo info{.context = absolute_resolved(context),
                   .dockerfile = join(context, text_entry(build_config, "dockerfile", kDockerfile)),
                   .args = yaml::Value{.kind = yaml::Value::Kind::Map}};
  // Copied in whatever form the file has; BuildContext replaces falsy args with an empty mapping.
  if (const yaml::Value* args = build_config.find("args")) info.args = *args;
  // A "target" key with a null value counts as no target.
  if (const yaml::Value* target = build_config.find("target"); target && target->kind != yaml::Value::Kind::Null)
    info.target = scalar_text(*target);
  return info;
}

// Absent and falsy args both become an empty mapping, so args_ always holds a value.
BuildContext::BuildContext(std::string service_name, fs::path context_path, fs::path dockerfile_path,
                           std::optional<yaml::Value> args, std::optional<std::string> target)
    : service_name_(std::move(service_name)),
      context_(std::move(context_path)),
      dockerfile_(std::move(dockerfile_path)),
      args_(args && yaml::truthy(*args) ? std::move(*args) : yaml::Value{.kind = yaml::Value::Kind::Map}),
      target_(std::move(target)) {}

bool BuildContext::validate() const { return validate(std::cout); }

// Stops at the first missing path, the context before the Dockerfile. The error code keeps
// exists() from throwing: a path that cannot be examined counts as not found.
bool BuildContext::validate(std::ostream& out) const {
  std::error_code ignored;
  if (!fs::exists(context_, ignored)) {
    out << "❌ Build context not found: " << context_.string() << "\n" << std::flush;
    return false;
  }
  if (!fs::exists(dockerfile_, ignored)) {
    out << "❌ Dockerfile not found: " << dockerfile_.string() << "\n" << std::flush;
    return false;
  }
  return true;
}

// compose_dir_ is computed from compose_file_, so that member has to be initialized first.
// "proj/compose.yml" gives "proj"; a bare "compose.yml" has no parent path and gives ".".
DockerComposeManagerWithSplitBuilds::DockerComposeManagerWithSplitBuilds(const std::string& compose_file,
                                                                         std::string memory_limit,
                                                                         SplitBuildSettings settings)
    : compose_file_(plain_path(compose_file)),
      compose_dir_(compose_file_.has_parent_path() ? compose_file_.parent_path() : fs::path(".")),
      memory_limit_(std::move(memory_limit)),
      settings_(settings) {
  // Refused at construction, so that a missing sleeper does not first show in the middle of a
  // build's retries.
  if (!settings_.sleeper) throw core::InvalidValueError("The split-build compose manager needs the sleeper of its retries");
  detail::split_build_logger();
}

std::ostream& DockerComposeManagerWithSplitBuilds::out() const { return settings_.out ? *settings_.out : std::cout; }

// The size bound applies while reading, before the YAML parser sees the text. A failure to read,
// an oversized file and a syntax error all surface as one RuntimeError naming the file.
yaml::Value DockerComposeManagerWithSplitBuilds::parse_compose_file() const {
  try {
    return yaml::load(os_path::read_text_file_within(compose_file_.string(), core::MAX_YAML_FILE_BYTES));
  } catch (const std::exception& error) {
    throw core::RuntimeError("Failed to parse " + compose_file_.string() + ": " + error.what());
  }
}

// Services without a "build" key are left out, so the build order from topological_sort can name
// services that are not in this list.
ServicesToBuild DockerComposeManagerWithSplitBuilds::get_services_to_build(const yaml::Value& compose_data) const {
  ServicesToBuild services;
  for (const auto& [key, config] : services_of(compose_data).entries) {
    const std::string service = scalar_text(key);
    if (config.kind == yaml::Value::Kind::Null)
      throw core::InvalidValueError("service '" + service + "' has no configuration");
    // A null configuration has thrown above; other values that are no mapping are passed over
    // here, whereas get_service_dependencies throws on them.
    if (!config.is_map()) continue;
    if (const yaml::Value* build = config.find("build")) services.emplace_back(service, *build);
  }
  return services;
}

}  // namespace rirorer::helper::app_runner
