#pragma once
// What the worker asks of the docker command line: the services of a compose
// file, a compose service's container, a container by label, the tear-down
// of a compose project, and what an image says about the user and folder it
// runs in. The dev-container code reaches docker only through this
// interface; DockerCommandLine (docker_command_line.hpp) runs the program.
//
// No query passes a docker failure on: a missing compose file, a `docker`
// that cannot start, times out or exits non-zero, and output that cannot be
// read are logged at DEBUG_UI and give the empty answer.
//
// | query                       | empty answer | note                                          |
// |-----------------------------|--------------|-----------------------------------------------|
// | compose_config_services     | {}           | never a partial list                          |
// | compose_ps_container_id     | nullopt      | the first line of what docker printed         |
// | find_container_id_by_label  | nullopt      | the first line: the first container listed    |
// | compose_down                | (nothing)    | one tear-down per repository name, in order   |
// | inspect_image_workdir       | nullopt      |                                               |
// | inspect_image_user          | nullopt      | the user without its group part               |
// | inspect_image_uid_gid       | nullopt      | a named user is resolved with `id` in the     |
// |                             |              | image; a docker that vanished meanwhile fails |
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/compose_model.hpp"

namespace rirorer::utils {

// Compose always runs as the `compose` subcommand of `docker`.
inline constexpr std::array<std::string_view, 2> DOCKER_COMPOSE_CMD = {"docker", "compose"};

// The numeric user and group an image runs as.
struct ImageIds {
  long long uid = 0;
  long long gid = 0;
  friend bool operator==(const ImageIds&, const ImageIds&) = default;
};

class DockerCli {
 public:
  virtual ~DockerCli() = default;

  /// The services of `compose_file` as `docker compose config` resolves them
  /// (run in `workdir`), in the order of the configuration.
  virtual std::vector<ComposeService> compose_config_services(const std::string& compose_file,
                                                              const std::string& workdir) const = 0;
  /// The id of the container of compose service `service_name`.
  virtual std::optional<std::string> compose_ps_container_id(const std::string& compose_file,
                                                             const std::string& workdir,
                                                             const std::string& service_name) const = 0;
  /// The id of the container labelled `label_key`=`label_value`.
  virtual std::optional<std::string> find_container_id_by_label(const std::string& label_key,
                                                                const std::string& label_value) const = 0;
  /// `docker compose down --remove-orphans` once for each name of
  /// `repo_names` (the names only show in the log); nothing for none.
  virtual void compose_down(const std::vector<std::string>& repo_names, const std::string& compose_file,
                            const std::string& workdir) const = 0;
  /// The image's configured working folder.
  virtual std::optional<std::string> inspect_image_workdir(const std::string& image) const = 0;
  /// The image's configured user, without a ":group" part ("" for ":1000").
  virtual std::optional<std::string> inspect_image_user(const std::string& image) const = 0;
  /// The image's user as numbers: "1000" -> (1000, 1000), "1000:2000" ->
  /// (1000, 2000); a name is resolved inside the image.
  virtual std::optional<ImageIds> inspect_image_uid_gid(const std::string& image) const = 0;
};

}  // namespace rirorer::utils
