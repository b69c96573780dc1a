// A task's projects wired from a workspace spec over a real clone, with the
// repository managers of mock runs: the pending work of the clone shows in
// the diffs, and taking them leaves the clone's index as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>

#include "support/http/curl_http_client.hpp"
#include "testing/workflow/git_repo_fixture.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/task_workspace_spec.hpp"
#include "workflow/repo_manager.hpp"
#include "workflow/task_setup/repo_manager_resolver.hpp"
#include "workflow/task_setup/workflow_builder.hpp"

namespace rirorer::workflow::task_setup {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Key;

TEST(CustomerProjectsIntegration, DiffsOfAMockRunLeaveTheIndexAlone) {
  rirorer::testing::GitRepoFixture repos;
  const std::string clone = repos.clone("work/app");
  data::RepositoryIntegration integration;
  integration.repo_name = "team/app";
  integration.main_branch = "main";
  integration.personal_access_token = "tok-integration-1234";
  auto repository = std::make_shared<const customer_project_manager::CustomerRepositorySpec>(
      integration, clone, (repos.dir().path() / "work/logs/app").string(), std::nullopt, true, true);
  const customer_project_manager::TaskWorkspaceSpec workspace((repos.dir().path() / "work").string(), {repository},
                                                              repository, mock_repo_manager_resolver(std::make_shared<http::CurlHttpClient>()));
  const auto manager =
      build_customer_projects_manager(workspace, StartupAppStrategy::USING_SH_STARTUP_SCRIPT, nullptr, nullptr, nullptr,
                                      std::make_shared<http::CurlHttpClient>());
  ASSERT_TRUE(dynamic_cast<RepoManagerWithNoServerPush*>(manager->get_repo("app").get()));

  manager->clone_repositories();  // already cloned: only the runner is set up
  EXPECT_NE(manager->runner_project()->app(), nullptr);
  // Without a start script the runner's set-up gives the clone its minimal compose file.
  EXPECT_TRUE(manager->get_runner_pelverin_created());

  repos.dir().write("work/app/README.md", "hello\nworld\n");
  repos.dir().write("work/app/notes.txt", "new file\n");
  const auto diffs = manager->get_all_diffs();
  for (const auto& [name, diff] : diffs) std::cout << "--- " << name << "\n" << diff << "\n";

  ASSERT_THAT(diffs, ElementsAre(Key("team/app")));
  const std::string& diff = diffs.at("team/app");
  EXPECT_THAT(diff, HasSubstr("=== UNSTAGED CHANGES ==="));
  EXPECT_THAT(diff, HasSubstr("+world"));
  EXPECT_THAT(diff, HasSubstr("notes.txt"));
  EXPECT_EQ(repos.git(clone, {"diff", "--cached", "--name-only"}), "");
  EXPECT_EQ(repos.git(clone, {"status", "--porcelain"}), " M README.md\n?? notes.txt\n?? pelverin/");
}

}  // namespace
}  // namespace rirorer::workflow::task_setup
