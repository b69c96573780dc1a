// The shared fake manager answers as the manager does for the records and
// builds a test scripts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/core/errors.hpp"
#include "testing/fakes/services/devcontainer/fake_devcontainer_manager.hpp"

namespace rirorer::services::devcontainer {
namespace {

using ::testing::ElementsAre;

TEST(FakeDevContainerManager, ScriptsRecordsBuildsAndFailures) {
  testing::FakeDevContainerManager manager;
  manager.add_repo("api", "/w/repos/api", "/workspace", "acme/api");
  manager.add_repo("web");
  // A failed build is a finished one too: the class given here comes back in the status together
  // with build_complete set.
  manager.finish_build("api", "devcontainer_build", "boom");
  // This error is thrown by wait_for_build only; the wait for a single repository below returns
  // normally.
  manager.wait_for_build_error = "Image build failed: no space";
  // Calls go through the interface, so a wait without a time-out takes the default declared there,
  // recorded below as 10800.0.
  DevContainerManager& seen = manager;

  seen.activate();
  EXPECT_THROW(seen.wait_for_build(), core::RuntimeError);
  seen.wait_for_repo_build("web", 2.5);

  EXPECT_EQ(seen.get_state("acme/api"), seen.repo_states().at(0));
  EXPECT_EQ(seen.get_state("API"), nullptr);
  EXPECT_THAT(seen.configured_repo_names(), ElementsAre("api", "web"));
  EXPECT_EQ(seen.repo_statuses().at(0).build_failure_class, "devcontainer_build");
  EXPECT_TRUE(seen.repo_statuses().at(0).build_complete);
  EXPECT_EQ(seen.repo_statuses().at(1).build_status, "pending");
  // The wait that threw is recorded as well, while the lookups leave no entry.
  EXPECT_THAT(manager.calls(), ElementsAre("activate", "wait_for_build 10800.0", "wait_for_repo_build web 2.5"));
}

}  // namespace
}  // namespace rirorer::services::devcontainer
