/*
 * Stands in for docker compose by logging each call as text and then answering from public fields.
 * The overrides in this file go through record(), which also runs the test's hook for that exact
 * text. Answers are read after the hook, so a hook can still change the outcome of the call it
 * runs in.
 */
#include "testing/fakes/helper/app_runner/recording_compose_manager.hpp"

#include "support/core/errors.hpp"

namespace rirorer::testing {

void RecordingComposeManager::record(const std::string& call) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
  }
  // The lock is already released here, so a hook may use calls() or other methods of this object
  // without deadlock. The key is the whole logged text: "run_compose(true)" matches a call with a
  // build, "run_compose" matches nothing. A hook that throws ends the call before its answer.
  if (auto hook = during.find(call); hook != during.end()) hook->second();
}

std::vector<std::string> RecordingComposeManager::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool RecordingComposeManager::run_compose(bool run_build) {
  record(run_build ? "run_compose(true)" : "run_compose(false)");
  // Takes precedence over run_result, which is then not looked at.
  if (run_raises) throw core::RuntimeError(*run_raises);
  return run_result;
}

bool RecordingComposeManager::stop_compose() {
  record("stop_compose");
  return stop_result;
}

bool RecordingComposeManager::clear_cache() {
  record("clear_cache");
  return true;
}

bool RecordingComposeManager::restart_docker_daemon() {
  record("restart_docker_daemon");
  return true;
}

std::vector<core::Json> RecordingComposeManager::get_containers() {
  record("get_containers");
  std::vector<core::Json> listed;
  for (const auto& name : containers) listed.push_back(core::Json::object({{"Name", name}}));
  return listed;
}

std::vector<std::string> RecordingComposeManager::get_containers_names() {
  record("get_containers_names");
  return containers;
}

std::optional<std::string> RecordingComposeManager::find_main_app() {
  record("find_main_app");
  return main_app;
}

bool RecordingComposeManager::is_main_app_running() {
  record("is_main_app_running");
  return main_app_running;
}

core::Json RecordingComposeManager::get_main_app_status() {
  record("get_main_app_status");
  return main_app_status;
}

std::string RecordingComposeManager::get_container_logs(const std::string& container_name) {
  record("get_container_logs(" + container_name + ")");
  auto found = logs.find(container_name);
  return found == logs.end() ? "" : found->second;
}

process::Process RecordingComposeManager::follow_container_logs(const std::string& container_name) {
  record("follow_container_logs(" + container_name + ")");
  auto found = logs.find(container_name);
  // The log text is passed as an argument to "%s", not as the format, so percent signs and
  // backslashes in it come out unchanged. A container without an entry gives a child that prints
  // nothing.
  return process::spawn({.argv = {"printf", "%s", found == logs.end() ? "" : found->second},
                         .stderr_mode = process::OutputMode::Merge,
                         .group = process::GroupMode::NewSession});
}

void RecordingComposeManager::monitor_all_services_to_files(const std::string& log_dir, const std::string& run_id) {
  record("monitor_all_services_to_files(" + log_dir + ", " + run_id + ")");
}

void RecordingComposeManager::monitor_main_app_logs(std::function<void(const std::string&)> log_callback) {
  record("monitor_main_app_logs");
  // The lines are delivered on the caller's thread before this returns, each with the prefix added
  // here, so main_app_lines should hold the bare text.
  for (const auto& line : main_app_lines) log_callback("[MAIN_APP] " + line);
}

void RecordingComposeManager::stop_monitoring() { record("stop_monitoring"); }

}  // namespace rirorer::testing
