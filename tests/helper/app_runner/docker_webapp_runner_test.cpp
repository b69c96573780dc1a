/*
 * Exercises the runner that starts a web app through a compose manager, captures its container
 * logs and probes its address. The compose manager here is a fake that records its calls and
 * returns results set by the test, so the checks compare those calls and the runner's log lines.
 * The probe tests use a real HTTP client against a loopback server. A run starts the services and
 * then capture; a stop ends capture, stops the services and archives the logs. The runner keeps
 * its run id and monitoring state between these calls.
 */
#include "helper/app_runner/docker_webapp_runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/http/curl_http_client.hpp"
#include "testing/fakes/helper/app_runner/recording_compose_manager.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/log_capture.hpp"
#include "testing/loopback.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::helper::app_runner {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

class DockerWebAppRunnerTest : public ::testing::Test {
 protected:
  // The runner gets a plain pointer to sleeper, so it must not outlive the fixture; the tests hold
  // their runners in local variables, which go first. Pauses are only recorded, but the HTTP
  // client is real, with two seconds allowed for a probe.
  std::unique_ptr<DockerWebAppRunner> make(std::optional<std::string> log_dir, std::string address = "http://x/") {
    return std::make_unique<DockerWebAppRunner>(
        compose, std::move(address), std::move(log_dir), false,
        DockerWebAppRunnerSettings{.sleeper = &sleeper, .http_client = std::make_shared<http::CurlHttpClient>(), .probe_timeout = core::Seconds(2)});
  }
  // Takes regular files only, so the history folder inside logs does not show up. Names are sorted
  // because directory iteration has no fixed order, and a folder that does not exist gives an
  // empty list.
  std::vector<std::string> names_in(const fs::path& folder) const {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::shared_ptr<testing::RecordingComposeManager> compose = std::make_shared<testing::RecordingComposeManager>();
  rirorer::testing::RecordingSleeper sleeper;
  testing::TempDir logs;
};

TEST_F(DockerWebAppRunnerTest, EveryRunRequestsTheBuildAndCapturesOnce) {
  auto runner = make(logs.str());
  const std::string monitor = "monitor_all_services_to_files(" + logs.str() + ", " + runner->run_id() + ")";
  EXPECT_EQ(runner->run(false), true);
  EXPECT_EQ(runner->run(true), true);
  // Even run(false) asks for the build. The second run finds capture already on and does not start
  // it again, yet both runs take the pause of 2.
  EXPECT_THAT(compose->calls(), ElementsAre("run_compose(true)", monitor, "run_compose(true)"));
  EXPECT_EQ(sleeper.pauses(), (std::vector<double>{2, 2}));
  EXPECT_TRUE(runner->is_monitoring());
}

TEST_F(DockerWebAppRunnerTest, AFailedStartCapturesNothingAndTakesNoPause) {
  compose->run_result = false;
  auto runner = make(logs.str());
  testing::LogCapture log("rirorer.helper.app_runner.docker_webapp_runner");
  EXPECT_EQ(runner->run(true), false);
  EXPECT_THAT(compose->calls(), ElementsAre("run_compose(true)"));
  EXPECT_THAT(sleeper.pauses(), IsEmpty());
  EXPECT_THAT(log.messages(logging::ERROR), ElementsAre("Failed to start Docker Compose services"));

  // A start that raises passes its error on to the caller, where a false result is just returned.
  // Neither turns monitoring on.
  compose->run_raises = "Failed to run docker-compose after 1 attempts";
  EXPECT_THROW(runner->run(true), core::RuntimeError);
  EXPECT_FALSE(runner->is_monitoring());
}

struct WebAppStopCase {
  const char* name;
  bool stop_result;
  const char* line;
};

class DockerWebAppRunnerStopTest : public DockerWebAppRunnerTest, public ::testing::WithParamInterface<WebAppStopCase> {};

TEST_P(DockerWebAppRunnerStopTest, StopEndsCaptureStopsAndArchivesWhateverTheResult) {
  compose->stop_result = GetParam().stop_result;
  auto runner = make(logs.str());
  runner->run(true);
  const std::string service_log = "main_app_" + runner->run_id() + ".log";
  logs.write(service_log, "line\n");
  testing::LogCapture log("rirorer.helper.app_runner.docker_webapp_runner");
  runner->stop();
  // Capture is ended before the services are stopped. A false result from stop_compose changes
  // only the logged line: the file is still archived and monitoring still ends.
  EXPECT_THAT(compose->calls(), ElementsAre("run_compose(true)", ::testing::StartsWith("monitor_all_services"),
                                            "stop_monitoring", "stop_compose"));
  EXPECT_THAT(names_in(logs.path()), IsEmpty());
  const auto archived = names_in(logs.path() / "history");
  ASSERT_EQ(archived.size(), 1u);
  // The archive renames a file only when its name is taken there already.
  EXPECT_EQ(archived[0], service_log);
  EXPECT_TRUE(log.contains(GetParam().line));
  EXPECT_FALSE(runner->is_monitoring());
  // A stop without capture does not ask the manager to end it.
  runner->stop();
  const auto calls = compose->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "stop_monitoring"), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, DockerWebAppRunnerStopTest,
                         ::testing::Values(WebAppStopCase{"Stopped", true, "Docker Compose services stopped successfully"},
                                           WebAppStopCase{"StopFailed", false, "Failed to stop Docker Compose services"}),
                         [](const auto& info) { return std::string(info.param.name); });

// No run came before, so no stop_monitoring is expected. The second round repeats the same three
// calls in the same order, so nothing may be remembered that would skip the prune or the restart.
TEST_F(DockerWebAppRunnerTest, CleanupPrunesAndRestartsTheDaemonEveryTime) {
  auto runner = make(std::nullopt);
  runner->cleanup();
  runner->cleanup();
  EXPECT_THAT(compose->calls(), ElementsAre("stop_compose", "clear_cache", "restart_docker_daemon", "stop_compose",
                                            "clear_cache", "restart_docker_daemon"));
}

TEST_F(DockerWebAppRunnerTest, WithoutALogFolderTheMainContainerGoesToTheDebugLog) {
  compose->main_app_lines = {"listening on 8080"};
  testing::LogCapture log("rirorer.helper.app_runner.docker_webapp_runner");
  auto runner = make(std::nullopt);
  runner->run(true);
  // Without a folder the runner asks for the main container's lines instead of files. The fake's
  // line has to come back through the runner, which adds the prefix checked next.
  EXPECT_THAT(compose->calls(), ElementsAre("run_compose(true)", "monitor_main_app_logs"));
  EXPECT_TRUE(log.contains("[MAIN_APP] listening on 8080"));
  EXPECT_TRUE(log.contains("Archiving log files for /w/app/pelverin/docker-compose.yml"));
  EXPECT_FALSE(log.contains("Container logs directory ready: "));
}

TEST_F(DockerWebAppRunnerTest, OneRunIdForTheRunnersLife) {
  auto first = make(logs.str());
  auto second = make(logs.str());
  EXPECT_THAT(first->run_id(), MatchesRegex("[0-9a-f]{8}"));
  EXPECT_NE(first->run_id(), second->run_id());
  first->run(true);
  first->stop();
  first->run(true);
  const std::string monitor = "monitor_all_services_to_files(" + logs.str() + ", " + first->run_id() + ")";
  const auto calls = compose->calls();
  // Two captures are expected, unlike after two runs in a row, because the stop in between ended
  // the first. Both carry the same id, so the logs from before and after the stop share it.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), monitor), 2);
}

struct ProbeCase {
  const char* name;
  bool main_app_running;
  int answer_status;  // 0: nothing listens
  bool running;
  int requests;
};

class DockerWebAppRunnerProbeTest : public DockerWebAppRunnerTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(DockerWebAppRunnerProbeTest, TheProbeAsksTheContainerThenTheAddress) {
  const ProbeCase& c = GetParam();
  compose->main_app_running = c.main_app_running;
  // Atomic because the handler runs on a server thread while the test reads the count on its own.
  std::atomic<int> requests{0};
  http::loopback::LoopbackServer server([&](httplib::Server& s) {
    s.Get("/", [&](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.status = c.answer_status;
    });
  });
  // With status 0 the server still runs, but the address leads to a closed port, so the connection
  // is refused.
  const std::string address =
      c.answer_status ? server.url("/") : fmt::format("http://127.0.0.1:{}/", http::loopback::closed_port());
  auto runner = make(std::nullopt, address);
  testing::LogCapture log("rirorer.helper.app_runner.docker_webapp_runner");
  EXPECT_EQ(runner->check_is_running(), c.running);
  EXPECT_EQ(requests.load(), c.requests);
  if (c.main_app_running && !c.answer_status) {
    ASSERT_EQ(log.messages("ERROR_UI").size(), 1u);
    EXPECT_THAT(log.messages("ERROR_UI")[0], ::testing::StartsWith("webapp address: " + address + " is not reachable: "));
  }
  // The one case that counts as running is the one that answers 500, so its expected result
  // doubles as the condition for this line. A running case with another status would need a
  // different check.
  EXPECT_EQ(log.contains("Received response from " + address + ": 500"), c.running);
}

// With the main container down the address is not asked, although the server would answer 200,
// hence zero requests. An answer of 500 counts as running because the app did respond.
INSTANTIATE_TEST_SUITE_P(Cases, DockerWebAppRunnerProbeTest,
                         ::testing::Values(ProbeCase{"MainContainerDown", false, 200, false, 0},
                                           ProbeCase{"ServerErrorCountsAsRunning", true, 500, true, 1},
                                           ProbeCase{"RefusedIsNotRunning", true, 0, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DockerWebAppRunnerTest, OutputKeepsTheTailsOfEveryContainer) {
  // The text has 4000 characters. The result keeps the last 3000, which is substr(1000): the b and
  // c parts with no a before them. The log line keeps the last 500, exactly the c part. A text as
  // small as 'short' is kept whole in both.
  const std::string long_log = std::string(1000, 'a') + std::string(2500, 'b') + std::string(500, 'c');
  compose->logs = {{"app-main_app-1", long_log}, {"app-db-1", "short"}};
  testing::LogCapture log("rirorer.helper.app_runner.docker_webapp_runner");
  auto runner = make(std::nullopt);
  const std::string output = runner->get_output();
  EXPECT_THAT(output, HasSubstr("app-main_app-1:\n" + long_log.substr(1000)));
  EXPECT_THAT(output, Not(HasSubstr("ab")));
  EXPECT_THAT(output, HasSubstr("app-db-1:\nshort"));
  EXPECT_THAT(log.messages("DEBUG_UI"),
              ElementsAre("Fetching output from containers: ['app-main_app-1', 'app-db-1']", "Container: app-main_app-1",
                          "Output from app-main_app-1:\n" + std::string(500, 'c'), "Container: app-db-1",
                          "Output from app-db-1:\nshort"));
  // Having no containers is no error: the output is just empty.
  compose->containers.clear();
  EXPECT_EQ(runner->get_output(), "");
}

TEST_F(DockerWebAppRunnerTest, FollowsTheNamedContainerElseTheMainOneElseNothing) {
  compose->logs = {{"app-db-1", "db line\n"}, {"app-main_app-1", "main line\n"}};
  auto runner = make(std::nullopt);
  const struct {
    const char* name;
    std::optional<std::string> container;
    std::optional<std::string> main_app;
    std::optional<std::string> followed;  // its output; none: no child
  } cases[] = {{"named", "app-db-1", "app-main_app-1", "db line\n"},
               {"main", std::nullopt, "app-main_app-1", "main line\n"},
               {"empty name, main", "", "app-main_app-1", "main line\n"},
               {"none", std::nullopt, std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    compose->main_app = c.main_app;
    auto child = runner->follow_container_logs(c.container);
    ASSERT_EQ(child.has_value(), c.followed.has_value()) << c.name;
    if (!child) continue;
    // The end of the process and the end of its output are awaited separately, since text may
    // still be arriving after the exit.
    ASSERT_TRUE(child->wait(std::chrono::seconds(10))) << c.name;
    ASSERT_TRUE(child->wait_output_end(std::chrono::seconds(10)));
    EXPECT_EQ(child->stdout_text(), *c.followed) << c.name;
  }
  // A named container needs no lookup, so the first case adds one call. A missing or empty name
  // asks find_main_app first; in the last case that finds nothing, so no follow call comes after
  // it.
  EXPECT_THAT(compose->calls(), ElementsAre("follow_container_logs(app-db-1)", "find_main_app",
                                            "follow_container_logs(app-main_app-1)", "find_main_app",
                                            "follow_container_logs(app-main_app-1)", "find_main_app"));
}

TEST_F(DockerWebAppRunnerTest, GettersAndStatus) {
  auto runner = make(logs.str());
  EXPECT_EQ(runner->get_name(), "docker-http://x/");
  EXPECT_EQ(runner->get_thread(), nullptr);
  EXPECT_EQ(runner->get_container_name(), "app-main_app-1");
  // An empty name from the manager is treated like no main container.
  compose->main_app = "";
  EXPECT_EQ(runner->get_container_name(), std::nullopt);
  compose->main_app = std::nullopt;
  EXPECT_EQ(runner->get_container_logs(), "");
  EXPECT_EQ(runner->get_log_file_path(), logs.str());
  EXPECT_EQ(runner->get_pelverin_created(), false);
  // With the main container down, the web check is false without the address being asked, so the
  // made-up address does no harm.
  compose->main_app_running = false;
  const core::Json status = runner->get_status();
  std::vector<std::string> keys;
  for (const auto& [key, value] : status.items()) keys.push_back(key);
  // ElementsAre fixes the order of the keys as well as their presence.
  EXPECT_THAT(keys, ElementsAre("webapp_address", "compose_file", "main_app_status", "containers", "is_web_responsive"));
  EXPECT_EQ(status["is_web_responsive"], false);
}

}  // namespace
}  // namespace rirorer::helper::app_runner
