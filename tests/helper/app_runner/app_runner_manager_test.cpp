#include "helper/app_runner/app_runner_manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "helper/app_runner/docker_webapp_runner.hpp"
#include "helper/console_ui/console_handler.hpp"
#include "support/core/clock.hpp"
#include "support/core/errors.hpp"
#include "support/http/curl_http_client.hpp"
#include "testing/fakes/helper/app_runner/recording_compose_manager.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/fakes/utils/recording_process_registration.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::helper::app_runner {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A runner whose answers come from the test and whose calls are recorded.
// Without `probe` it keeps the interface's probe, which answers none.
class ScriptedRunner : public AppRunner {
 public:
  std::optional<bool> run_answer = true;
  std::function<std::optional<bool>(int probe_number)> probe;
  std::optional<std::string> stop_fails;
  std::optional<std::string> output_fails;
  std::vector<std::string> calls;
  int probes = 0;

  std::optional<bool> run(bool first_run) override {
    calls.push_back(first_run ? "run(true)" : "run(false)");
    return run_answer;
  }
  void stop() override {
    calls.push_back("stop");
    if (stop_fails) throw std::runtime_error(*stop_fails);
  }
  void cleanup() override { calls.push_back("cleanup"); }
  std::optional<bool> check_is_running() override {
    ++probes;
    return probe ? probe(probes) : AppRunner::check_is_running();
  }
  std::string get_output() override {
    calls.push_back("get_output");
    if (output_fails) throw std::runtime_error(*output_fails);
    return "the output";
  }
  std::string get_name() const override { return "http://127.0.0.1:3000/"; }
};

class AppRunnerManagerTest : public ::testing::Test {
 protected:
  std::shared_ptr<DefaultAppRunnerManager> make(std::optional<std::vector<int>> ports = std::vector<int>{8080, 3000}) {
    AppRunnerManagerSettings settings{.registration = &registry, .start_wait_sleeper = &sleeper, .console = &console,
                                      .kill_ports = [this](const std::vector<int>& p) {
                                        killed.push_back(p);
                                        if (kill_fails) throw core::OSError("listing refused");
                                      },
                                      .port_listeners = [this](int port) {
                                        events.push_back("list " + std::to_string(port));
                                        return held[port];
                                      }};
    return std::make_shared<DefaultAppRunnerManager>(runner, std::move(ports), std::move(settings));
  }
  std::string console_text() const { return out.str(); }

  std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
  testing::RecordingProcessRegistration registry;
  testing::RecordingSleeper sleeper;
  std::istringstream in;
  std::ostringstream out;
  console_ui::ConsoleHandler console{in, out, false, false};
  std::vector<std::vector<int>> killed;
  bool kill_fails = false;
  // The listeners on each port, as the socket listing shows them.
  std::map<int, std::vector<utils::PortListener>> held;
  // The registry's end of the registered processes and each port listing, in order.
  std::vector<std::string> events;
};

struct StartCase {
  const char* name;
  std::optional<bool> run_answer;
  std::function<std::optional<bool>(int)> probe;  // empty: the interface's none
  bool fails;
  int pauses;
  int probes;
  bool has_errors;
};

class AppRunnerManagerStartTest : public AppRunnerManagerTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(AppRunnerManagerStartTest, RunDecidesByTheStartAndTheFinalProbe) {
  const StartCase& c = GetParam();
  runner->run_answer = c.run_answer;
  runner->probe = c.probe;
  auto manager = make();
  testing::LogCapture log("rirorer.helper.app_runner.app_runner_manager");

  if (c.fails) {
    try {
      manager->run(true);
      FAIL() << "no error";
    } catch (const core::RuntimeError& error) {
      EXPECT_STREQ(error.what(), "Failed to start application: http://127.0.0.1:3000/");
      // A failure of the application's own start, which a fix of its code may mend.
      EXPECT_EQ(dynamic_cast<const HeldPortError*>(&error), nullptr);
    }
  } else {
    manager->run(true);
    EXPECT_THAT(console_text(), HasSubstr("App http://127.0.0.1:3000/ is running"));
  }
  EXPECT_EQ(sleeper.pauses(), std::vector<double>(static_cast<std::size_t>(c.pauses), 10.0));
  EXPECT_EQ(runner->probes, c.probes);
  EXPECT_EQ(manager->has_errors(), c.has_errors);
  // Registered before the runner was asked to start, whatever followed.
  EXPECT_THAT(registry.calls(), ElementsAre("app_manager http://127.0.0.1:3000/", "ports [8080, 3000]",
                                            "end_registered_processes"));
  EXPECT_THAT(console_text(), HasSubstr("Running application http://127.0.0.1:3000/..."));
  EXPECT_EQ(log.contains("Waiting for application"), c.run_answer.value_or(false));
  EXPECT_EQ(log.contains("has failed to start."), c.has_errors);
  EXPECT_EQ(log.contains("output:\n\n the output"), c.has_errors);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppRunnerManagerStartTest,
    ::testing::Values(
        StartCase{"RunFalseFailsAtOnce", false, [](int) { return true; }, true, 0, 0, false},
        StartCase{"RunNoneFailsAtOnce", std::nullopt, [](int) { return true; }, true, 0, 0, false},
        StartCase{"FirstProbeTrueTakesNoPause", true, [](int) { return true; }, false, 0, 2, false},
        StartCase{"OnlyTheFinalProbeTrueAfter180", true, [](int n) { return n > 180; }, false, 180, 181, false},
        StartCase{"NeverAnsweringFailsWithErrors", true, [](int) { return false; }, true, 180, 181, true},
        StartCase{"WithoutAProbeWaitsAllAndSucceeds", true, {}, false, 180, 181, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A start script's ports as the socket listing shows them before it runs.
struct HeldPortCase {
  const char* name;
  std::map<int, std::vector<utils::PortListener>> held;
  std::vector<std::string> errors;  // the ERROR_UI lines; none: the start goes on
  // The ports whose processes of this worker were ended (kill_ports), each
  // on its own, in order: those where a listener of an earlier start of
  // this worker was found.
  std::vector<std::vector<int>> ended = {};
};
void PrintTo(const HeldPortCase& c, std::ostream* os) { *os << c.name; }

class AppRunnerManagerHeldPortTest : public AppRunnerManagerTest,
                                     public ::testing::WithParamInterface<HeldPortCase> {};

TEST_P(AppRunnerManagerHeldPortTest, APortThatAListenerHoldsFailsTheStartBeforeTheScriptRuns) {
  const HeldPortCase& c = GetParam();
  held = c.held;
  runner->probe = [](int) { return true; };
  registry.on_end_processes = [this] { events.push_back("end registered processes"); };
  auto manager = make();
  testing::LogCapture log("rirorer.helper.app_runner.app_runner_manager");

  if (c.errors.empty()) {
    manager->run(true);
    EXPECT_THAT(runner->calls, ElementsAre("run(true)"));
  } else {
    try {
      manager->run(true);
      ADD_FAILURE() << "the start did not fail";
    } catch (const HeldPortError& error) {
      // An error of its own, which the start's router gives up on at once.
      EXPECT_STREQ(error.what(), "Failed to start application: http://127.0.0.1:3000/");
    } catch (const std::exception& error) {
      ADD_FAILURE() << "not a held-port refusal: " << error.what();
    }
    // Neither started nor probed; the holders are nobody's to stop.
    EXPECT_TRUE(runner->calls.empty());
    EXPECT_EQ(runner->probes, 0);
    // A start error for whoever asks the flag (the bisect's baseline start).
    EXPECT_TRUE(manager->has_errors());
  }
  EXPECT_EQ(log.messages(logging::ERROR_UI), c.errors);
  EXPECT_EQ(killed, c.ended);
  // What earlier runs left is ended before any port is looked at, and every
  // port is looked at.
  EXPECT_THAT(events, ElementsAre("end registered processes", "list 8080", "list 3000"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppRunnerManagerHeldPortTest,
    ::testing::Values(
        HeldPortCase{"FreePortsStartAsBefore", {}, {}},
        HeldPortCase{"AHolderIsNamedWithItsProgram",
                     {{3000, {{730, "python3"}}}},
                     {"Port 3000 is already in use by process 730 (python3), which is not a process of this run"}},
        HeldPortCase{"AHolderWhoseProgramIsUnreadable",
                     {{8080, {{731, ""}}}},
                     {"Port 8080 is already in use by process 731, which is not a process of this run"}},
        HeldPortCase{"AHolderOfAnotherUser",
                     {{8080, {{std::nullopt, ""}}}},
                     {"Port 8080 is already in use, held by a process of another user"}},
        HeldPortCase{"EveryHolderOfEveryPortIsNamed",
                     {{8080, {{730, "python3"}, {std::nullopt, ""}}}, {3000, {{812, "node"}}}},
                     {"Port 8080 is already in use by process 730 (python3), which is not a process of this run",
                      "Port 8080 is already in use, held by a process of another user",
                      "Port 3000 is already in use by process 812 (node), which is not a process of this run"}},
        // A server that a start script of this worker detached (HTTPS
        // exposure kept it, or a stop missed it) is this worker's to end.
        HeldPortCase{"AListenerOfAnEarlierStartOfThisWorkerIsEndedAndTheStartGoesOn",
                     {{3000, {{740, "python3", true}}}},
                     {},
                     {{3000}}},
        HeldPortCase{"BesideAnotherHolderTheStartIsStillRefused",
                     {{8080, {{740, "python3", true}, {730, "python3"}}}},
                     {"Port 8080 is already in use by process 730 (python3), which is not a process of this run"},
                     {{8080}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Docker refuses a held port itself, and a compose project kept up for
// HTTPS holds its own ports through docker's proxy.
TEST_F(AppRunnerManagerTest, ComposeModeLooksAtNoPortAndEndsNothing) {
  held[8080] = {{730, "python3"}};
  auto compose = std::make_shared<testing::RecordingComposeManager>();
  compose->run_result = false;
  AppRunnerManagerSettings settings{.registration = &registry, .start_wait_sleeper = &sleeper, .console = &console,
                                    .port_listeners = [this](int port) {
                                      events.push_back("list " + std::to_string(port));
                                      return held[port];
                                    }};
  auto manager = std::make_shared<DefaultAppRunnerManager>(
      std::make_shared<DockerWebAppRunner>(compose, "http://127.0.0.1:8080/", std::nullopt, false,
                                           DockerWebAppRunnerSettings{
                                               .sleeper = &sleeper,
                                               .http_client = std::make_shared<http::CurlHttpClient>()}),
      std::vector<int>{8080}, std::move(settings));
  EXPECT_THROW(manager->run(true), core::RuntimeError);
  EXPECT_THAT(compose->calls(), ::testing::Contains(HasSubstr("run_compose")));
  EXPECT_TRUE(events.empty());
  EXPECT_THAT(registry.calls(), ElementsAre("app_manager docker-http://127.0.0.1:8080/", "ports [8080]"));
}

TEST_F(AppRunnerManagerTest, AGoodStartClearsTheErrorsOfAFailedOne) {
  bool answering = false;
  runner->probe = [&](int) { return answering; };
  auto manager = make();
  EXPECT_THROW(manager->run(true), core::RuntimeError);
  EXPECT_TRUE(manager->has_errors());
  answering = true;
  manager->run(false);
  EXPECT_FALSE(manager->has_errors());
  EXPECT_THAT(runner->calls, ElementsAre("run(true)", "get_output", "run(false)"));
}

TEST_F(AppRunnerManagerTest, WithoutPortsNothingIsRegisteredOrReleased) {
  runner->probe = [](int) { return true; };
  for (const auto& ports : {std::optional<std::vector<int>>{}, std::optional<std::vector<int>>{std::vector<int>{}}}) {
    auto manager = make(ports);
    manager->run(true);
    manager->stop();
  }
  EXPECT_THAT(registry.calls(),
              ElementsAre("app_manager http://127.0.0.1:3000/", "end_registered_processes",
                          "app_manager http://127.0.0.1:3000/", "end_registered_processes"));
  EXPECT_TRUE(killed.empty());
  EXPECT_TRUE(events.empty());
}

// A started application: its runner has run, and the stop reads its output.
void start(const std::shared_ptr<DefaultAppRunnerManager>& manager, ScriptedRunner& runner) {
  runner.probe = [](int) { return true; };
  manager->run(true);
  runner.calls.clear();
}

TEST_F(AppRunnerManagerTest, StopStopsTheRunnerThenFreesThePortsThenLogsTheOutput) {
  auto manager = make();
  start(manager, *runner);
  testing::LogCapture log("rirorer.helper.app_runner.app_runner_manager");
  manager->stop();
  EXPECT_THAT(runner->calls, ElementsAre("stop", "get_output"));
  EXPECT_THAT(killed, ElementsAre(std::vector<int>{8080, 3000}));
  EXPECT_THAT(log.messages(), ElementsAre("Stopping app...", "Cleaning up processes on ports [8080, 3000]...",
                                          "Script output: the output"));
  EXPECT_THAT(console_text(), HasSubstr("App stopped"));
}

// A manager whose only start was refused for a held port never ran its
// runner: the stop reads no output (its log does not exist), and goes on.
TEST_F(AppRunnerManagerTest, AStopAfterAStartRefusedBeforeTheRunnerRanReadsNoOutput) {
  held[8080] = {{730, "python3"}};
  runner->output_fails = "Cannot open 'application.log': No such file or directory";
  auto manager = make();
  EXPECT_THROW(manager->run(true), HeldPortError);
  testing::LogCapture log("rirorer.helper.app_runner.app_runner_manager");
  EXPECT_NO_THROW(manager->stop());
  EXPECT_THAT(runner->calls, ElementsAre("stop"));
  EXPECT_TRUE(log.contains("No script output to show: the application was never run"));
  EXPECT_THAT(console_text(), HasSubstr("App stopped"));
}

TEST_F(AppRunnerManagerTest, AFailingRunnerStopKeepsThePorts) {
  runner->stop_fails = "down failed";
  auto manager = make();
  EXPECT_THROW(manager->stop(), std::runtime_error);
  EXPECT_TRUE(killed.empty());
  EXPECT_THAT(console_text(), Not(HasSubstr("App stopped")));
}

TEST_F(AppRunnerManagerTest, AFailingPortReleaseIsLoggedAndTheStopGoesOn) {
  kill_fails = true;
  auto manager = make(std::vector<int>{8080});
  start(manager, *runner);
  testing::LogCapture log("rirorer.helper.app_runner.app_runner_manager");
  manager->stop();
  EXPECT_THAT(log.messages(logging::ERROR), ElementsAre("Error killing processes on ports [8080]: listing refused"));
  EXPECT_TRUE(log.contains("Script output: the output"));
  EXPECT_THAT(console_text(), HasSubstr("App stopped"));
}

// Where a stop of the worker lands in a start: what the registry's signal
// thread does then (stop every manager, then request the exit) runs on a
// thread of its own at that point.
enum class StartStopLands { InThePause, InAProbeOfTheWait, InTheFinalProbe, InTheRunnersRun };

struct StartStopCase {
  const char* name;
  StartStopLands lands;
  int pauses;
  int probes;
};
void PrintTo(const StartStopCase& c, std::ostream* os) { *os << c.name; }

class AppRunnerManagerStopTest : public AppRunnerManagerTest, public ::testing::WithParamInterface<StartStopCase> {
 protected:
  void signal_thread(DefaultAppRunnerManager& manager) {
    std::thread signal([&] {
      manager.stop();
      registry.request_exit();
    });
    signal.join();
  }
};

// A start that a stop cut short leaves by the stop's road (the registration's
// exit request), not as a failed start: no failure line, no error of its own,
// has_errors untouched, no probe or pause after the stop.
TEST_P(AppRunnerManagerStopTest, AStartCutShortByAStopLeavesOnTheExitRequest) {
  const StartStopCase& c = GetParam();
  std::shared_ptr<DefaultAppRunnerManager> manager;
  runner->probe = [&](int n) {
    if (c.lands == StartStopLands::InAProbeOfTheWait && n == 2) signal_thread(*manager);
    if (c.lands == StartStopLands::InTheFinalProbe && n == 2) signal_thread(*manager);
    // The wait's first probe answers for the final-probe row only.
    return c.lands == StartStopLands::InTheFinalProbe && n == 1;
  };
  manager = make();
  sleeper.on_sleep([&](core::Seconds) {
    if (c.lands == StartStopLands::InThePause) signal_thread(*manager);
  });
  if (c.lands == StartStopLands::InTheRunnersRun) {
    // The runner's run ended under the stop (its compose project taken down
    // by the clean-up) and answers false.
    runner->run_answer = false;
    signal_thread(*manager);
  }
  testing::LogCapture log("rirorer.helper.app_runner.app_runner_manager");
  EXPECT_THROW(manager->run(true), testing::LeftOnExitRequest);
  EXPECT_EQ(sleeper.pauses().size(), static_cast<std::size_t>(c.pauses));
  EXPECT_EQ(runner->probes, c.probes);
  EXPECT_FALSE(manager->has_errors());
  EXPECT_FALSE(log.contains("has failed to start"));
  // Only a wait that a true probe ended before the stop finishes.
  EXPECT_EQ(log.contains("Finished waiting"), c.lands == StartStopLands::InTheFinalProbe);
  EXPECT_THAT(console_text(), HasSubstr("App stopped"));
  EXPECT_THAT(console_text(), Not(HasSubstr("is running")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppRunnerManagerStopTest,
    ::testing::Values(StartStopCase{"InThePause", StartStopLands::InThePause, 1, 1},
                      StartStopCase{"InAProbeOfTheWait", StartStopLands::InAProbeOfTheWait, 1, 2},
                      StartStopCase{"InTheFinalProbe", StartStopLands::InTheFinalProbe, 0, 2},
                      StartStopCase{"InTheRunnersRun", StartStopLands::InTheRunnersRun, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppRunnerManagerTest, CleanupAndGettersReachTheRunner) {
  auto manager = make();
  manager->cleanup();
  EXPECT_THAT(runner->calls, ElementsAre("cleanup"));
  EXPECT_EQ(manager->get_containers_names(), std::vector<std::string>{});
  EXPECT_EQ(manager->get_container_name(), std::nullopt);
  EXPECT_FALSE(manager->get_pelverin_created());
  EXPECT_EQ(manager->get_thread(), nullptr);
  EXPECT_FALSE(manager->is_compose_mode());
  EXPECT_FALSE(manager->is_thread_alive());
  EXPECT_EQ(manager->name(), "http://127.0.0.1:3000/");
}

}  // namespace
}  // namespace rirorer::helper::app_runner
