#pragma once
// The dev-container road's two makers for the tests of the graph assembly:
// every manager the assembly asks for is a new shared fake, kept here with
// what it was made over; every tool server is a JSON record naming its
// the server, and the managers the servers were made over are listed.
//
//   FakeDevContainerRoad road;
//   request.make_devcontainer_manager = road.manager_maker();
//   request.dev_container_server_maker = road.server_maker();
//   ...
//   EXPECT_EQ(road.managers.size(), 1u);
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "workflow/validation/code_validation_tools.hpp"
#include "services/devcontainer/build_paths.hpp"
#include "services/devcontainer/repo_location.hpp"
#include "testing/fakes/services/devcontainer/fake_devcontainer_manager.hpp"
#include "workflow/fix_task_workflow_request.hpp"

namespace rirorer::workflow::task_setup {

struct FakeDevContainerRoad {
  struct Made {
    services::devcontainer::BuildPaths build_paths;
    std::vector<services::devcontainer::RepoLocation> repo_locations;
  };
  std::vector<std::shared_ptr<rirorer::testing::FakeDevContainerManager>> managers;
  std::vector<Made> made;
  // Each new fake gets these records before it is handed out (short name, full name).
  std::vector<std::pair<std::string, std::string>> repos;
  // Runs, with the fake, whenever one is activated (the set-up's activation
  // step over it).
  std::function<void(rirorer::testing::FakeDevContainerManager&)> on_activate;
  // The managers the servers were made over, in call order (not held, so
  // that the road's holders alone decide when a manager goes).
  std::vector<const services::devcontainer::DevContainerManager*> served;

  DevContainerManagerMaker manager_maker() {
    return [this](const services::devcontainer::BuildPaths& build_paths,
                  const std::vector<services::devcontainer::RepoLocation>& repo_locations) {
      made.push_back({build_paths, repo_locations});
      auto manager = std::make_shared<rirorer::testing::FakeDevContainerManager>();
      for (const auto& [name, full_name] : repos) manager->add_repo(name, "", "/workspace", full_name);
      // The fake itself is not captured: its holders alone decide when it goes.
      if (on_activate) manager->on_activate = [hook = on_activate, fake = manager.get()] { hook(*fake); };
      managers.push_back(manager);
      return manager;
    };
  }
  DevContainerServerMakerPtr server_maker() {
    return std::make_shared<const services::claudecode::DevContainerServerMaker>(
        services::claudecode::DevContainerServerMaker{
            .make = [this](std::shared_ptr<services::devcontainer::DevContainerManager> manager)
                -> agent_sdk::McpServerConfig {
              served.push_back(manager.get());
              return core::Json{{"type", "sdk"}, {"name", "dev_container"}};
            }});
  }
};

// The same road without a record: each manager a new, empty shared fake.
inline DevContainerManagerMaker unrecorded_fake_managers() {
  return [](const services::devcontainer::BuildPaths&, const std::vector<services::devcontainer::RepoLocation>&)
             -> std::shared_ptr<services::devcontainer::DevContainerManager> {
    return std::make_shared<rirorer::testing::FakeDevContainerManager>();
  };
}
inline DevContainerServerMakerPtr unrecorded_fake_servers() {
  return std::make_shared<const services::claudecode::DevContainerServerMaker>(
      services::claudecode::DevContainerServerMaker{
          .make = [](std::shared_ptr<services::devcontainer::DevContainerManager>) -> agent_sdk::McpServerConfig {
            return core::Json{{"type", "sdk"}, {"name", "dev_container"}};
          }});
}

}  // namespace rirorer::workflow::task_setup
