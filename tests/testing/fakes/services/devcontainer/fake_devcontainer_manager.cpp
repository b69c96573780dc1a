#include "testing/fakes/services/devcontainer/fake_devcontainer_manager.hpp"

#include <utility>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::testing {

using services::devcontainer::RepoContainerFields;
using services::devcontainer::RepoDevContainerState;

std::shared_ptr<RepoDevContainerState> FakeDevContainerManager::add_repo(const std::string& name,
                                                                         const std::string& repo_path,
                                                                         const std::string& workspace_folder,
                                                                         const std::string& full_name) {
  states_.push_back(std::make_shared<RepoDevContainerState>(name, repo_path, utils::ComposeService{.name = name},
                                                            workspace_folder, full_name));
  return states_.back();
}

void FakeDevContainerManager::finish_build(const std::string& repo, const std::string& failure_class,
                                           const std::string& tail) {
  const auto state = get_state(repo);
  if (!state) throw core::KeyError("no record " + core::py_repr(repo));
  state->update([&](RepoContainerFields& fields) {
    fields.build_failed = !failure_class.empty();
    fields.build_status = failure_class.empty() ? "passed" : "failed";
    fields.build_failure_tail = tail;
    fields.build_failure_class = failure_class;
  });
  state->build_complete.set();
}

void FakeDevContainerManager::activate() {
  record("activate");
  if (on_activate) on_activate();
}

std::shared_ptr<RepoDevContainerState> FakeDevContainerManager::get_state(const std::string& repo_name) const {
  for (const auto& state : states_)
    if (state->is_named(repo_name)) return state;
  return nullptr;
}

std::vector<std::string> FakeDevContainerManager::configured_repo_names() const {
  std::vector<std::string> names;
  for (const auto& state : states_) names.push_back(state->repo_name);
  return names;
}

std::vector<services::devcontainer::RepoStatus> FakeDevContainerManager::repo_statuses() const {
  std::vector<services::devcontainer::RepoStatus> statuses;
  for (const auto& state : states_) statuses.push_back(state->status());
  return statuses;
}

void FakeDevContainerManager::start_image_build() { record("start_image_build"); }

void FakeDevContainerManager::wait_for_build(double timeout_seconds) {
  record("wait_for_build " + core::py_float_repr(timeout_seconds));
  if (wait_for_build_error) throw core::RuntimeError(*wait_for_build_error);
}

void FakeDevContainerManager::wait_for_repo_build(const std::string& repo, double timeout_seconds) {
  record("wait_for_repo_build " + repo + " " + core::py_float_repr(timeout_seconds));
  if (on_wait_for_repo_build) on_wait_for_repo_build(repo);
}

bool FakeDevContainerManager::is_build_complete() const { return build_complete; }

std::vector<std::string> FakeDevContainerManager::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeDevContainerManager::record(std::string call) const {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

}  // namespace rirorer::testing
