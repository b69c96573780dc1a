// The compose-from-documentation and the scaffolding nodes over a recording
// task: the fake coding agent records its prompt and options into the same
// list as the runner factory, which records the set-up's rebuild ("stop" of
// the running set-up, "build" of the new one).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/graph/state.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/log_capture.hpp"
#include "testing/workflow/customer_project_manager/project_test_support.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/repo/generate_docker_compose_from_docs_node.hpp"
#include "workflow/node_action/repo/scaffold_app_and_docker_node.hpp"
#include "workflow/prompts/prompts_md/prompt_templates.hpp"

namespace rirorer::workflow::node_action {
namespace {

using customer_project_manager::CustomerProject;
using customer_project_manager::CustomerProjectsManager;
using rirorer::testing::FakeRirorerAgent;
using rirorer::testing::LogCapture;
using rirorer::testing::LoggedLine;
using ::testing::HasSubstr;
using ::testing::Not;
using Keys = std::vector<std::string>;
using Calls = std::vector<std::string>;

// One of the two nodes: how it is made, what it says and what it returns.
struct WriterNode {
  // The name LogCapture listens on. The captured lines are compared as a whole list, so an extra
  // line on this logger fails the test.
  const char* logger;
  const char* prompt_name;
  // Hides the two node classes behind one signature so that a single loop can drive both. A null
  // template pointer picks the node constructor that takes no templates.
  std::function<FixTaskNodeObject(RirorerAgentPtr, std::shared_ptr<CustomerProjectsManager>,
                                  const prompts::PromptTemplates*)>
      make;
  // `failed` is only a prefix, ending in a colon and a space; the expected lines append the
  // error's own text to it.
  std::string skipped, started, finished, failed;
  // The complete set of keys the returned update may hold. It is expected on every road, so a
  // skipped or failed run must return the same keys as a successful one.
  Keys update_keys;
};

template <class Node>
FixTaskNodeObject make_writer_node(RirorerAgentPtr agent, std::shared_ptr<CustomerProjectsManager> manager,
                            const prompts::PromptTemplates* templates) {
  // The templates are passed by reference from the caller's object, so a caller that supplies them
  // keeps them alive until the node has been invoked.
  if (templates) return std::make_shared<Node>(std::move(agent), std::move(manager), *templates);
  return std::make_shared<Node>(std::move(agent), std::move(manager));
}

// This node changes nothing in the task state; its result is the compose file the agent writes,
// hence the empty key list.
const WriterNode kComposeWriter{
    .logger = "rirorer.workflow.node_action.repo.generate_docker_compose_from_docs_node",
    .prompt_name = "GENERATE_DOCKER_COMPOSE_FROM_DOCS",
    .make = make_writer_node<GenerateDockerComposeFromDocsNode>,
    .skipped = "GenerateDockerComposeFromDocs: no project_path, skipping",
    .started = "Generating pelverin/docker-compose.yml from documentation...",
    .finished = "Finished generating pelverin/docker-compose.yml from documentation.",
    .failed = "Failed to generate pelverin/docker-compose.yml from documentation: ",
    .update_keys = {},
};
// Unlike the compose writer, this node sets a state flag, and it does so even when it skips or the
// agent fails.
const WriterNode kScaffoldWriter{
    .logger = "rirorer.workflow.node_action.repo.scaffold_app_and_docker_node",
    .prompt_name = "SCAFFOLD_APP_AND_DOCKER",
    .make = make_writer_node<ScaffoldAppAndDockerNode>,
    .skipped = "No project_path, skipping scaffolding app and docker in pelverin",
    .started = "Scaffolding app and docker in pelverin...",
    .finished = "\u2705 Successfully scaffolded app and docker in pelverin.",
    .failed = "\u274C Failed to scaffold app and docker in pelverin: ",
    .update_keys = {"pelverin_changes_allowed"},
};

// A task whose runner's application is already set up (runner 1 built).
struct WriterTask {
  // Declaration order matters: `project` is initialised from `parts`, so `parts` has to be
  // constructed first.
  customer_project_manager::testing::ProjectParts parts;
  std::shared_ptr<CustomerProject> project = parts.project();
  std::shared_ptr<FakeRirorerAgent> agent = std::make_shared<FakeRirorerAgent>();

  // Calling app() here puts the first "build" into the shared call list before a node runs. The
  // agent hook captures `this`, so the task must stay where it is for as long as the agent may
  // run.
  WriterTask() {
    project->app();
    agent->on_run = [this](const data::Prompt& prompt) { parts.factory->calls.push_back("agent " + prompt.name); };
  }
  // The managed projects are the same whichever runner is given. The runner may be null, which is
  // how the no-runner case is produced.
  std::shared_ptr<CustomerProjectsManager> manager(std::shared_ptr<CustomerProject> runner) const {
    return std::make_shared<CustomerProjectsManager>(parts.dir.str(), std::vector{project}, std::move(runner));
  }
  // The same repository with an empty project path as the runner.
  std::shared_ptr<CustomerProject> pathless() const {
    // Shares the recording factory with `project`, so a build or stop triggered through this
    // runner would still show up in the expected calls.
    return std::make_shared<CustomerProject>("", parts.switchable, project->repo(), parts.factory, parts.commit_phase,
                                             "app", true, true, customer_project_manager::FolderOwner::Operator, parts.sleeper);
  }
};

// Selects which part of the set-up is broken before the node is invoked; `success` leaves all of
// it working.
enum class WriterRoad { success, no_project_path, agent_fails, rebuild_fails };

struct WriterRoadCase {
  const char* name;
  WriterRoad road;
  // A function rather than a list, because the texts differ per node while the levels and their
  // order are the same.
  std::function<std::vector<LoggedLine>(const WriterNode&)> lines;
  Calls calls;  // after the runner's first "build"
};

// The two failing roads differ in their calls: a failed agent leaves the running set-up alone,
// while a failed build comes after the old set-up was already stopped.
const std::vector<WriterRoadCase> kWriterRoads = {
    {"agent run, rebuild, closing line", WriterRoad::success,
     [](const WriterNode& n) {
       return std::vector<LoggedLine>{{logging::INFO_UI, n.started}, {logging::INFO_UI, n.finished}};
     },
     {"agent *", "stop", "build"}},
    {"no project path: skipped without an agent run", WriterRoad::no_project_path,
     [](const WriterNode& n) { return std::vector<LoggedLine>{{logging::WARN_UI, n.skipped}}; }, {}},
    {"the agent fails: no rebuild", WriterRoad::agent_fails,
     [](const WriterNode& n) {
       // The start line precedes the agent run, so it is logged even when that run fails; the
       // agent's error text follows the node's prefix unchanged.
       return std::vector<LoggedLine>{{logging::INFO_UI, n.started},
                                      {logging::ERROR_UI, n.failed + "('Failed to generate changes', 'boom')"}};
     },
     {"agent *"}},
    {"the rebuild fails: the error line, no closing line", WriterRoad::rebuild_fails,
     [](const WriterNode& n) {
       return std::vector<LoggedLine>{{logging::INFO_UI, n.started},
                                      {logging::ERROR_UI, n.failed + "no compose file"}};
     },
     {"agent *", "stop", "build"}},
};

TEST(SetupWriterNodes, RunTheAgentWithItsFolderOpenThenRebuildTheSetUp) {
  for (const WriterNode* node : {&kComposeWriter, &kScaffoldWriter}) {
    for (const WriterRoadCase& c : kWriterRoads) {
      SCOPED_TRACE(std::string(node->prompt_name) + ": " + c.name);
      WriterTask task;
      if (c.road == WriterRoad::agent_fails) task.agent->failure = "('Failed to generate changes', 'boom')";
      // Set after the WriterTask constructor has done its build, so only the rebuild fails and the
      // first "build" stays in the list.
      if (c.road == WriterRoad::rebuild_fails) task.parts.factory->fail_build = "no compose file";
      const auto runner = c.road == WriterRoad::no_project_path ? task.pathless() : task.project;
      LogCapture log(node->logger);

      // There is no try block here: on the failing roads too, the node has to turn the error into
      // a log line and return normally.
      const FixTaskState update = node->make(task.agent, task.manager(runner), nullptr)->invoke(FixTaskState{});

      EXPECT_EQ(graph::keys_present(update), node->update_keys);
      // The key check proves only that the flag is present; its value is compared just for the
      // node that sets it.
      if (!node->update_keys.empty()) {
        EXPECT_EQ(update.pelverin_changes_allowed, true);
      }
      EXPECT_EQ(log.logged_lines(), c.lines(*node));
      // For the compose writer on the success road this gives "build", "agent
      // GENERATE_DOCKER_COMPOSE_FROM_DOCS", "stop", "build". The agent and the factory write to
      // one list, so the comparison also proves the rebuild waits for the agent.
      Calls expected{"build"};
      for (const std::string& call : c.calls)
        expected.push_back(call == "agent *" ? std::string("agent ") + node->prompt_name : call);
      EXPECT_EQ(task.parts.factory->calls, expected);
      // Runs zero times on the skipped road, where the call list above has already shown that no
      // agent ran.
      for (const auto& call : task.agent->calls) {
        EXPECT_TRUE(call.run.pelverin_changes_allowed);
        EXPECT_EQ(call.run.modify_files_strategy, state::RirorerAgentModifyFileStrategy::MODIFY_ALL_FILES);
        EXPECT_EQ(call.run.pr_committed_files, std::nullopt);
      }
    }
  }
}

// Both faults are raised to the caller, in contrast to agent and rebuild errors, which the node
// logs and absorbs.
TEST(SetupWriterNodes, WithoutARunnerProjectOrATemplateTheyRaiseBeforeTheirStartLine) {
  for (const WriterNode* node : {&kComposeWriter, &kScaffoldWriter}) {
    SCOPED_TRACE(node->prompt_name);
    WriterTask task;
    LogCapture log(node->logger);
    try {
      node->make(task.agent, task.manager(nullptr), nullptr)->invoke(FixTaskState{});
      // ADD_FAILURE records the failure without leaving the test, so the template half and the
      // second node are still checked.
      ADD_FAILURE() << "no error without a runner project";
    } catch (const core::InvalidValueError& error) {
      EXPECT_THAT(error.what(), HasSubstr("no runner project"));
    }
    // Points at a subfolder of the task's folder that this test never creates, so loading the
    // template fails. The runner is valid here, which leaves the template as the only cause of the
    // error.
    const prompts::PromptTemplates none(task.parts.dir.path() / "no-templates");
    try {
      node->make(task.agent, task.manager(task.project), &none)->invoke(FixTaskState{});
      ADD_FAILURE() << "no error without the template";
    } catch (const core::InvalidValueError& error) {
      EXPECT_THAT(error.what(), HasSubstr("Could not load "));
    }
    // One check for both halves: neither attempt reached the agent, rebuilt the set-up or logged
    // its start line.
    EXPECT_TRUE(task.agent->calls.empty());
    EXPECT_EQ(task.parts.factory->calls, Calls{"build"});
    EXPECT_TRUE(log.logged_lines().empty());
  }
}

std::string repeated_text(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The limit counts code points, not bytes, so a multi-byte character is neither counted twice nor
// split.
TEST(GenerateDockerComposeFromDocsNode, HandsTheAgentTheRunInstructionsCutTo8000CodePoints) {
  struct Case {
    const char* name;
    std::optional<std::string> instructions;
    std::string shown;
  };
  // Each repeated character takes two bytes, so the text before TAIL is 8000 code points but 16000
  // bytes. A cut at 8000 bytes would show only 4000 characters, and no cut at all would show TAIL.
  const std::string long_text = repeated_text("\xC3\xA9", 8000) + "TAIL";
  for (const Case& c : std::vector<Case>{
           {"absent", std::nullopt, "No run instructions provided."},
           {"empty", "", "No run instructions provided."},
           {"short", "npm start", "npm start"},
           {"longer than the excerpt", long_text, repeated_text("\xC3\xA9", 8000)},
       }) {
    SCOPED_TRACE(c.name);
    WriterTask task;
    FixTaskState state;
    state.repo_run_instructions_md = c.instructions;
    GenerateDockerComposeFromDocsNode(task.agent, task.manager(task.project)).invoke(state);
    // Must be a fatal check, since the next line indexes the first call.
    ASSERT_EQ(task.agent->calls.size(), 1u);
    const std::string& content = task.agent->calls[0].prompt.content;
    // The heading before and the blank line after enclose the excerpt, so text missing or left
    // over at either end breaks the match.
    EXPECT_THAT(content, HasSubstr("## Run instructions\n\n" + c.shown + "\n\n"));
    EXPECT_THAT(content, HasSubstr(task.project->project_path()));
    EXPECT_THAT(content, Not(HasSubstr("TAIL")));
  }
}

// An empty string counts as missing for all three fields. The context falls back from the issue
// description to the user's inputs and then to "(none)".
TEST(ScaffoldAppAndDockerNode, TakesTheTicketAndTheFirstNonEmptyContext) {
  struct Case {
    const char* name;
    std::optional<data::TicketInput> ticket;
    std::optional<std::string> issue_description, user_inputs;
    std::string title, description, context;
  };
  const std::vector<Case> cases = {
      {"no ticket, no context", std::nullopt, std::nullopt, std::nullopt, "(none)", "(none)", "(none)"},
      {"a full ticket; the issue before the user's inputs",
       data::TicketInput{.title = "Greeting page", .description = "Show a greeting"}, "The page is missing",
       "Use Flask", "Greeting page", "Show a greeting", "The page is missing"},
      {"a ticket without title; the user's inputs after an empty issue",
       data::TicketInput{.description = "Show a greeting"}, "", "Use Flask", "(none)", "Show a greeting",
       "Use Flask"},
      {"an empty ticket; both contexts empty", data::TicketInput{.title = "", .description = ""}, "", "", "(none)",
       "(none)", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriterTask task;
    FixTaskState state;
    if (c.ticket) state.ticket = c.ticket;
    // Copied even when absent or empty, so the node itself has to tell an empty issue from a
    // usable one: "" with "Use Flask" must give "Use Flask".
    state.issue_description = c.issue_description;
    state.user_inputs = c.user_inputs;
    ScaffoldAppAndDockerNode(task.agent, task.manager(task.project)).invoke(state);
    ASSERT_EQ(task.agent->calls.size(), 1u);
    // Matching the three sections as one string fixes their order and spacing, and keeps a title
    // from passing as a description.
    EXPECT_THAT(task.agent->calls[0].prompt.content,
                HasSubstr("## Ticket title\n\n" + c.title + "\n\n## Ticket description\n\n" + c.description +
                          "\n\n## Additional context from the user\n\n" + c.context + "\n\n"));
  }
}

}  // namespace
}  // namespace rirorer::workflow::node_action
