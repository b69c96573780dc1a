// The rebase of every work branch onto its moved main, one repository after
// another, over real repositories.
#include "workflow/node_action/repo/rebase_onto_main_node.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/log_capture.hpp"
#include "testing/workflow/customer_project_manager/real_projects.hpp"

namespace rirorer::workflow::node_action {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using rirorer::testing::FakeRirorerAgent;
using rirorer::testing::LogCapture;
using testing::RealProjects;

// "app" and "web" on the work branch "work", each with a local commit to
// shared.txt, and main moved on both origins by a commit to shared.txt.
class TwoWorkBranches : public ::testing::Test {
 protected:
  // Both sides change the one line of shared.txt after "base" is on main: "base" becomes "work" in
  // the local commit and "main moved" on the origin. A rebase of "work" therefore stops on a
  // conflict, which is what brings the agent into the tests below.
  TwoWorkBranches() {
    for (const std::string name : {"app", "web"}) {
      projects.add(name);
      projects.write(name, "shared.txt", "base\n");
      projects.in(name, {"add", "shared.txt"});
      projects.in(name, {"commit", "-m", "base"});
      projects.in(name, {"push", "origin", "HEAD:main"});
      projects.in(name, {"checkout", "-b", "work"});
      projects.write(name, "shared.txt", "work\n");
      projects.in(name, {"commit", "-am", "work"});
      projects.push_to_origin(name, "main", "shared.txt", "main moved\n");
    }
    state.repos_pull_request = state::RepoPullRequestDict{
        {"docs", data::RepoPullRequestState()},  // no work branch: no project is even looked up
        {"app", data::RepoPullRequestState({.branch_name = "work"})},
        {"web", data::RepoPullRequestState({.branch_name = "work"})}};
  }
  // True when the parent of HEAD is the commit main has on the origin right now. This works
  // because each work branch carries exactly one commit, so a finished rebase puts main directly
  // at HEAD~1. ls-remote prints the hash, a tab and the ref name, and the first 40 characters are
  // the hash.
  bool rebased(const std::string& name) const {
    return projects.in(name, {"rev-parse", "HEAD~1"}) == projects.in(name, {"ls-remote", "origin", "main"}).substr(0, 40);
  }

  RealProjects projects;
  FixTaskState state;
  std::shared_ptr<FakeRirorerAgent> agent = std::make_shared<FakeRirorerAgent>();
  LogCapture log{"rirorer.workflow.node_action.repo.rebase_onto_main_node"};
};

TEST_F(TwoWorkBranches, ARebaseThatDidNotTakePlaceLeavesTheNextRepositoryToBeRebased) {
  std::ofstream(projects.dir("app") + "/.git/index.lock");  // app cannot stash: its rebase is skipped
  // The file makes the working tree dirty, so there is something to stash, and the lock then stops
  // git from writing the index.
  projects.write("app", "notes.txt", "uncommitted\n");
  const std::string web_dir = projects.dir("web");
  // Plays the agent that settles the conflict: it overwrites the marked-up file with main's line
  // followed by the work line. The path is fixed to web, since app is expected to be skipped
  // before an agent is needed.
  agent->on_run = [web_dir](const data::Prompt&) { std::ofstream(web_dir + "/shared.txt") << "main moved\nwork\n"; };

  // The update has no keys, so the result of the rebase shows in the repositories and the log, not
  // in the state.
  EXPECT_EQ(graph::keys_present(RebaseOntoMainNode(projects.manager(), agent).invoke(state)),
            std::vector<std::string>{});

  EXPECT_FALSE(rebased("app"));
  EXPECT_TRUE(rebased("web"));
  EXPECT_EQ(projects.read("web", "shared.txt"), "main moved\nwork\n");
  // The full list matters: app gets its two opening lines but no "completed" line, and docs is not
  // mentioned.
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              ElementsAre("Node Action: ---REBASE ONTO REMOTE BRANCH---", "Rebasing app (branch work) onto main...",
                          "Rebasing app onto main branch.", "Rebasing web (branch work) onto main...",
                          "Rebasing web onto main branch.", "Rebase of web completed."));
}

TEST_F(TwoWorkBranches, AFailingRebaseStopsTheNodeBeforeTheNextRepository) {
  // app comes before web, so its conflict is the first to reach the failing agent.
  agent->failure = "agent unavailable";

  EXPECT_THROW(RebaseOntoMainNode(projects.manager(), agent).invoke(state), core::Error);

  EXPECT_THAT(log.messages(logging::ERROR_UI), ElementsAre("Rebase failed for app: agent unavailable"));
  // A rebase left half done would have conflict markers in the file; the plain work line shows
  // that the branch was put back.
  EXPECT_EQ(projects.read("app", "shared.txt"), "work\n") << "aborted";
  EXPECT_FALSE(rebased("web"));
  EXPECT_THAT(log.messages(logging::DEBUG_UI), Not(Contains("Rebasing web onto main branch.")));
}

}  // namespace
}  // namespace rirorer::workflow::node_action
