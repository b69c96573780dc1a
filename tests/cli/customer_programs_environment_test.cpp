// The programs that run the customer's code, as the public program starts
// them on the demo's road: the application's start script (the checkout's
// run.sh, as the agent left it) and the test runner, each writing its whole
// environment down. The worker runs with its credentials in its environment
// (the suite token, the git token, the model key, a proxy password in one of
// its own settings): neither program gets one of them, under any name; the
// variable the task names from the host, PATH, HOME and the proxy address
// stay, and the test runner still has the suite token on its command line.
//
// The run and the checks of its road are demo_run.hpp's; the stand-in agent
// program writes the demo's fix in the implementation step.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_run.hpp"
#include "support/core/json_value.hpp"
#include "testing/fake_program.hpp"
#include "testing/locations.hpp"

namespace rirorer::cli {
namespace {
// Its own names: the test programs' sources are compiled in batches.
namespace customer_programs {

namespace fs = std::filesystem;
using Json = core::Json;
using testing_support::DemoRun;
using testing_support::kDemoRoad;
using ::testing::HasSubstr;

constexpr const char* kSuiteToken = "canary-suite-token-3e9d52";
constexpr const char* kGitToken = "canary-git-token-8c41af";
constexpr const char* kModelKey = "canary-model-key-b7d01e";
constexpr const char* kProxyPassword = "canary-proxy-pass-2f6c90";
const std::vector<std::string> kCanaries = {kSuiteToken, kGitToken, kModelKey, kProxyPassword};

constexpr const char* kHostVariable = "APP_GREETING";
constexpr const char* kHostValue = "hello-from-the-host";
constexpr const char* kProxy = "http://127.0.0.1:9";

// The demo's task, naming one host variable for its application.
void name_host_variable(Json& task) { task["environmentVariableNames"] = Json::array({{{"name", kHostVariable}}}); }

class CustomerProgramsEnvironment : public testing_support::StandInFixTest {
 protected:
  CustomerProgramsEnvironment() : StandInFixTest(name_host_variable) { auth_token_ = kSuiteToken; }

  fs::path start_script_record() const { return env_.home() / "start_script.env"; }

  // The sample application's start script, writing its environment first.
  std::string start_script() const {
    return "#!/bin/sh\nenv > '" + start_script_record().string() + "'\nexec python3 \"$(dirname \"$0\")/app.py\"\n";
  }

  testing_support::DemoRoad road() const {
    testing_support::DemoRoad road = stand_in_fix_road();
    road.origin_files = {{"run.sh", start_script()}};
    road.env = {{"QUORVELTA_AUTH_TOKEN", kSuiteToken},
                {"PELVERIN_GIT_TOKEN", kGitToken},
                {"ANTHROPIC_API_KEY", kModelKey},
                {"PELVERIN_PROXY_PASSWORD", kProxyPassword},
                {"HTTPS_PROXY", kProxy},
                {kHostVariable, kHostValue},
                {"FAKE_QUORVELTA_RECORD", test_runner_.env().at("FAKE_QUORVELTA_RECORD")}};
    return road;
  }

  rirorer::testing::FakeProgram test_runner_{rirorer::testing::fake_program_dir("fake_quorvelta"), "FAKE_QUORVELTA"};
};

TEST_F(CustomerProgramsEnvironment, StartScriptAndTestRunnerGetNoneOfTheWorkersCredentials) {
  const DemoRun run = run_demo(road());
  expect_road(run, kDemoRoad);

  // The start script's environment, as `env` wrote it.
  ASSERT_TRUE(fs::exists(start_script_record())) << run.log;
  const std::string script_env = testing_support::read_text(start_script_record());
  for (const std::string& canary : kCanaries) EXPECT_EQ(script_env.find(canary), std::string::npos) << canary;
  for (const std::string& kept : {std::string(kHostVariable) + "=" + kHostValue, "HTTPS_PROXY=" + std::string(kProxy),
                                  "HOME=" + env_.home().string()})
    EXPECT_THAT(script_env, HasSubstr(kept + "\n"));
  EXPECT_THAT(script_env, HasSubstr("\nPATH="));

  // Every run of the test runner.
  const std::vector<Json> runs = test_runner_.records();
  ASSERT_FALSE(runs.empty()) << run.log;
  for (const Json& record : runs) {
    const Json& env = record["env"];
    for (const auto& [name, value] : env.items())
      for (const std::string& canary : kCanaries)
        EXPECT_EQ(value.get<std::string>().find(canary), std::string::npos) << name << " holds " << canary;
    EXPECT_EQ(env.value(kHostVariable, ""), kHostValue);
    EXPECT_EQ(env.value("HTTPS_PROXY", ""), kProxy);
    EXPECT_EQ(env.value("HOME", ""), env_.home().string());
    EXPECT_TRUE(env.contains("PATH"));
    // The suite token goes the way the test runner takes it: its command line.
    const std::vector<std::string> argv = record["argv"].get<std::vector<std::string>>();
    const auto token = std::find(argv.begin(), argv.end(), "--token");
    ASSERT_NE(token, argv.end());
    ASSERT_NE(std::next(token), argv.end());
    EXPECT_EQ(*std::next(token), kSuiteToken);
  }
  // The agent program still got the model key it needs.
  EXPECT_EQ(agent_.record()["env"].value("ANTHROPIC_API_KEY", ""), kModelKey);
  expect_nothing_left(run);
}

}  // namespace customer_programs
}  // namespace
}  // namespace rirorer::cli
