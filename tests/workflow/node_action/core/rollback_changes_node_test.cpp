// The rollback on real repositories with bare origins: a pull-request branch
// goes back to its remote branch, a work branch to the remote main branch.
#include "workflow/node_action/core/rollback_changes_node.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "services/git/hosting/git_api_service.hpp"
#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"
#include "testing/workflow/customer_project_manager/real_projects.hpp"

namespace rirorer::workflow::node_action {
namespace {

using rirorer::testing::LogCapture;
using Lines = std::vector<rirorer::testing::LoggedLine>;

class Rollback : public ::testing::Test {
 protected:
  Rollback() {
    projects.add("team/api");
    projects.add("web");
    manager = projects.manager();
    // api works on the head branch of an open pull request.
    projects.push_to_origin("api", "feature", "f.txt", "remote\n");
    projects.in("api", {"fetch", "origin"});
    projects.in("api", {"checkout", "-B", "feature", "origin/feature"});
    change("api");
    // web works on a branch of the task's own.
    projects.in("web", {"checkout", "-b", "fix-issue-42-0a1b2c3d"});
    change("web");
  }
  // Agent work: a commit, an uncommitted change and an untracked file.
  void change(const std::string& repo) {
    projects.write(repo, "agent.txt", "agent\n");
    projects.in(repo, {"add", "agent.txt"});
    projects.in(repo, {"commit", "-m", "agent work"});
    projects.write(repo, "agent.txt", "more agent work\n");
    projects.write(repo, "scratch.txt", "untracked\n");
  }
  static data::RepoPullRequestState entry(std::string branch, bool pull_request) {
    data::RepoPullRequestFields fields;
    fields.branch_name = std::move(branch);
    if (pull_request) fields.pull_request_data = std::make_shared<const services::git::PullRequestData>();
    return data::RepoPullRequestState(fields);
  }
  std::string head(const std::string& repo) const { return projects.in(repo, {"rev-parse", "HEAD"}); }
  std::string remote(const std::string& repo, const std::string& branch) const {
    return projects.in(repo, {"rev-parse", "origin/" + branch});
  }
  bool exists(const std::string& repo, const std::string& file) const {
    return std::filesystem::exists(projects.dir(repo) + "/" + file);
  }

  testing::RealProjects projects;
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> manager;
};

TEST_F(Rollback, ResetsEachRepositoryToItsRemoteBranchAndMarksTheAgentFolder) {
  FixTaskState state;
  state.repos_pull_request =
      state::RepoPullRequestDict({{"team/api", entry("feature", true)}, {"web", entry("fix-issue-42-0a1b2c3d", false)}});
  const FixTaskState before = state;
  LogCapture log("rirorer.workflow.node_action.core.rollback_changes_node");

  const FixTaskState update = RollbackChangesNode(manager).invoke(state);

  FixTaskState expected;
  expected.pelverin_init_mode = state::PelverinInitMode::FORCE_REINITIALIZE;
  EXPECT_EQ(update, expected) << "the records are not written";
  EXPECT_EQ(state, before);
  EXPECT_EQ(head("api"), remote("api", "feature"));
  EXPECT_EQ(projects.in("api", {"branch", "--show-current"}), "feature");
  EXPECT_EQ(projects.read("api", "f.txt"), "remote\n");
  EXPECT_EQ(head("web"), remote("web", "main"));
  EXPECT_EQ(projects.in("web", {"branch", "--show-current"}), "fix-issue-42-0a1b2c3d") << "no checkout";
  for (const std::string repo : {"api", "web"}) {
    EXPECT_FALSE(exists(repo, "agent.txt")) << repo;
    EXPECT_TRUE(exists(repo, "scratch.txt")) << repo << ": untracked files stay";
  }
  EXPECT_EQ(log.logged_lines(), (Lines{{logging::DEBUG, "Node Action: ---ROLLING BACK CHANGES---"},
                                       {logging::INFO_UI, "Resetting team/api to origin/feature"},
                                       {logging::INFO_UI, "Resetting web to main branch"},
                                       {logging::DEBUG, "Setting Pelverin init mode to FORCE_REINITIALIZE"}}));
}

TEST_F(Rollback, PullRequestDataWithoutABranchGoesBackToMain) {
  FixTaskState state;
  state.repos_pull_request = state::RepoPullRequestDict({{"api", entry("", true)}});
  RollbackChangesNode(manager).invoke(state);
  EXPECT_EQ(head("api"), remote("api", "main"));
}

TEST_F(Rollback, AnUnknownRepositoryStopsTheNodeAfterTheEarlierOnes) {
  FixTaskState state;
  state.repos_pull_request = state::RepoPullRequestDict(
      {{"api", entry("feature", true)}, {"ghost", entry("b", false)}, {"web", entry("b", false)}});
  const std::string web_before = head("web");
  try {
    RollbackChangesNode(manager).invoke(state);
    FAIL() << "no error";
  } catch (const core::KeyError& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("No project found for repo: ghost"));
  }
  EXPECT_EQ(head("api"), remote("api", "feature"));
  EXPECT_EQ(head("web"), web_before);
}

TEST_F(Rollback, NoRecordsResetNothing) {
  const std::string api_before = head("api");
  LogCapture log("rirorer.workflow.node_action.core.rollback_changes_node");
  EXPECT_EQ(RollbackChangesNode(manager).invoke(FixTaskState{}).pelverin_init_mode,
            state::PelverinInitMode::FORCE_REINITIALIZE);
  EXPECT_EQ(head("api"), api_before);
  EXPECT_TRUE(log.messages(logging::INFO_UI).empty());
}

}  // namespace
}  // namespace rirorer::workflow::node_action
