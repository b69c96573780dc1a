#pragma once
// DockerCli by running the `docker` program found on PATH, from an argument
// vector (never a shell), with standard output and error captured apart, no
// standard input, and a time-out after which the child's tree is killed.
//
//   DockerCommandLine docker;                      // 30 s a query, 120 s a tear-down
//   auto services = docker.compose_config_services(file, workdir);
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "utils/docker_cli.hpp"

namespace rirorer::utils {

struct DockerCommandLineOptions {
  std::chrono::nanoseconds query_timeout = std::chrono::seconds(30);  // every query and `id` run
  std::chrono::nanoseconds down_timeout = std::chrono::seconds(120);  // one `compose down`
  // The whole environment of every `docker` child (PATH included, on which
  // `docker` is looked up); this program's environment when absent.
  std::optional<std::map<std::string, std::string>> environment;
};

class DockerCommandLine final : public DockerCli {
 public:
  explicit DockerCommandLine(DockerCommandLineOptions options = {}) : options_(options) {}

  std::vector<ComposeService> compose_config_services(const std::string& compose_file,
                                                      const std::string& workdir) const override;
  std::optional<std::string> compose_ps_container_id(const std::string& compose_file, const std::string& workdir,
                                                     const std::string& service_name) const override;
  std::optional<std::string> find_container_id_by_label(const std::string& label_key,
                                                        const std::string& label_value) const override;
  void compose_down(const std::vector<std::string>& repo_names, const std::string& compose_file,
                    const std::string& workdir) const override;
  std::optional<std::string> inspect_image_workdir(const std::string& image) const override;
  std::optional<std::string> inspect_image_user(const std::string& image) const override;
  std::optional<ImageIds> inspect_image_uid_gid(const std::string& image) const override;

 private:
  // The trimmed value of one `docker image inspect --format` field.
  std::optional<std::string> inspect_image(const std::string& image, const std::string& format_field) const;
  // `id <flag> <user>` in a throw-away container of the image.
  std::optional<long long> resolve_id_in_image(const std::string& image, const std::string& flag,
                                               const std::string& user) const;

  DockerCommandLineOptions options_;
};

}  // namespace rirorer::utils
