/*
 * Notes each registration and clean-up request as a line in one list, and keeps the registered
 * objects and pids in lists of their own. Nothing is ended here: the two clean-up calls only run
 * the test's hooks. A single mutex guards all the lists, and the getters return copies, though
 * copied pointers still refer to the registered objects.
 */
#include "testing/fakes/utils/recording_process_registration.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace rirorer::testing {

void RecordingProcessRegistration::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

void RecordingProcessRegistration::register_app_manager(std::shared_ptr<utils::RegisteredAppManager> app_manager) {
  // Needs a non-null manager, whose name is read before the pointer is moved away. The call stands
  // before the lock because record takes the same non-recursive mutex.
  record("app_manager " + app_manager->name());
  std::lock_guard lock(mutex_);
  app_managers_.push_back(std::move(app_manager));
}

void RecordingProcessRegistration::register_script_runner(
    std::shared_ptr<utils::RegisteredScriptRunner> script_runner) {
  record("script_runner " + script_runner->command());
  std::lock_guard lock(mutex_);
  script_runners_.push_back(std::move(script_runner));
}

void RecordingProcessRegistration::register_child_pid(pid_t pid) {
  record(fmt::format("child_pid {}", pid));
  std::lock_guard lock(mutex_);
  child_pids_.push_back(pid);
}

// Ports are kept only as text: {8080, 3000} becomes "ports [8080, 3000]", and an empty list "ports
// []".
void RecordingProcessRegistration::register_ports(const std::vector<int>& ports) {
  record(fmt::format("ports [{}]", fmt::join(ports, ", ")));
}

void RecordingProcessRegistration::cleanup_all() {
  record("cleanup_all");
  // Runs with no lock held, so the hook may read calls() or register something, and finds
  // "cleanup_all" already recorded.
  if (on_cleanup) on_cleanup();
}

void RecordingProcessRegistration::end_registered_processes() {
  record("end_registered_processes");
  if (on_end_processes) on_end_processes();
}

std::vector<std::string> RecordingProcessRegistration::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<pid_t> RecordingProcessRegistration::child_pids() const {
  std::lock_guard lock(mutex_);
  return child_pids_;
}

std::vector<std::shared_ptr<utils::RegisteredAppManager>> RecordingProcessRegistration::app_managers() const {
  std::lock_guard lock(mutex_);
  return app_managers_;
}

std::vector<std::shared_ptr<utils::RegisteredScriptRunner>> RecordingProcessRegistration::script_runners() const {
  std::lock_guard lock(mutex_);
  return script_runners_;
}

}  // namespace rirorer::testing
