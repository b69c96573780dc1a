#pragma once
// A compose manager that records every call in one list ("run_compose(true)",
// "stop_compose", "clear_cache", "restart_docker_daemon",
// "monitor_all_services_to_files(<dir>, <run id>)", "monitor_main_app_logs",
// "stop_monitoring", "get_container_logs(<name>)",
// "follow_container_logs(<name>)", ...) and answers from its
// public fields.
//
//   auto compose = std::make_shared<testing::RecordingComposeManager>();
//   compose->run_result = false;
//   EXPECT_EQ(runner.run(true), false);
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "helper/app_runner/compose_manager.hpp"
#include "support/core/json_value.hpp"

namespace rirorer::testing {

class RecordingComposeManager : public helper::app_runner::ComposeManager {
 public:
  std::string file = "/w/app/pelverin/docker-compose.yml";
  bool run_result = true;
  std::optional<std::string> run_raises;  // a core::RuntimeError instead of an answer
  bool stop_result = true;
  bool main_app_running = true;
  std::optional<std::string> main_app = "app-main_app-1";
  std::vector<std::string> containers = {"app-main_app-1", "app-db-1"};
  std::map<std::string, std::string> logs;  // by container name
  core::Json main_app_status = core::Json::object({{"status", "running"}});
  // Called with each line monitor_main_app_logs would hand on.
  std::vector<std::string> main_app_lines;
  // Runs inside the named call, after it was recorded.
  std::map<std::string, std::function<void()>> during;

  std::string compose_file() const override { return file; }
  bool run_compose(bool run_build) override;
  bool stop_compose() override;
  bool clear_cache() override;
  bool restart_docker_daemon() override;
  std::vector<core::Json> get_containers() override;
  std::vector<std::string> get_containers_names() override;
  std::optional<std::string> find_main_app() override;
  bool is_main_app_running() override;
  core::Json get_main_app_status() override;
  std::string get_container_logs(const std::string& container_name) override;
  // A child that prints the container's `logs` entry and ends.
  process::Process follow_container_logs(const std::string& container_name) override;
  void monitor_all_services_to_files(const std::string& log_dir, const std::string& run_id) override;
  void monitor_main_app_logs(std::function<void(const std::string&)> log_callback) override;
  void stop_monitoring() override;

  std::vector<std::string> calls() const;

 private:
  void record(const std::string& call);

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace rirorer::testing
