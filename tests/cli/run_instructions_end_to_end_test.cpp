// The runner's set-up from outside: the public program claims a task whose
// runner repository has neither a compose file nor a start script, so the
// clone bootstraps its agent folder and the worker asks the real agent
// program (its model scripted on loopback) how the application runs. The
// model first tries to write the runner's compose file, which the protected
// agent folder refuses, then writes the result file with the Write tool;
// the compose step's run then writes the compose file, and the runner is
// rebuilt from it. The platform stops the task after the bisect phase.
// Skipped when the agent program is not installed.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_process.hpp"
#include "cli/demo_origin.hpp"
#include "support/core/json_value.hpp"
#include "testing/fake_platform.hpp"
#include "testing/locations.hpp"
#include "testing/support/chat/fake_model_api.hpp"
#include "testing/support/chat/file_edit_script.hpp"
#include "testing/task_platform.hpp"

namespace rirorer::cli {
namespace {

namespace fs = std::filesystem;
using Json = core::Json;
using ::testing::HasSubstr;

const fs::path kSetupDemo = testing_support::demo_folder();
const std::string kRunMarkdown = "## Run\n\n    python3 app.py\n\nThe page answers on port 8080.\n";
const std::string kModelCompose =
    "services:\n  main_app:\n    image: python:3\n    command: python3 app.py\n    ports:\n      - \"8080:8080\"\n";

// The example task without a start script.
Json scriptless_task() {
  std::ifstream in(kSetupDemo / "task.json");
  Json task = Json::parse(in);
  for (auto& repository : task["settings"]["repositories"]) repository.erase("startupFile");
  return task;
}

class RunInstructionsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path(rirorer::testing::agent_tools_dir()) / "claude"))
      GTEST_SKIP() << "the agent program is not installed (scripts/install-deps.sh)";
  }

  fs::path workdir() const { return env_.home() / "wd"; }
  fs::path runner() const { return workdir() / "sample-app"; }

  rirorer::testing::FakePlatform platform_;
  rirorer::testing::TaskPlatform task_platform_{platform_, scriptless_task()};
  chat::testing::FakeModelApi api_;
  testing_support::CliEnvironment env_;
};

TEST_F(RunInstructionsEndToEnd, TheAgentWritesOnlyItsResultFileAndTheComposeStepUsesTheAnswer) {
  const fs::path origin = testing_support::make_demo_origin(env_.home(), /*with_start_script=*/false);
  std::ofstream(env_.home() / ".gitconfig") << "[user]\n\tname = Rirorer Demo\n\temail = demo@example.invalid\n"
                                            << "[url \"" << origin.string() << "\"]\n"
                                            << "\tinsteadOf = https://github.com/demo-org/sample-app.git\n";
  const std::string result_file = (runner() / "pelverin" / "RUN_INSTRUCTIONS_RESULT.md").string();
  const std::string compose_file = (runner() / "pelverin" / "docker-compose.yml").string();
  api_.respond_with(chat::testing::runner_setup_responder(
      {.result_file = result_file, .compose_file = compose_file, .markdown = kRunMarkdown, .compose = kModelCompose,
       .summary = "Done."}));
  const fs::path request_log = env_.home() / "model-requests.jsonl";
  api_.log_requests_to(request_log);
  task_platform_.stop_after_phase("Find issue by git bisect");
  env_.platform(platform_.base_url());
  for (const auto& [name, value] :
       testing_support::offline_agent_environment(api_.anthropic_base_url(), kSetupDemo / "gh-logged-out.json"))
    env_.set(name, value);
  env_.prepend_path(rirorer::testing::agent_tools_dir());
  env_.prepend_path(rirorer::testing::fake_program_dir("fake_gh"));
  env_.prepend_path(rirorer::testing::fake_program_dir("fake_quorvelta"));

  const testing_support::CliResult result = env_.run(
      "rirorer",
      {"task-run-self-hosted", "--suite-id", "demo-suite", "--auth-token", "demo-offline-token", "--workdir",
       workdir().string(), "--log-path", (env_.home() / "logs").string(), "--config-file",
       (kSetupDemo / "workflow_config.json").string(), "--task-acquisition", "fetch_once", "--mock-agent",
       "--real-prompt", "DETECT_RUN_INSTRUCTIONS", "--real-prompt", "GENERATE_DOCKER_COMPOSE_FROM_DOCS"},
      std::chrono::seconds(900));
  std::string log;
  for (const auto& entry : fs::directory_iterator(env_.home() / "logs"))
    if (entry.path().filename().string().starts_with("quorvelta_rirorer.log_"))
      log = testing_support::read_text(entry.path());

  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(task_platform_.phase_names(),
            (std::vector<std::string>{"Initialize Repos State", "Clone Repository", "Detect Run Instructions",
                                      "Generate Docker Compose from Docs", "Find issue by git bisect"}))
      << log;
  // The answer reached the state: the compose step was chosen and its
  // prompt carries the Markdown; the result file is gone.
  EXPECT_THAT(log, HasSubstr("Run instructions detected."));
  bool compose_prompt_seen = false;
  for (const auto& request : api_.requests())
    if (request.body.dump().find("## Run instructions\\n\\n## Run\\n\\n    python3 app.py\\n\\nThe page answers on "
                                 "port 8080.\\n\\n") != std::string::npos)
      compose_prompt_seen = true;
  EXPECT_TRUE(compose_prompt_seen) << "no compose prompt with the detected Markdown reached the model";
  EXPECT_FALSE(fs::exists(result_file));
  // The compose attempt of the detection run was refused; the compose step wrote it.
  EXPECT_THAT(testing_support::read_text(request_log), HasSubstr("BLOCKED: Cannot modify '" + compose_file + "'"));
  EXPECT_EQ(testing_support::read_text(compose_file), kModelCompose);
  EXPECT_THAT(log, HasSubstr("Recreating setup for project: demo-org/sample-app"));
}

}  // namespace
}  // namespace rirorer::cli
