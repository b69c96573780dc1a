#include "helper/app_runner/compose_manager.hpp"

#include "helper/app_runner/docker_compose_manager.hpp"
#include "support/core/json_value.hpp"

namespace rirorer::helper::app_runner {
namespace {

class DockerComposeProject final : public ComposeManager {
 public:
  DockerComposeProject(std::string compose_file, std::optional<std::string> env_file_path,
                       std::optional<std::string> log_dir, DockerComposeSettings settings)
      : daemon_(settings.daemon),
        manager_(std::move(compose_file), std::move(env_file_path), std::move(log_dir), std::move(settings)) {}

  std::string compose_file() const override { return manager_.compose_file(); }
  bool run_compose(bool run_build) override { return manager_.run_compose(run_build); }
  bool stop_compose() override { return manager_.stop_compose(); }
  bool clear_cache() override { return manager_.clear_cache(); }
  bool restart_docker_daemon() override { return app_runner::restart_docker_daemon(daemon_); }
  std::vector<core::Json> get_containers() override { return manager_.get_containers(); }
  std::vector<std::string> get_containers_names() override { return manager_.get_containers_names(); }
  std::optional<std::string> find_main_app() override { return manager_.find_main_app(); }
  bool is_main_app_running() override { return manager_.is_main_app_running(); }
  core::Json get_main_app_status() override { return manager_.get_main_app_status(); }
  std::string get_container_logs(const std::string& container_name) override {
    return manager_.get_container_logs(container_name);
  }
  process::Process follow_container_logs(const std::string& container_name) override {
    return manager_.follow_container_logs(container_name);
  }
  void monitor_all_services_to_files(const std::string& log_dir, const std::string& run_id) override {
    manager_.monitor_all_services_to_files(log_dir, run_id);
  }
  void monitor_main_app_logs(std::function<void(const std::string&)> log_callback) override {
    manager_.monitor_main_app_logs(std::move(log_callback));
  }
  void stop_monitoring() override { manager_.stop_monitoring(); }

 private:
  DaemonSettings daemon_;
  DockerComposeManager manager_;
};

}  // namespace

std::shared_ptr<ComposeManager> make_docker_compose_manager(std::string compose_file,
                                                            std::optional<std::string> env_file_path,
                                                            std::optional<std::string> log_dir,
                                                            DockerComposeSettings settings) {
  return std::make_shared<DockerComposeProject>(std::move(compose_file), std::move(env_file_path),
                                                std::move(log_dir), std::move(settings));
}

}  // namespace rirorer::helper::app_runner
