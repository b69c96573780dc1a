// The setup subgraph of a first run on real repositories whose runner has
// neither a compose file nor a start script: the clone bootstraps the
// runner's agent folder with a minimal compose file, so the graph asks the
// coding agent (a fake that writes the files it is asked for) how the
// application runs, then writes a compose file from the answer or scaffolds
// an application, rebuilds the runner from what was written, and goes on to
// the bisect. The compose managers are recording ones: no docker runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "helper/app_runner/app_runner_manager_factory.hpp"
#include "support/http/curl_http_client.hpp"
#include "testing/fakes/helper/app_runner/recording_compose_manager.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/fakes/utils/recording_process_registration.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/log_capture.hpp"
#include "testing/workflow/builder/graph_test_support.hpp"
#include "testing/workflow/customer_project_manager/real_projects.hpp"
#include "workflow/builder/fix_task_workflow_builder.hpp"
#include "workflow/builder/rirorer/rirorer_workflow_builder.hpp"
#include "workflow/node_action/fix_issue/start_git_bisect_node.hpp"
#include "workflow/node_action/repo/clone_repository_node.hpp"
#include "workflow/node_action/repo/detect_run_instructions_node.hpp"
#include "workflow/node_action/repo/generate_docker_compose_from_docs_node.hpp"
#include "workflow/node_action/repo/init_repos_state_node.hpp"
#include "workflow/node_action/repo/scaffold_app_and_docker_node.hpp"
#include "workflow/path_manager.hpp"

namespace rirorer::workflow::builder {
namespace {

namespace fs = std::filesystem;
using Phases = std::vector<std::string>;
using rirorer::testing::ScriptedNodeFactories;

// Publishes port 3000 on the host for port 80 in the container. The test expects the 3000 at the
// end of the entry point, so the two must change together.
const std::string kAgentWrittenCompose = "services:\n  main_app:\n    image: app\n    ports:\n      - \"3000:80\"\n";

// The node object serving a graph node, run as that node's script.
testing::Script setup_node_script(std::shared_ptr<graph::Node<FixTaskState>> node) {
  // The script holds the node by shared pointer and so keeps it alive. The int argument is not
  // needed, because the real node works from the state alone.
  return [node](const FixTaskState& state, int) { return node->invoke(state); };
}

// A task with one runner project still to clone, its nodes real but for the
// branch step.
struct SetupRoad {
  // Sets the runner factory, adds the project, fetches the manager and then makes the nodes, which
  // all need that manager. The factory captures this, so a SetupRoad must stay where it was built
  // and must not be copied or moved.
  SetupRoad() {
    projects.make_runner_factory = [this](const std::string& project_dir) {
      // The registry and the sleeper are passed as plain pointers to members. They are declared
      // before the projects and the manager and are therefore destroyed after them.
      helper::app_runner::AppRunnerCollaborators collaborators{
          .registration = &registry,
          .start_sleeper = &sleeper,
          .cleanup_sleeper = &sleeper,
          .http_client = std::make_shared<http::CurlHttpClient>()};
      // Notes the file of each compose manager that is made. The list thus shows how often a
      // runner was set up and from which file, without starting a container.
      collaborators.make_compose_manager = [this](const std::string& file, const std::optional<std::string>&,
                                                  const std::optional<std::string>&) {
        compose_files.push_back(file);
        auto compose = std::make_shared<rirorer::testing::RecordingComposeManager>();
        compose->file = file;
        return compose;
      };
      // The configured address and port 9000 differ from what the agent's compose file gives, so
      // an entry point that ends in 3000 cannot have come from these settings.
      return std::make_shared<helper::app_runner::DefaultAppRunnerManagerFactory>(
          project_dir, (projects.git.dir().path() / "application_logs").string(), std::nullopt,
          "http://configured/", std::vector<int>{9000}, data::StartupAppStrategy::USING_DOCKER_COMPOSE, std::nullopt,
          std::move(collaborators));
    };
    // The project starts without a clone, which leaves the real clone node its work and lets the
    // bootstrap of the agent folder happen inside the graph.
    projects.add("app", /*cloned=*/false);
    manager = projects.manager();
    auto config = std::make_shared<WorkflowConfig>();
    config->clone_repository = true;
    const auto paths = std::make_shared<const PathManager>((projects.git.dir().path() / "work").string(),
                                                           (projects.git.dir().path() / "logs" / "run.log").string());
    auto& scripts = nodes->scripts;
    scripts["init_repos_state"] = setup_node_script(std::make_shared<node_action::InitReposStateNode>(manager, paths));
    scripts["clone_repository"] = setup_node_script(std::make_shared<node_action::CloneRepositoryNode>(manager, config));
    scripts["detect_run_instructions"] =
        setup_node_script(std::make_shared<node_action::DetectRunInstructionsNode>(agent, manager));
    scripts["generate_docker_compose_from_docs"] =
        setup_node_script(std::make_shared<node_action::GenerateDockerComposeFromDocsNode>(agent, manager));
    scripts["scaffold_app_and_docker"] =
        setup_node_script(std::make_shared<node_action::ScaffoldAppAndDockerNode>(agent, manager));
    scripts["start_git_bisect"] = setup_node_script(std::make_shared<node_action::StartGitBisectNode>(nullptr, manager));
  }

  // Runs the setup subgraph of a first run from a state with the task's issue.
  FixTaskState run_setup() {
    // The workflow builder takes the two code-changing graphs as parts, so they are built here,
    // but only the setup subgraph is invoked and the recorded phases stay limited to setup.
    const auto factories = nodes->factories();
    RirorerWorkflows workflows{build_rirorer_workflow_graph_baseline_mode(factories, mw.func()),
                               build_fix_start_app_errors_workflow_graph(factories, mw.func())};
    // The builder also takes a compiled pull request graph. One node that returns an empty update,
    // between start and end, is the smallest that fills the place.
    graph::StateGraph<state::GitPRState> pull_request;
    pull_request.add_node("open_pull_request", [](const state::GitPRState&) { return state::GitPRState{}; });
    pull_request.add_edge(graph::START, "open_pull_request");
    pull_request.add_edge("open_pull_request", graph::END);
    FixTaskState initial;
    initial.issue_id = "T7";
    initial.issue_description = "The greeting page is missing";
    // The builder is a temporary that lives until the end of this full expression, so the subgraph
    // is invoked before the builder goes away.
    return FixTaskWorkflowGraphBuilder(factories, workflows, pull_request.compile(), mw.func())
        .setup_workflow(state::ExecutionMode::BASELINE, false)
        ->invoke(initial);
  }

  std::string agent_folder() const { return projects.dir("app") + "/pelverin"; }

  // These two stand first among the members, so the environment is set before the projects and
  // runners are created and restored after they are gone.
  rirorer::testing::ScopedEnv in_docker{"QUORVELTA_RIRORER_IN_DOCKER", nullptr};
  rirorer::testing::ScopedEnv entry_port{"RIRORER_ENTRYPOINT_PORT", nullptr};
  rirorer::testing::RecordingProcessRegistration registry;
  rirorer::testing::RecordingSleeper sleeper;
  std::vector<std::string> compose_files;
  node_action::testing::RealProjects projects;
  // Filled in the constructor body and not here, because the project has to be added before the
  // manager is asked for.
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> manager;
  // The nodes receive this pointer in the constructor, while the test assigns on_run later; both
  // refer to one agent object, so the late assignment still takes effect.
  std::shared_ptr<rirorer::testing::FakeRirorerAgent> agent = std::make_shared<rirorer::testing::FakeRirorerAgent>();
  std::shared_ptr<ScriptedNodeFactories> nodes = std::make_shared<ScriptedNodeFactories>();
  testing::RecordingMiddleware mw;
};

// Each case runs the complete setup subgraph on a new road. The first line of the result file
// decides between the two writer nodes, and the rest of the road is the same for both.
TEST(SetupRunInstructionsRoad, TheDetectedAnswerChoosesTheWriterAndTheRunnerIsRebuiltFromWhatItWrote) {
  struct Case {
    const char* name;
    // What the agent writes when it is asked how the application runs. For the first case the
    // expected instructions are this text without its marker line, the blank line after it and the
    // final newline.
    std::string result_file;
    std::string writer_phase, writer_prompt;
    bool has_run_instructions;
    std::string run_instructions_md;
  };
  for (const Case& c : std::vector<Case>{
           {"instructions found", "RUN_INSTRUCTIONS_FOUND\n\n## Run\n\nnpm start\n",
            "Generate Docker Compose from Docs", "GENERATE_DOCKER_COMPOSE_FROM_DOCS", true, "## Run\n\nnpm start"},
           {"nothing detected", "NOTHING_DETECTED\n", "Scaffold App and Docker", "SCAFFOLD_APP_AND_DOCKER", false, ""},
       }) {
    SCOPED_TRACE(c.name);
    SetupRoad road;
    const std::string folder = road.agent_folder();
    // Must be set before run_setup(). Every prompt but the detection writes the same compose file,
    // so the cases differ in the prompt that was sent and not in the result on disk.
    road.agent->on_run = [&](const data::Prompt& prompt) {
      if (prompt.name == "DETECT_RUN_INSTRUCTIONS")
        road.projects.write("app", "pelverin/RUN_INSTRUCTIONS_RESULT.md", c.result_file);
      else
        road.projects.write("app", "pelverin/docker-compose.yml", kAgentWrittenCompose);
    };
    rirorer::testing::LogCapture projects_log("rirorer.workflow.customer_project_manager");

    const FixTaskState final_state = road.run_setup();

    EXPECT_EQ(road.mw.phases, (Phases{"Initialize Repos State", "Clone Repository", "Detect Run Instructions",
                                      c.writer_phase, "Find issue by git bisect", "Create Branch"}));
    // Stops the case here if the number of calls is wrong, since the next lines read elements 0
    // and 1.
    ASSERT_EQ(road.agent->calls.size(), 2u);
    EXPECT_EQ(road.agent->calls[0].prompt.name, "DETECT_RUN_INSTRUCTIONS");
    // The question about run instructions is asked without permission to change the agent folder.
    // The writer's call gets that permission, and the final state still carries it.
    EXPECT_FALSE(road.agent->calls[0].run.pelverin_changes_allowed);
    EXPECT_EQ(road.agent->calls[1].prompt.name, c.writer_prompt);
    EXPECT_TRUE(road.agent->calls[1].run.pelverin_changes_allowed);
    EXPECT_EQ(final_state.repo_has_run_instructions, c.has_run_instructions);
    EXPECT_EQ(final_state.repo_run_instructions_md, c.run_instructions_md);
    EXPECT_EQ(final_state.pelverin_changes_allowed, true);
    // The result file is a message from the agent to the detection node and must be gone once the
    // setup has ended.
    EXPECT_FALSE(fs::exists(folder + "/RUN_INSTRUCTIONS_RESULT.md"));

    // The clone's bootstrap file first, then the agent's, read anew.
    EXPECT_EQ(road.compose_files, (std::vector<std::string>{folder + "/docker-compose.yml", folder + "/docker-compose.yml"}));
    EXPECT_TRUE(projects_log.contains("Recreating setup for project: app"));
    // A missing entry point becomes an empty string, which fails the match with a readable
    // message. Port 3000 comes from the "3000:80" mapping, which proves that the rebuilt runner
    // read the agent's file and not the bootstrap one.
    EXPECT_THAT(road.manager->get_entry_point().value_or(""), ::testing::EndsWith(":3000/"));
  }
}

}  // namespace
}  // namespace rirorer::workflow::builder
