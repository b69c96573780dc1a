// The image queries of DockerCommandLine.
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/docker_cli_detail.hpp"
#include "utils/docker_command_line.hpp"
#include "utils/log_utils.hpp"

namespace rirorer::utils {

namespace {

// Logs under the docker_cli name, so a filter on that name covers these queries too.
constexpr logging::FileLogger<"rirorer.utils.docker_cli"> docker_image_inspection_logger{};

std::string quoted(const std::optional<std::string>& text) { return text ? core::py_repr(*text) : "None"; }

std::string id_text(const std::optional<long long>& id) { return id ? std::to_string(*id) : "None"; }

// Gives the log a readable error name: the kind of a core::Error, or plain "Exception" for other
// types.
const char* kind_of(const std::exception& error) {
  const auto* known = dynamic_cast<const core::Error*>(&error);
  return known ? known->kind() : "Exception";
}

// "1000", "1000:2000": both parts read as integers; a missing group part
// repeats the user id.
std::optional<ImageIds> numeric_ids(const std::string& raw_user) {
  // Without a colon, substr up to npos takes the whole text, so "1000" gives (1000, 1000). Both
  // parts must parse: "1000:" and "1000:staff" give nothing, not half a result.
  const auto colon = raw_user.find(':');
  const std::string uid_part = raw_user.substr(0, colon);
  const std::string gid_part = colon == std::string::npos ? raw_user : raw_user.substr(colon + 1);
  const auto uid = core::py_int(uid_part);
  const auto gid = core::py_int(gid_part);
  if (!uid || !gid) return std::nullopt;
  return ImageIds{*uid, *gid};
}

}  // namespace

// A failed exit, empty output and an exception all end as an absent value and differ just in the
// log line. A caller cannot tell an unknown image from a field left unset.
std::optional<std::string> DockerCommandLine::inspect_image(const std::string& image,
                                                            const std::string& format_field) const {
  const std::string command = "`docker image inspect --format " + format_field + " " + image + "`";
  try {
    const auto output =
        detail::run_docker({"docker", "image", "inspect", "--format", format_field, image}, std::nullopt,
                           options_.query_timeout, options_.environment);
    const std::string trimmed = core::py_strip(output.out);
    // A returned value is therefore never empty, which inspect_image_uid_gid relies on when it
    // reads the first character.
    if (output.exit_status == 0 && !trimmed.empty()) return trimmed;
    if (output.exit_status != 0)
      docker_image_inspection_logger().debug_ui("{} returned exit={}: {}", command, output.exit_status,
                                                core::py_repr(core::py_strip(output.err)));
    else
      docker_image_inspection_logger().debug_ui("{} returned empty stdout (image likely has no value for that field)",
                                                command);
  } catch (const std::exception& error) {
    // Catches every standard exception, a docker that cannot be started included;
    // resolve_id_in_image is narrower and lets that one out.
    docker_image_inspection_logger().debug_ui("{} raised {}: {}", command, kind_of(error), error.what());
  }
  return std::nullopt;
}

std::optional<long long> DockerCommandLine::resolve_id_in_image(const std::string& image, const std::string& flag,
                                                                const std::string& user) const {
  try {
    // `--entrypoint id` replaces the image's own entry point, so flag and user become arguments of
    // `id` and the image's usual program does not run. The name is looked up in the image's user
    // database, not the host's.
    const auto output = detail::run_docker({"docker", "run", "--rm", "--entrypoint", "id", image, flag, user},
                                           std::nullopt, options_.query_timeout, options_.environment);
    const std::string out = core::py_strip(output.out);
    if (output.exit_status == 0 && !out.empty()) {
      if (auto id = core::py_int(out)) return id;
      // Caught by the InvalidValueError handler below, so output that is no integer is logged and
      // returned as absent, not thrown to the caller.
      throw core::InvalidValueError("invalid literal for int() with base 10: " + core::py_repr(out));
    }
    docker_image_inspection_logger().debug_ui(
        "`docker run --rm --entrypoint id {} {} {}` returned exit={}, stdout={}, stderr={}", image, flag, user,
        output.exit_status, core::py_repr(out), core::py_repr(core::py_strip(output.err)));
  } catch (const core::TimeoutError& error) {
    docker_image_inspection_logger().debug_ui("Failed to resolve {} {} in image {}: {}", flag, user, image,
                                              error.what());
  } catch (const core::InvalidValueError& error) {  // undecodable output, or no integer
    docker_image_inspection_logger().debug_ui("Failed to resolve {} {} in image {}: {}", flag, user, image,
                                              error.what());
  }
  // A docker that cannot be started here (it vanished since the inspection)
  // is no answer about the image: that failure reaches the caller.
  return std::nullopt;
}

std::optional<std::string> DockerCommandLine::inspect_image_workdir(const std::string& image) const {
  auto workdir = inspect_image(image, "{{.Config.WorkingDir}}");
  docker_image_inspection_logger().debug_ui("inspect_image_workdir(image={}) -> {}", core::py_repr(image),
                                            quoted(workdir));
  return workdir;
}

std::optional<std::string> DockerCommandLine::inspect_image_user(const std::string& image) const {
  auto raw = inspect_image(image, "{{.Config.User}}");
  // Cuts at the first colon: "node:staff" gives "node" and "1000:1000" gives "1000". The result
  // stays text, with no check that the user exists.
  if (raw && raw->find(':') != std::string::npos) {
    std::string user = raw->substr(0, raw->find(':'));
    docker_image_inspection_logger().debug_ui("inspect_image_user(image={}): raw={}, stripped gid -> {}",
                                              core::py_repr(image), core::py_repr(*raw), core::py_repr(user));
    return user;
  }
  docker_image_inspection_logger().debug_ui("inspect_image_user(image={}) -> {}", core::py_repr(image), quoted(raw));
  return raw;
}

// Three routes: no configured user gives nothing, a leading digit is parsed locally, and a name is
// resolved by running containers. The last makes three docker runs in a row, each with its own
// query time-out, so a call can take up to about three times that limit.
std::optional<ImageIds> DockerCommandLine::inspect_image_uid_gid(const std::string& image) const {
  const std::string shown = core::py_repr(image);
  const auto raw = inspect_image(image, "{{.Config.User}}");
  if (!raw) {
    docker_image_inspection_logger().debug_ui(
        "inspect_image_uid_gid(image={}): empty Config.User, falling back to devcontainer CLI default (likely root)",
        shown);
    return std::nullopt;
  }
  // The first character alone picks the route, so "1000:staff" is treated as numeric, fails to
  // parse and returns absent without starting a container.
  if (raw->front() >= '0' && raw->front() <= '9') {
    if (auto ids = numeric_ids(*raw)) {
      docker_image_inspection_logger().debug_ui("inspect_image_uid_gid(image={}): numeric Config.User={} -> ({}, {})",
                                                shown, core::py_repr(*raw), ids->uid, ids->gid);
      return ids;
    }
    docker_image_inspection_logger().debug_ui(
        "inspect_image_uid_gid(image={}): could not parse numeric Config.User={} as (int, int); "
        "returning None",
        shown, core::py_repr(*raw));
    return std::nullopt;
  }
  // Only the user part is looked up. For "node:staff" the group id comes from `id -g node`, the
  // primary group of node, and "staff" is not consulted.
  const std::string name = raw->substr(0, raw->find(':'));
  docker_image_inspection_logger().debug_ui(
      "inspect_image_uid_gid(image={}): named Config.User={}, resolving '{}' via `id` inside the image", shown,
      core::py_repr(*raw), name);
  // Both lookups run even when the first finds nothing, which lets the log line below show each
  // outcome.
  const auto uid = resolve_id_in_image(image, "-u", name);
  const auto gid = resolve_id_in_image(image, "-g", name);
  // Ids are returned as a pair or not at all, so a caller never gets a user id with a made-up
  // group.
  if (!uid || !gid) {
    docker_image_inspection_logger().debug_ui(
        "inspect_image_uid_gid(image={}): could not resolve uid/gid for named user '{}' (uid={}, gid={}); returning "
        "None",
        shown, name, id_text(uid), id_text(gid));
    return std::nullopt;
  }
  docker_image_inspection_logger().debug_ui("inspect_image_uid_gid(image={}): resolved named user '{}' -> ({}, {})",
                                            shown, name, *uid, *gid);
  return ImageIds{*uid, *gid};
}

}  // namespace rirorer::utils
