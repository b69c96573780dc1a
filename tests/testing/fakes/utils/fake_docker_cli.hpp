#pragma once
// The one shared fake of utils::DockerCli: answers from what the test set,
// and records every query as one line ("inspect_image_user node:20", ...).
//
//   testing::FakeDockerCli docker;
//   docker.image_users["app:dev"] = "node";
//   docker.image_ids["app:dev"] = {1000, 1000};
//   run_post_build(state, docker);
//   EXPECT_THAT(docker.calls(), ElementsAre("inspect_image_uid_gid app:dev"));
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "utils/docker_cli.hpp"

namespace rirorer::testing {

class FakeDockerCli : public utils::DockerCli {
 public:
  std::vector<utils::ComposeService> compose_config_services(const std::string& compose_file,
                                                             const std::string& workdir) const override;
  std::optional<std::string> compose_ps_container_id(const std::string& compose_file, const std::string& workdir,
                                                     const std::string& service_name) const override;
  std::optional<std::string> find_container_id_by_label(const std::string& label_key,
                                                        const std::string& label_value) const override;
  void compose_down(const std::vector<std::string>& repo_names, const std::string& compose_file,
                    const std::string& workdir) const override;
  std::optional<std::string> inspect_image_workdir(const std::string& image) const override;
  std::optional<std::string> inspect_image_user(const std::string& image) const override;
  std::optional<utils::ImageIds> inspect_image_uid_gid(const std::string& image) const override;

  // Every query so far: its name and arguments, separated by blanks.
  std::vector<std::string> calls() const;

  // Answers; a key that is not set gives the empty answer.
  std::vector<utils::ComposeService> services;                     // for any compose file
  std::map<std::string, std::string> container_ids;                // service name -> id
  std::map<std::string, std::string> labelled_containers;          // "key=value" -> id
  std::map<std::string, std::string> image_workdirs;               // image -> folder
  std::map<std::string, std::string> image_users;                  // image -> user
  std::map<std::string, utils::ImageIds> image_ids;                // image -> ids
  // Runs after each query is recorded, on the querying thread, with the
  // query's line: the test's moment to act while the code under test waits
  // for its answer. Set before the fake is used.
  std::function<void(const std::string&)> on_call;

 private:
  void record(std::string call) const;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> calls_;
};

}  // namespace rirorer::testing
