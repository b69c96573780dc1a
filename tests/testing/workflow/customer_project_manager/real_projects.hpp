#pragma once
// A task's customer projects over real repositories: each project a clone
// (or a folder still to clone) of its own local bare origin, worked on by
// the host git service, with the hosting client the test gives it. The
// first project added is the runner; its application runs through the
// scripted runner factory, or through the factory the test makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "workflow/strategies/git_commit_strategy.hpp"
#include "data/github_integration.hpp"
#include "services/git/hosting/git_api_service.hpp"
#include "services/git/provider/container_switchable_git_service_provider.hpp"
#include "support/core/clock.hpp"
#include "testing/fakes/helper/app_runner/fake_app_runner.hpp"
#include "testing/fakes/services/git/recording_git_service.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/workflow/git_repo_fixture.hpp"
#include "workflow/customer_project_manager/commit_phase.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::node_action::testing {

class RealProjects {
 public:
  rirorer::testing::GitRepoFixture git;
  std::shared_ptr<rirorer::testing::FakeAppRunnerFactory> runner_factory =
      std::make_shared<rirorer::testing::FakeAppRunnerFactory>();
  // The projects' pauses (the wait before a restart).
  std::shared_ptr<rirorer::testing::RecordingSleeper> sleeper = std::make_shared<rirorer::testing::RecordingSleeper>();
  // When set, makes the runner factory of each project added later from its
  // working copy's folder, in place of `runner_factory`.
  std::function<std::shared_ptr<helper::app_runner::AppRunnerManagerFactory>(const std::string& project_dir)>
      make_runner_factory;

  // Whose the folders of the projects added from now on are.
  customer_project_manager::FolderOwner owner = customer_project_manager::FolderOwner::Worker;

  // Adds the project `repo_name` ("api" or "team/api") at "work/<short name>"
  // with a new origin; cloned now unless `cloned` is false. Without `api`
  // its hosting client is the recording fake, giving the origin as clone
  // address. A project that is not `selected` is read-only for the task.
  customer_project_manager::CustomerProjectPtr add(const std::string& repo_name, bool cloned = true,
                                                   std::shared_ptr<services::git::GitApiService> api = nullptr,
                                                   bool selected = true) {
    const std::string short_name = repo_name.substr(repo_name.rfind('/') + 1);
    const std::string origin = git.add_origin("origin-" + short_name);
    origins_[short_name] = origin;
    const std::string folder = "work/" + short_name;
    if (cloned) git.clone_from(origin, folder);
    if (!api) {
      auto recording = std::make_shared<rirorer::testing::RecordingGitApiService>();
      recording->clone_url = origin;
      api = recording;
    }
    auto integration = std::make_shared<data::RepositoryIntegration>();
    integration->repo_name = repo_name;
    integration->main_branch = "main";
    integration->git_remote_strategy = data::GitRemoteStrategy::HOST;
    auto provider = std::make_shared<services::git::provider::ContainerSwitchableGitServiceProvider>(integration);
    auto repo = std::make_shared<RepoManager>(provider, api, repo_name, "main", dir(short_name));
    std::shared_ptr<helper::app_runner::AppRunnerManagerFactory> app_runners = runner_factory;
    if (make_runner_factory) app_runners = make_runner_factory(dir(short_name));
    auto project = std::make_shared<customer_project_manager::CustomerProject>(
        dir(short_name), provider, repo, std::move(app_runners),
        std::make_shared<customer_project_manager::CommitPhase>(repo_name, provider,
                                                                data::GitCommitStrategy::ALWAYS_COMMIT_ON_HOST_MACHINE, repo),
        short_name, projects_.empty(), selected, owner, sleeper);
    projects_.push_back(project);
    return project;
  }

  // The task's projects with "work" as the work directory.
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> manager(
      std::shared_ptr<const data::RirorerTask> rirorer_task = nullptr) const {
    return manager((git.dir().path() / "work").string(), std::move(rirorer_task));
  }
  // The task's projects with `workdir` as the work directory.
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> manager(
      std::string workdir, std::shared_ptr<const data::RirorerTask> rirorer_task = nullptr) const {
    return std::make_shared<customer_project_manager::CustomerProjectsManager>(std::move(workdir), projects_,
                                                                               projects_.front(), nullptr,
                                                                               std::move(rirorer_task));
  }

  // The working copy of the project `short_name`.
  std::string dir(const std::string& short_name) const { return (git.dir().path() / "work" / short_name).string(); }
  std::string origin(const std::string& short_name) const { return origins_.at(short_name); }
  // Runs git in the project's working copy.
  std::string in(const std::string& short_name, const std::vector<std::string>& args) const {
    return git.git(dir(short_name), args);
  }
  // Writes a file of the project's working copy.
  void write(const std::string& short_name, const std::string& file, const std::string& content) const {
    git.dir().write("work/" + short_name + "/" + file, content);
  }
  std::string read(const std::string& short_name, const std::string& file) const {
    return git.dir().read("work/" + short_name + "/" + file);
  }
  // Commits `content` as `file` on `branch` of the origin, from a clone of its own.
  void push_to_origin(const std::string& short_name, const std::string& branch, const std::string& file,
                      const std::string& content) {
    const std::string other = "other-" + short_name + "-" + std::to_string(++pushes_);
    const std::string clone = git.clone_from(origins_.at(short_name), other);
    const bool exists = !git.git(clone, {"ls-remote", "--heads", "origin", branch}).empty();
    git.git(clone, {"checkout", "-B", branch, exists ? "origin/" + branch : "origin/main"});
    git.dir().write(other + "/" + file, content);
    git.git(clone, {"add", "-A"});
    git.git(clone, {"commit", "-m", "change " + file + " on " + branch});
    git.git(clone, {"push", "origin", "HEAD:" + branch});
  }

 private:
  std::vector<customer_project_manager::CustomerProjectPtr> projects_;
  std::map<std::string, std::string> origins_;
  int pushes_ = 0;
};

}  // namespace rirorer::workflow::node_action::testing
