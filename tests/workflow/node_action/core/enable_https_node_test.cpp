// HTTPS exposure of the runner's application through the platform on
// loopback, from the compose file in the runner project's tool folder.
#include "workflow/node_action/core/enable_https_node.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/core/json_value.hpp"
#include "testing/fake_platform.hpp"
#include "testing/log_capture.hpp"
#include "testing/services/quorvelta/api/loopback_platform_api.hpp"
#include "testing/workflow/customer_project_manager/real_projects.hpp"

namespace rirorer::workflow::node_action {
namespace {

using rirorer::testing::FakePlatform;
using rirorer::testing::FakeReply;
using rirorer::testing::LogCapture;
using Lines = std::vector<rirorer::testing::LoggedLine>;
using Urls = std::vector<std::string>;
using Json = core::Json;

// The task id is part of the path, so it has to match the id the test gives its task.
constexpr const char* kEnablePath = "/api2/api/v1/rirorer/tasks/task-1/enable-https";
// Put into the state before each run, so that keeping the old addresses can be told from storing
// none.
const Urls kEarlierUrls{"https://earlier.test"};
// Two services with one published port each; the request is expected to list the ports in the
// order of the file, web before db.
const std::string kTwoServices =
    "services:\n  web:\n    ports:\n      - \"8080:80\"\n  db:\n    ports:\n      - \"5432:5432\"\n";

struct HttpsCase {
  std::string name;
  // Maps a path to its content. The key "pelverin/docker-compose.yml" puts the file into the tool
  // folder.
  std::map<std::string, std::string> files;  // below the runner's folder
  bool allow_https = true;
  // When false, the state gets no task at all, and allow_https is then not used.
  bool with_task = true;
  bool folder_is_a_file = false;
  // The default answer carries two addresses; cases that test a refusal, an empty answer or a
  // single address replace it.
  std::vector<FakeReply> replies = {FakeReply::data(Json{"https://a.test", "https://b.test"})};
  std::optional<std::string> sent;  // the JSON body of the one request, keys in order; none: no request
  std::optional<Urls> stored;   // deployed_app_urls of the update; none: the state comes back
  Lines lines;                  // after the header line
};
void PrintTo(const HttpsCase& c, std::ostream* os) { *os << c.name; }

// Gives each case its own projects folder, manager and fake platform, so files written and
// requests recorded by one case cannot show up in another.
class EnableHttps : public ::testing::TestWithParam<HttpsCase> {
 protected:
  EnableHttps() {
    projects.add("app");
    manager = projects.manager();
  }
  // The service talks to this fixture's fake platform, which is why requests can be counted there
  // after the node has run.
  std::shared_ptr<services::quorvelta::QuorveltaApiService> api() {
    return rirorer::testing::loopback_platform_api(platform, "suite-7");
  }
  // The folder the node names in its "not found" line; the test puts it in place of "<tool>",
  // since the path is known only at run time.
  std::string tool_folder() const { return projects.dir("app") + "/pelverin"; }

  testing::RealProjects projects;
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> manager;
  FakePlatform platform;
};

// Prepares the files, the answer and the state, runs the node once, then checks the update, the
// request and the log in turn. In the table the node continues past each obstacle with a log line
// and the unchanged state; an exception would fail the case.
TEST_P(EnableHttps, SendsThePublishedPortsAndKeepsTheUrls) {
  const HttpsCase& c = GetParam();
  for (const auto& [file, content] : c.files) projects.write("app", file, content);
  if (c.folder_is_a_file) {
    // The directory has to go first, because a plain file cannot be written at a path where a
    // directory stands.
    std::filesystem::remove_all(projects.dir("app"));
    projects.git.dir().write("work/app", "not a folder");
  }
  // The route is registered even for cases that must not send anything; for those, the proof is
  // the empty request list further down.
  platform.on("POST", kEnablePath, c.replies);
  FixTaskState state;
  if (c.with_task) {
    auto task = std::make_shared<data::RirorerTask>();
    task->id = "task-1";
    task->allowHttps = c.allow_https;
    state.rirorer_task = task;
  }
  // The inner optional is spelled out because the field has two levels: whether the key is
  // present, and whether its value is null.
  state.deployed_app_urls = std::optional<Urls>(kEarlierUrls);
  LogCapture log("rirorer.workflow.node_action.core.enable_https_node");

  const FixTaskState result = EnableHttpsNode(api(), manager).invoke(state);

  // A stored list must be the only key of the update. Without one, the whole input has to come
  // back, with the task and the earlier addresses.
  if (c.stored) {
    FixTaskState expected;
    expected.deployed_app_urls = std::optional<Urls>(*c.stored);
    EXPECT_EQ(result, expected);
  } else {
    EXPECT_EQ(result, state);
  }
  const auto requests = platform.requests();
  if (c.sent) {
    // ASSERT and not EXPECT: the lines below read requests[0], which does not exist when nothing
    // was sent.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, kEnablePath);
    // Both sides are compared as parsed JSON, so spacing in the body does not matter.
    EXPECT_EQ(requests[0].json(), Json::parse(*c.sent));
  } else {
    EXPECT_TRUE(requests.empty());
  }
  Lines lines{{logging::INFO_UI, "Node Action: ---ENABLE HTTPS---"}};
  // Each line is copied because its text may be edited here, while the case itself is const.
  for (auto line : c.lines) {
    // 6 is the length of "<tool>"; only the first occurrence in a line is replaced.
    if (const auto at = line.message.find("<tool>"); at != std::string::npos) line.message.replace(at, 6, tool_folder());
    lines.push_back(line);
  }
  Lines logged = log.logged_lines();
  // A line written "...*" stands for every line that begins so.
  if (!lines.empty() && lines.back().message.ends_with("*") && logged.size() == lines.size() &&
      logged.back().message.starts_with(lines.back().message.substr(0, lines.back().message.size() - 1))) {
    // Reached only when the line counts agree and the last logged text begins with the expected
    // one up to the star. It serves the invalid YAML case, whose message ends in the parser's own
    // words. The level is still compared below, and a mismatch leaves the real text visible in the
    // failure.
    logged.back().message = lines.back().message;
  }
  EXPECT_EQ(logged, lines);
}

const std::string kTwoPorts = R"({"ports": ["8080:80", "5432:5432"]})";
// The log shows the same ports as the request, but as a list in single quotes, so this text cannot
// be built from the JSON above.
const Lines kCalling{{logging::INFO_UI, "Calling enable-https for task task-1 with ports: ['8080:80', '5432:5432']"}};
// Takes the first list by value, so the shared kCalling stays as it is for the next case.
Lines with(Lines first, const Lines& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// In the default-value case, "${RIRORER_TEST_UNSET_PORT:-3000}:3000" becomes "3000:3000", which
// holds only while that variable is absent from the environment. "80" names a container port with
// no host side, so there is nothing to publish. The folder case writes inner.txt below
// docker-compose.yml, which makes that name a directory.
INSTANTIATE_TEST_SUITE_P(
    Table, EnableHttps,
    ::testing::Values(
        HttpsCase{.name = "TwoServicesStoreTheReturnedUrls",
                  .files = {{"pelverin/docker-compose.yml", kTwoServices}},
                  .sent = kTwoPorts,
                  .stored = Urls{"https://a.test", "https://b.test"},
                  .lines = with(kCalling, {{logging::INFO_UI, "HTTPS enabled successfully."},
                                           {logging::INFO_UI, "  HTTPS URL: https://a.test"},
                                           {logging::INFO_UI, "  HTTPS URL: https://b.test"}})},
        HttpsCase{.name = "AFailedRequestKeepsTheEarlierUrls",
                  .files = {{"pelverin/compose.yaml", kTwoServices}},
                  .replies = {FakeReply::text(400, "bad ports")},
                  .sent = kTwoPorts,
                  .lines = with(kCalling, {{logging::WARN_UI, "enable-https request failed. Continuing workflow."}})},
        HttpsCase{.name = "AnAnswerWithoutUrlsKeepsTheEarlierUrls",
                  .files = {{"pelverin/docker-compose.yml", kTwoServices}},
                  .replies = {FakeReply::data(Json::array())},
                  .sent = kTwoPorts,
                  .lines = with(kCalling, {{logging::WARN_UI, "enable-https returned no URLs. Continuing workflow."}})},
        HttpsCase{.name = "AnUnsetVariableTakesItsDefault",
                  .files = {{"pelverin/docker-compose.yml",
                             "services:\n  main_app:\n    ports:\n      - \"${RIRORER_TEST_UNSET_PORT:-3000}:3000\"\n"}},
                  .replies = {FakeReply::data(Json{"https://a.test"})},
                  .sent = R"({"ports": ["3000:3000"]})",
                  .stored = Urls{"https://a.test"},
                  .lines = {{logging::INFO_UI, "Calling enable-https for task task-1 with ports: ['3000:3000']"},
                            {logging::INFO_UI, "HTTPS enabled successfully."},
                            {logging::INFO_UI, "  HTTPS URL: https://a.test"}}},
        HttpsCase{.name = "TaskWithoutAllowHttps",
                  .allow_https = false,
                  .lines = {{logging::INFO_UI, "allowHttps is not set. Skipping enable-https request."}}},
        HttpsCase{.name = "NoTask",
                  .with_task = false,
                  .lines = {{logging::INFO_UI, "allowHttps is not set. Skipping enable-https request."}}},
        HttpsCase{.name = "RunnerPathIsAFile",
                  .folder_is_a_file = true,
                  .lines = {{logging::WARN_UI, "No project_path or not a directory. Skipping enable-https request."}}},
        HttpsCase{.name = "AFolderNamedLikeAComposeFileIsNoComposeFile",
                  .files = {{"pelverin/docker-compose.yml/inner.txt", "x"}},
                  .lines = {{logging::WARN_UI,
                             "Docker compose file not found at <tool>. Cannot determine ports for enable-https."}}},
        HttpsCase{.name = "ContainerPortsOnly",
                  .files = {{"pelverin/docker-compose.yml", "services:\n  web:\n    ports:\n      - \"80\"\n"}},
                  .lines = {{logging::WARN_UI,
                             "No published ports found in docker-compose. Skipping enable-https request."}}},
        HttpsCase{.name = "InvalidYaml",
                  .files = {{"pelverin/docker-compose.yml", "services: [unclosed\n"}},
                  .lines = {{logging::ERROR_UI,
                             "Failed to extract ports from docker-compose: Invalid YAML in docker-compose file: *"}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::workflow::node_action
