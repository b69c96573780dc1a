// The assembled fix-task graph ends with the pull-request graph of the
// task's plan: a first run commits anew and opens a pull request, a later
// iteration amends the branch's commit and updates the pull request it
// already has. Run over a real clone with a bare origin; the other nodes
// are scripted to go well.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "services/git/branch_record.hpp"
#include "testing/fakes/services/git/recording_git_service.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/workflow/builder/graph_test_support.hpp"
#include "testing/workflow/builder/scripted_node_factories.hpp"
#include "testing/workflow/git_repo_fixture.hpp"
#include "testing/workflow/task_setup/assembly_fixture.hpp"
#include "utils/constants.hpp"
#include "workflow/builder/create_pull_request/default_pull_request_node_factory.hpp"
#include "workflow/task_setup/workflow_builder.hpp"

namespace rirorer::workflow::task_setup {
namespace {

const std::string kRepo = "o/app";
const std::string kBranch = "fix-1";
const std::string kPullRequestUrl = "https://github.com/o/app/pull/4";

struct StrategyCase {
  std::string name;
  bool earlier_pull_request;   // the task's result names a pull request: an iteration
  std::optional<std::string> commit_produce_strategy;  // the task's setting
  std::string commits_ahead;   // on the origin's branch afterwards
  std::string last_message;    // of the origin's branch afterwards
  std::vector<std::string> hosting_calls;
  std::size_t descriptions_asked;  // runs of the agent for the commit text
};
void PrintTo(const StrategyCase& c, std::ostream* os) { *os << c.name; }

class PullRequestStrategies : public ::testing::TestWithParam<StrategyCase> {
 protected:
  // A clone on the work branch, which the origin already has with one
  // commit of the worker's, and a change not yet committed.
  PullRequestStrategies() {
    const std::string origin = git.add_origin("origin-app");
    clone = git.clone_from(origin, "work/app");
    git.git(clone, {"checkout", "-q", "-b", kBranch});
    write("app.py", "print('first')\n");
    git.git(clone, {"add", "app.py"});
    git.git(clone, {"-c", "user.name=" + std::string(utils::RIRORER_AUTHOR), "-c",
                    "user.email=" + std::string(utils::RIRORER_EMAIL), "commit", "-q", "-m", "Earlier fix"});
    git.git(clone, {"push", "-q", "origin", kBranch});
    // The worker's record of that push, in its work directory, as the run
    // that pushed it left it.
    services::git::BranchRecord(services::git::BranchRecord::file_in(git.dir().str() + "/work"))
        .pushed(services::git::BranchRecord::remote_of(clone, "origin"), kBranch,
                git.git(clone, {"rev-parse", "HEAD"}));
    write("app.py", "print('second')\n");
  }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(clone + "/" + name) << text;
  }

  std::shared_ptr<const TaskWorkspaceSpec> workspace() {
    data::RepositoryIntegration integration;
    integration.repo_name = kRepo;
    integration.main_branch = "main";
    integration.git_remote_strategy = data::GitRemoteStrategy::HOST;
    auto spec = std::make_shared<const CustomerRepositorySpec>(integration, clone, git.dir().str() + "/logs/app",
                                                               std::nullopt, false, true);
    return std::make_shared<const TaskWorkspaceSpec>(
        git.dir().str() + "/work", std::vector<customer_project_manager::CustomerRepositorySpecPtr>{spec}, spec,
        [this](const std::string& folder, const data::RepositoryIntegration& repository,
               const std::shared_ptr<services::git::provider::GitServiceProvider>& provider) {
          return std::make_shared<RepoManager>(provider, hosting, repository.repo_name.value_or(""),
                                               repository.main_branch, folder);
        });
  }

  void run(const StrategyCase& c) {
    auto task = std::make_shared<data::RirorerTask>();
    task->id = "T-1";
    task->type = data::RirorerTaskType::FIX;
    task->errors = std::vector<data::Error>{builder::testing::test_error("login fails")};
    // The road without code-validation steps: these runs are about the pull request.
    task->codeValidationStrategy = "STATIC_ANALYSIS";
    if (c.earlier_pull_request) {
      task->result = data::Result{};
      task->result->pullRequests =
          std::vector<data::PullRequest>{{.url = kPullRequestUrl, .repo_name = kRepo}};
    }
    if (c.commit_produce_strategy) {
      task->settings = data::Settings{};
      task->settings->commitProduceStrategy = c.commit_produce_strategy;
    }
    FixTaskWorkflowRequest request = request_for(task, workspace());
    request.agent_workflow_factory = std::make_shared<builder::DefaultAgentWorkflowFactory>(
        [this](const builder::ChangesGeneratorArgs&) -> RirorerAgentPtr { return agent; });

    nodes->scripts["collect_context"] = builder::testing::collect_context_script();
    FixTaskState good_start;
    good_start.start_app_errors = false;
    nodes->scripts["start_app"] = builder::testing::returns(good_start);
    FixTaskState passed;
    passed.test_cases_run_errors = std::vector<data::Error>{};
    nodes->scripts["run_testcases"] = builder::testing::returns(passed);
    // The pull-request graph's own nodes are the real ones.
    const FixTaskGraph graph = build_fix_task_workflow(
        request, [this](const TaskCollaborators& collaborators) {
          builder::NodeFactories factories = nodes->factories();
          factories.pull_request = std::make_shared<builder::DefaultPullRequestNodeFactory>(collaborators);
          return factories;
        });

    FixTaskState initial;
    initial.rirorer_task = task;
    data::RepoPullRequestState entry({.branch_name = kBranch});
    if (c.earlier_pull_request) entry = data::RepoPullRequestState({.branch_name = kBranch, .pr_url = kPullRequestUrl});
    initial.repos_pull_request = state::RepoPullRequestDict{{kRepo, entry}};
    graph->invoke(initial);
  }

  rirorer::testing::GitRepoFixture git;
  std::string clone;
  std::shared_ptr<rirorer::testing::RecordingGitApiService> hosting =
      std::make_shared<rirorer::testing::RecordingGitApiService>();
  std::shared_ptr<rirorer::testing::FakeRirorerAgent> agent = std::make_shared<rirorer::testing::FakeRirorerAgent>();
  std::shared_ptr<rirorer::testing::ScriptedNodeFactories> nodes =
      std::make_shared<rirorer::testing::ScriptedNodeFactories>();
};

TEST_P(PullRequestStrategies, TheGraphCommitsAndPublishesAsThePlanSays) {
  const StrategyCase& c = GetParam();
  ::testing::internal::CaptureStdout();
  run(c);
  ::testing::internal::GetCapturedStdout();

  const std::string origin = git.dir().str() + "/origin-app.git";
  EXPECT_EQ(git.git(origin, {"rev-list", "--count", "main.." + kBranch}), c.commits_ahead);
  EXPECT_EQ(git.git(origin, {"log", "-1", "--format=%s", kBranch}), c.last_message);
  EXPECT_EQ(git.git(origin, {"show", kBranch + ":app.py"}), "print('second')");
  std::vector<::testing::Matcher<std::string>> calls;
  for (const std::string& call : c.hosting_calls) calls.push_back(::testing::StartsWith(call));
  EXPECT_THAT(hosting->calls, ::testing::ElementsAreArray(calls));
  EXPECT_EQ(agent->calls.size(), c.descriptions_asked);
}

INSTANTIATE_TEST_SUITE_P(
    Plan, PullRequestStrategies,
    ::testing::Values(
        // Baseline: a new commit (the agent asked for its text, which it
        // does not give here), a new pull request assigned to the token's user.
        StrategyCase{"baseline_commits_anew_and_opens", false, std::nullopt, "2", "Changes for requested updates",
                     {"create_pull_request(o/app, fix-1, main,", "get_username()", "assign_pull_request(o/app, 7, [me])"},
                     1},
        // Iteration, no commit strategy set: the branch's commit amended
        // (its message kept, no agent asked), pushed, the pull request updated.
        StrategyCase{"iteration_amends_and_updates", true, std::nullopt, "1", "Earlier fix",
                     {"update_pull_request(o/app, 4,"}, 0},
        // Iteration whose setting asks for a commit per change request.
        StrategyCase{"iteration_setting_commits_anew", true, "NEW_COMMIT_ON_EVERY_CHANGE_REQUEST", "2",
                     "Changes for requested updates", {"update_pull_request(o/app, 4,"}, 1}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::workflow::task_setup
