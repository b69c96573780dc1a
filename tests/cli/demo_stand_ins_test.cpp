// The demo's stand-ins on their own: the test runner `quorvelta` against a
// page and the task platform, and the scripted model driving the real agent
// program through our layer to the demo's fix of the sample application.
#include <filesystem>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_process.hpp"
#include "services/claudecode/claude_code_sdk_helper.hpp"
#include "support/agent_sdk/claude_sdk_client.hpp"
#include "support/core/json_value.hpp"
#include "support/http/curl_http_client.hpp"
#include "support/process/process.hpp"
#include "testing/fake_platform.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/loopback.hpp"
#include "testing/support/chat/demo_fix_script.hpp"
#include "testing/support/chat/fake_model_api.hpp"
#include "testing/task_platform.hpp"
#include "testing/temp_dir.hpp"
#include "testing/locations.hpp"

namespace rirorer::cli {
namespace {

namespace fs = std::filesystem;
using Json = core::Json;
using ::testing::HasSubstr;
using ::testing::Not;

struct RunnerCase {
  const char* name;
  const char* page;  // what the application answers to /greet?name=Ada
  const char* status;
  bool error_marker;
};

class DemoTestRunner : public ::testing::TestWithParam<RunnerCase> {};

TEST_P(DemoTestRunner, ReportsTheVerdictOfTheGreetingUnderTheRunLabel) {
  const RunnerCase& row = GetParam();
  http::loopback::LoopbackServer app([&](httplib::Server& server) {
    server.Get("/greet", [&](const httplib::Request& request, httplib::Response& response) {
      EXPECT_EQ(request.get_param_value("name"), "Ada");
      response.set_content(row.page, "text/html");
    });
  });
  rirorer::testing::FakePlatform platform;
  rirorer::testing::TaskPlatform task_platform(
      platform, {{"id", "T1"}, {"testSuiteId", "S1"}, {"status", "IN_PROGRESS"}, {"errors", {{{"error", "broken"}}}}});
  const std::string runner = std::string(rirorer::testing::fake_program_dir("fake_quorvelta")) + "/quorvelta";
  process::RunResult run = process::run(
      {.argv = {runner, "test-suite", "run", "S1", "--token", "suite-token", "--test-case-uuid", "u1", "--localhost",
                "--url=" + app.url("/"), "--branch=RIRORER_BRANCH_0a1b2c3d", "--commit=RIRORER_COMMIT_4e5f6a7b",
                "--base-url-web=" + platform.base_url(), "--base-url-api=" + platform.base_url()},
       .env = {{"NO_PROXY", "127.0.0.1"}}},
      std::chrono::seconds(60));

  EXPECT_EQ(run.status.code, row.error_marker ? 1 : 0) << run.stdout_text << run.stderr_text;
  EXPECT_EQ(run.stdout_text.find("Error: Run failed") != std::string::npos, row.error_marker) << run.stdout_text;
  const auto reports = platform.requests("POST", rirorer::testing::TaskPlatform::runs_path("S1"));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].header("auth-token"), "suite-token");
  // The worker's status query finds the run by its label.
  http::CurlHttpClient client;
  const http::Response status = client.send(
      {.url = platform.base_url() + "/api/v1/apps/S1/status?branchName=RIRORER_BRANCH_0a1b2c3d&includeStepsToReproduce=y"});
  const Json reply = status.json();
  EXPECT_EQ(reply["status"], row.status);
  EXPECT_EQ(reply["errors"].size(), row.error_marker ? 1u : 0u) << reply;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DemoTestRunner,
    ::testing::Values(RunnerCase{"Greets", "<h1>Hello, Ada</h1>", "Finished", false},
                      RunnerCase{"GreetsNobody", "<h1>Hello, None</h1>", "Failed", true}),
    [](const ::testing::TestParamInfo<RunnerCase>& info) { return std::string(info.param.name); });

TEST(DemoModel, HasTheRealAgentProgramReadEditAndSumUp) {
  const std::string tools = rirorer::testing::agent_tools_dir();
  if (!fs::exists(tools + "/claude")) GTEST_SKIP() << "the agent program is not installed (scripts/install-deps.sh)";
  rirorer::testing::TempDir home;
  rirorer::testing::TempDir workdir;
  const fs::path checkout = demo::sample_app_checkout(workdir.path());
  fs::copy(fs::path(rirorer::testing::examples_dir()) / "demo" / "sample-app", checkout, fs::copy_options::recursive);
  ASSERT_TRUE(process::run({.argv = {"git", "init", "-q", checkout.string()}}).ok());
  chat::testing::FakeModelApi api;
  api.respond_with(chat::testing::file_edit_responder(demo::sample_app_fix(workdir.path())));

  std::mutex asked_mutex;
  std::vector<std::string> asked;
  services::claudecode::QueryArgs args;
  args.path = checkout.string();
  args.permission_handler = [&](const std::string& tool, const core::Json&, const agent_sdk::ToolPermissionContext&)
      -> agent_sdk::PermissionResult {
    std::lock_guard lock(asked_mutex);
    asked.push_back(tool);
    return agent_sdk::PermissionResultAllow{};
  };
  args.env = {{"ANTHROPIC_BASE_URL", api.anthropic_base_url()},
              {"ANTHROPIC_API_KEY", "sk-ant-demo-offline"},
              {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
              {"npm_config_offline", "true"},
              {"HOME", home.str()},
              {"PATH", tools + ":/usr/local/bin:/usr/bin:/bin"}};
  args.timeout_config.timeout_seconds = 300;
  args.timeout_config.timeout_next_message_seconds = 120;
  agent_sdk::ClaudeSDKClientFactory clients;
  core::SystemClock clock;
  rirorer::testing::RecordingSleeper sleeper;
  std::stop_source stop;

  auto response = services::claudecode::ClaudeCodeSdkHelper(clients, clock, sleeper, stop.get_token())
                      .query(data::Prompt{"IMPLEMENT_PROMPT", "Fix the greeting."}, args);

  ASSERT_TRUE(response.success) << response.error.value_or("");
  EXPECT_EQ(response.result_subtype, "success");
  EXPECT_THAT(response.content, HasSubstr("app.py now reads \"name\""));
  const std::string app = testing_support::read_text(checkout / "app.py");
  EXPECT_THAT(app, HasSubstr("query.get(\"name\", [None])"));
  EXPECT_THAT(app, Not(HasSubstr("\"visitor\"")));
  EXPECT_THAT(asked, ::testing::Contains("Edit"));
}

}  // namespace
}  // namespace rirorer::cli
