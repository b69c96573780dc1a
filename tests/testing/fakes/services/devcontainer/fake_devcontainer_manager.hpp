#pragma once
// The one shared fake of services::devcontainer::DevContainerManager: the
// test adds the records activation will have, scripts how activation and
// the builds go, and reads back every call. It may be called from any
// thread once handed out.
//
//   testing::FakeDevContainerManager manager;
//   auto api = manager.add_repo("api", "/w/repos/api");
//   manager.finish_build("api", "devcontainer_build", "boom");   // a failed build
//   manager.wait_for_build_error = "Image build failed: no space";
//   run_node(manager);
//   EXPECT_THAT(manager.calls(), ElementsAre("activate", "wait_for_build 10800.0"));
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/devcontainer/devcontainer_manager.hpp"

namespace rirorer::testing {

class FakeDevContainerManager : public services::devcontainer::DevContainerManager {
 public:
  // A record, configured from the start (activation adds nothing more).
  std::shared_ptr<services::devcontainer::RepoDevContainerState> add_repo(
      const std::string& name, const std::string& repo_path = {}, const std::string& workspace_folder = "/workspace",
      const std::string& full_name = {});
  // Ends the repository's build: passed without a failure class, else
  // failed with it; build_complete is set last.
  void finish_build(const std::string& repo, const std::string& failure_class = {}, const std::string& tail = {});

  void activate() override;
  std::shared_ptr<services::devcontainer::RepoDevContainerState> get_state(const std::string& repo_name) const override;
  const States& repo_states() const override { return states_; }
  std::vector<std::string> configured_repo_names() const override;
  std::vector<services::devcontainer::RepoStatus> repo_statuses() const override;
  void start_image_build() override;
  using DevContainerManager::wait_for_build;
  using DevContainerManager::wait_for_repo_build;
  void wait_for_build(double timeout_seconds) override;
  void wait_for_repo_build(const std::string& repo, double timeout_seconds) override;
  bool is_build_complete() const override;

  // Every call so far: its name and arguments, separated by blanks.
  std::vector<std::string> calls() const;

  // Set before handing the fake out.
  std::function<void()> on_activate;                      // runs in activate; may throw
  std::optional<std::string> wait_for_build_error;        // wait_for_build throws core::RuntimeError with it
  std::function<void(const std::string&)> on_wait_for_repo_build;  // runs in wait_for_repo_build; may throw
  bool build_complete = true;                             // is_build_complete()

 private:
  void record(std::string call) const;
  States states_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> calls_;
};

}  // namespace rirorer::testing
