#pragma once
// A customer project over recording collaborators: a repository manager on
// a recording git service and hosting client, a fake runner factory, a
// recording sleeper, a process registry of its own (whose stop signals the
// test sends), and a commit phase over a real switchable provider.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "data/github_integration.hpp"
#include "services/git/provider/container_switchable_git_service_provider.hpp"
#include "support/core/clock.hpp"
#include "support/process/process.hpp"
#include "testing/fakes/helper/app_runner/fake_app_runner.hpp"
#include "testing/fakes/services/git/provider/fixed_git_service_provider.hpp"
#include "testing/fakes/services/git/recording_git_service.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/customer_project_manager/commit_phase.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/process_registry.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::customer_project_manager::testing {

struct ProjectParts {
  rirorer::testing::TempDir dir;
  // A clone's set-up registers its folder in the global git configuration:
  // the test's own, never that of the machine's user.
  rirorer::testing::ScopedEnv home{"HOME", dir.str().c_str()};
  rirorer::testing::ScopedEnv global_config{"GIT_CONFIG_GLOBAL", (dir.path() / ".gitconfig").c_str()};
  std::shared_ptr<rirorer::testing::RecordingGitService> git = std::make_shared<rirorer::testing::RecordingGitService>();
  std::shared_ptr<rirorer::testing::RecordingGitApiService> api =
      std::make_shared<rirorer::testing::RecordingGitApiService>();
  std::shared_ptr<rirorer::testing::FakeAppRunnerFactory> factory =
      std::make_shared<rirorer::testing::FakeAppRunnerFactory>();
  std::shared_ptr<rirorer::testing::RecordingSleeper> sleeper = std::make_shared<rirorer::testing::RecordingSleeper>();
  ProcessRegistry registry;
  std::shared_ptr<services::git::provider::ContainerSwitchableGitServiceProvider> switchable;
  std::shared_ptr<CommitPhase> commit_phase;

  // `repo_name` owner/name; the working copy is an existing folder holding a
  // repository (`git init`: no commit), so a clone set-up skips the clone.
  std::shared_ptr<CustomerProject> project(const std::string& repo_name = "team/app", bool is_runner = true,
                                           bool is_selected = true,
                                           FolderOwner folder_owner = FolderOwner::Operator) {
    const std::string local_dir = (dir.path() / repo_name).string();
    std::filesystem::create_directories(local_dir);
    if (!process::run({.argv = {"git", "init", "-q", local_dir}}).ok()) throw std::runtime_error("git init failed");
    auto provider = std::make_shared<rirorer::testing::FixedGitServiceProvider>(git);
    auto repo = std::make_shared<RepoManager>(provider, api, repo_name, "main", local_dir);
    auto integration = std::make_shared<data::RepositoryIntegration>();
    integration->repo_name = repo_name;
    switchable = std::make_shared<services::git::provider::ContainerSwitchableGitServiceProvider>(integration);
    commit_phase = std::make_shared<CommitPhase>(
        repo_name, switchable, data::GitCommitStrategy::PRIORITIZE_COMMIT_ON_CONTAINER, repo,
        [] { return ContainerTarget{.container_name = "c0ffee", .workspace_folder = "/workspaces/app"}; });
    const std::string short_name = repo_name.substr(repo_name.rfind('/') + 1);
    return std::make_shared<CustomerProject>(local_dir, switchable, repo, factory, commit_phase, short_name, is_runner,
                                             is_selected, folder_owner, sleeper, &registry);
  }
};

}  // namespace rirorer::workflow::customer_project_manager::testing
