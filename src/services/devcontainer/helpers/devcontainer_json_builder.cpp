/*
 * Derives a devcontainer.json from a compose service entry and its Dockerfile, stores it, and
 * reads a stored one back. The lookups in detail take the first source that gives text, in the
 * order compose entry, Dockerfile, fallback, and build turns their answers into a JSON object
 * without touching the target file. write serializes such an object and walks down to the file one
 * folder descriptor at a time, so that no link below the anchor is followed. load_existing returns
 * nothing for a file it finds missing, unreadable or malformed, which leaves the caller to build
 * again. write and load_existing both get their path from config_path and so meet at the same
 * file.
 */
#include "services/devcontainer/helpers/devcontainer_json_builder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <vector>

#include "services/devcontainer/helpers/detail/devcontainer_json_detail.hpp"
#include "services/devcontainer/helpers/service_resolver.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_parse.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/core/pytext_json.hpp"
#include "support/logging/file_logger.hpp"
#include "support/os_path/os_path.hpp"
#include "support/process/unique_fd.hpp"
#include "support/regex/regex.hpp"

namespace rirorer::services::devcontainer {
namespace {

constexpr logging::FileLogger<"rirorer.services.devcontainer.helpers.devcontainer_json_builder"> devcontainer_json_builder_logger{};

constexpr std::string_view kDefaultWorkspaceFolder = "/workspace";
// Both the fallback user and the one name that build does not pin.
constexpr std::string_view kRootUser = "root";

// "1000:1000" gives "1000", and text without a colon comes back whole because find then yields
// npos. ":1000" gives an empty string.
std::string before_colon(const std::string& text) { return text.substr(0, text.find(':')); }

[[noreturn]] void refuse_link(const std::string& path) {
  throw core::OSError(path + " is a symbolic link");
}

// Opens (creating it when missing) the folder `name` below `parent`
// without following a link in its place.
process::UniqueFd open_folder_below(int parent, const std::string& name, const std::string& shown_path) {
  // EEXIST also covers a plain file or a link of that name; the open below decides whether the
  // entry is a real folder.
  if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
    core::throw_os_error(errno, "Cannot create " + shown_path);
  process::UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder) return folder;
  // Kept before fstatat, which may overwrite errno.
  const int error = errno;
  struct stat info {};
  // With O_DIRECTORY and O_NOFOLLOW together a link can be reported as ENOTDIR, just like a plain
  // file, so the entry itself is examined to name the cause.
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
    refuse_link(shown_path);
  core::throw_os_error(error, "Cannot open " + shown_path);
}

// Writes `text` to `file`, creating the folders from `anchor` down to it;
// neither those folders nor the file may be a symbolic link (a link above
// `anchor` is the operator's own layout and is followed).
void write_without_links(const std::string& anchor, const std::string& file, std::string_view text) {
  std::error_code ignored;
  // The error is dropped because the open that follows fails and reports if the folder is not
  // there.
  std::filesystem::create_directories(anchor, ignored);
  // O_NOFOLLOW concerns the last path component only, which is why links above the anchor still
  // resolve.
  process::UniqueFd folder(::open(anchor.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    struct stat info {};
    if (errno == ELOOP || (::lstat(anchor.c_str(), &info) == 0 && S_ISLNK(info.st_mode))) refuse_link(anchor);
    core::throw_os_error(errno, "Cannot open " + anchor);
  }
  std::vector<std::string> parts;
  const std::string relative = os_path::relpath(file, anchor);
  // "dc/api/devcontainer.json" becomes three parts. After the last one, start is size + 1, which
  // ends the loop.
  for (std::size_t start = 0; start <= relative.size();) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    parts.push_back(relative.substr(start, end - start));
    start = end + 1;
  }
  std::string shown = anchor;
  // Stops before the last part, the file name. Each folder is opened relative to the descriptor of
  // the one before, so renaming a folder already passed cannot redirect the walk; the old
  // descriptor is needed until the next is open.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    shown += "/" + parts[i];
    folder = open_folder_below(folder.get(), parts[i], shown);
  }
  process::UniqueFd out(
      ::openat(folder.get(), parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out) {
    if (errno == ELOOP) refuse_link(file);
    core::throw_os_error(errno, "Cannot write " + file);
  }
  // write may take fewer bytes than offered, so the written part is cut off and the rest is
  // offered again; an interrupted call is repeated.
  while (!text.empty()) {
    const ssize_t n = ::write(out.get(), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) core::throw_os_error(errno, "Cannot write " + file);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// "/a/b" gives "/a"; "/a" and "/" both give "/".
std::string parent_folder(const std::string& absolute) {
  const std::size_t slash = absolute.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : absolute.substr(0, slash);
}

}  // namespace

namespace detail {

// The last match wins, as a later directive overrides an earlier one: "WORKDIR /a" followed by
// "WORKDIR /b" gives "/b". A last value that starts with "$" gives nothing, since variables are
// not expanded here, and the search does not go back to an earlier literal one. The directive goes
// into the pattern unescaped, so it must be a plain word.
std::optional<std::string> parse_last_directive(std::string_view dockerfile_content, std::string_view directive) {
  const regex::Regex pattern("^\\s*" + std::string(directive) + "\\s+(.+)",
                             {.case_insensitive = true, .multiline = true});
  const std::vector<regex::Match> matches = pattern.find_all(dockerfile_content);
  if (matches.empty()) return std::nullopt;
  std::string value = core::py_strip(matches.back().group(1));
  if (value.empty() || value.front() == '$') return std::nullopt;
  return value;
}

std::string discover_workspace_folder(const utils::ComposeService& service, const std::string& compose_dir) {
  if (core::has_text(service.working_dir)) return *service.working_dir;
  const auto content = read_dockerfile(service, compose_dir);
  if (core::has_text(content))
    if (auto workdir = parse_last_directive(*content, "WORKDIR")) return *workdir;
  return std::string(kDefaultWorkspaceFolder);
}

// The result can be present yet empty, as for a compose user of ":1000". build treats that
// differently from an absent one.
std::optional<std::string> discover_remote_user_from_source(const utils::ComposeService& service,
                                                            const std::string& compose_dir) {
  if (core::has_text(service.user)) return before_colon(*service.user);
  const auto content = read_dockerfile(service, compose_dir);
  if (core::has_text(content))
    if (auto user = parse_last_directive(*content, "USER")) return before_colon(*user);
  return std::nullopt;
}

// Docker is asked only when the sources give no text, and only if the service has an image to
// inspect.
std::string discover_remote_user(const utils::ComposeService& service, const std::string& compose_dir,
                                 const utils::DockerCli& docker) {
  const auto from_source = discover_remote_user_from_source(service, compose_dir);
  if (core::has_text(from_source)) return *from_source;
  if (const auto image = service_image(service))
    if (auto user = docker.inspect_image_user(*image); core::has_text(user)) return *user;
  return std::string(kRootUser);
}

}  // namespace detail

std::string config_path(const std::string& devcontainer_base, const std::string& repo_name) {
  return os_path::join(os_path::join(devcontainer_base, repo_name), "devcontainer.json");
}

core::Json build(const std::string& repo_name, const std::string& /*repo_path*/, const utils::ComposeService& service,
                 const std::string& compose_dir, const std::string& compose_file,
                 const std::string& devcontainer_base) {
  const std::string workspace_folder = detail::discover_workspace_folder(service, compose_dir);
  const std::string config_dir = os_path::join(devcontainer_base, repo_name);
  // Relative to the configuration folder: with base "/a/dc", repository "api" and compose file
  // "/a/src/compose.yml" this is "../../src/compose.yml".
  const std::string relative_compose_path = os_path::relpath(compose_file, config_dir);
  const auto remote_user_src = detail::discover_remote_user_from_source(service, compose_dir);
  const std::string remote_user = core::has_text(remote_user_src) ? *remote_user_src : std::string(kRootUser);

  core::Json config = core::Json::object();
  config["name"] = "pelverin-" + repo_name;
  config["dockerComposeFile"] = relative_compose_path;
  config["service"] = service.name;
  config["runServices"] = core::Json::array({service.name});
  config["workspaceFolder"] = workspace_folder;
  core::Json mount = core::Json::object();
  mount["type"] = "bind";
  // Written literally; the tool substitutes its own workspace folder when it reads the file.
  mount["source"] = "${localWorkspaceFolder}";
  mount["target"] = workspace_folder;
  config["mounts"] = core::Json::array({mount});
  config["shutdownAction"] = "none";
  // Makes the tool replace the service's command with one that keeps the container running, so
  // that later exec calls find it alive.
  config["overrideCommand"] = true;
  config["remoteUser"] = remote_user;
  // Tests presence, not text: a source user of "" yields remoteUser "root" and is still pinned,
  // while no source user at all yields "root" unpinned. Pinning stops the tool from changing that
  // user's ids to the host's.
  const bool pins_user = remote_user_src && *remote_user_src != kRootUser;
  if (pins_user) config["updateRemoteUserUID"] = false;

  devcontainer_json_builder_logger().debug_ui(
      "build(repo='{}'): tentative devcontainer.json (remote_user='{}', source_resolved={}, updateRemoteUserUID={}); "
      "uid/gid + host chown deferred to post-build hook",
      repo_name, remote_user, core::py_bool_text(remote_user_src.has_value()),
      pins_user ? "false" : "unset (default true)");
  return config;
}

void write(const std::string& devcontainer_base, const std::string& repo_name, const core::Json& config) {
  const std::string path = config_path(devcontainer_base, repo_name);
  const std::string absolute = os_path::abspath(path);
  // Links are refused from the folder holding the base (the agent folder)
  // down; a repository name that leads elsewhere keeps its own folder.
  std::string anchor = parent_folder(os_path::abspath(devcontainer_base));
  // With base "/w/agent/dc" and repository "api" the anchor is "/w/agent", and "dc" and "api" are
  // checked on the way down. An absolute repository name "/other/api" falls outside it, so the
  // anchor becomes "/other"; otherwise the relative path would climb through "..".
  if (!os_path::is_within(absolute, anchor)) anchor = parent_folder(parent_folder(absolute));
  write_without_links(anchor, absolute, core::json_dumps(config, {.indent = 2}));
  devcontainer_json_builder_logger().debug_ui("Wrote devcontainer config to {}", path);
}

std::optional<core::Json> load_existing(const std::string& devcontainer_base, const std::string& repo_name) {
  const std::string path = config_path(devcontainer_base, repo_name);
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return std::nullopt;
  std::string text;
  try {
    text = os_path::read_text_file(path);
  } catch (const core::OSError& error) {  // text that is not UTF-8 passes on
    devcontainer_json_builder_logger().debug_ui("load_existing('{}'): could not read {} ({}); falling back to regeneration", repo_name,
                              path, error.what());
    return std::nullopt;
  }
  // Collects the reason from either failure, a parse error or a top level that is no object, so
  // both end in the one warning below.
  std::string problem;
  try {
    core::Json value = core::parse_json(text);
    if (value.is_object()) return value;
    problem = std::string("the top-level value is ") + value.type_name() + ", not an object";
  } catch (const core::Json::exception& error) {
    problem = error.what();
  }
  devcontainer_json_builder_logger().warn_ui("load_existing('{}'): {} is not valid JSON ({}); falling back to regeneration", repo_name,
                           path, problem);
  return std::nullopt;
}

}  // namespace rirorer::services::devcontainer
