// The dev-container road's production parts that the command line hands to
// the graph assembly.
#include "cli/dev_container_road.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <variant>

#include "workflow/validation/code_validation_tools.hpp"
#include "services/devcontainer/build_paths.hpp"
#include "services/devcontainer/devcontainer_manager_impl.hpp"
#include "support/mcp/server.hpp"
#include "testing/fakes/services/devcontainer/fake_devcontainer_manager.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::cli {
namespace {

using services::devcontainer::BuildPaths;
using services::devcontainer::DevContainerManagerImpl;

TEST(DevContainerRoad, TheManagerIsTheRealOneOverTheTasksPathsAndStartsNothing) {
  rirorer::testing::TempDir dir;
  const BuildPaths paths = BuildPaths::from_pelverin_dir(dir.str(), dir.str() + "/app/pelverin");
  const auto manager = devcontainer_manager_maker()(paths, {{"acme/app", "app", dir.str() + "/app"}});
  const auto* real = dynamic_cast<const DevContainerManagerImpl*>(manager.get());
  ASSERT_TRUE(real);
  EXPECT_TRUE(real->compose_project_name().starts_with("pelverin-"));
  EXPECT_TRUE(real->repo_states().empty()) << "only activation configures";
  EXPECT_FALSE(real->is_build_complete());
  EXPECT_FALSE(real->needs_cleanup());
  const auto other = devcontainer_manager_maker()(paths, {});
  EXPECT_NE(dynamic_cast<const DevContainerManagerImpl&>(*other).compose_project_name(), real->compose_project_name())
      << "each task its own compose project";
}

TEST(DevContainerRoad, TheServerIsTheToolServersDevContainerServerOverTheGivenManager) {
  auto manager = std::make_shared<rirorer::testing::FakeDevContainerManager>();
  const auto maker = dev_container_server_maker();
  ASSERT_TRUE(maker && maker->make);
  const auto first = std::get<std::shared_ptr<const mcp::SdkMcpServer>>(maker->make(manager));
  const auto second = std::get<std::shared_ptr<const mcp::SdkMcpServer>>(maker->make(manager));
  EXPECT_EQ(first->name, "dev_container");
  EXPECT_EQ(first->version, "1.0.0");
  EXPECT_NE(first, second) << "a new server per call";
}

}  // namespace
}  // namespace rirorer::cli
