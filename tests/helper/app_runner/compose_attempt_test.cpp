/*
 * Puts single build-and-start attempts, and one start with retries, through scripted docker
 * answers and checks the log files, UI messages, docker calls and child processes they leave. Each
 * test makes a ComposeWorld, scripts an answer for the exact arguments it expects, changes
 * settings where it must, and then asks the world for a manager. Tests that stop or kill a build
 * run the attempt on a second thread, since the call blocks until the build has ended. They act
 * after the build's first line was logged or its process was registered, so that the event falls
 * within the build.
 */
#include <signal.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "helper/app_runner/docker_compose_manager.hpp"
#include "helper/app_runner/docker_compose_manager_test_support.hpp"
#include "support/logging/logging.hpp"
#include "support/process/process.hpp"
#include "testing/fakes/support/process/recording_child_observer.hpp"
#include "testing/helper/manual_watchdog_event.hpp"
#include "testing/on_leaving.hpp"
#include "testing/support/process/output_holder.hpp"
#include "testing/temp_dir.hpp"
#include "testing/utils/worker_credential_canaries.hpp"

namespace rirorer::helper::app_runner {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The arguments after the compose file's own: the message expected in the first test shows the
// whole command, "docker compose -f /project/docker-compose.yml" followed by these words.
// world.query() turns them into the form in which a call is scripted and recorded.
const std::vector<std::string> kBuild = {"build", "--progress", "plain", "--memory", "10g"};
const std::vector<std::string> kUp = {"up", "-d"};

// Gives std::nullopt for a name recorded as unset. A name that was not recorded makes at() throw,
// so a test that asks for the wrong variable fails instead of taking it for unset.
std::optional<std::string> env_of(const testing::DockerCall& call, const std::string& name) { return call.env.at(name); }

// The argument true asks for a build ahead of "up"; each of the two steps closes its own log with
// its own success line.
TEST(ComposeAttemptTest, ASuccessfulBuildAndStartWriteBothLogs) {
  ComposeWorld world;
  // Lines lose their trailing blanks and carriage return but keep their indentation, and blank
  // ones are dropped. "  indented  \r" thus becomes "[BUILD]   indented": one space after the tag
  // and two of the line's own. The line of three spaces leaves nothing in the log.
  world.docker.answer(world.query(kBuild), {.out = "#1 step one   \n\n   \n  indented  \r\n#2 done\n"});
  world.docker.answer(world.query(kUp), {.out = "Started", .err = "Creating"});
  const std::string logs = (world.temp.path() / "logs").string();
  auto manager = world.manager(std::nullopt, logs);
  EXPECT_TRUE(manager.run_compose_once(true));
  EXPECT_EQ(world.temp.read("logs/docker_build.log"),
            "[BUILD] #1 step one\n[BUILD]   indented\n[BUILD] #2 done\n\n✅ BUILD COMPLETED SUCCESSFULLY\n");
  // The start's two outputs are written as separate blocks, unlike the build's, which are tagged
  // line by line.
  EXPECT_EQ(world.temp.read("logs/docker_run.log"),
            "STDOUT:\nStarted\nSTDERR:\nCreating\n\n✅ DOCKER COMPOSE STARTED SUCCESSFULLY\n");
  const auto calls = world.docker.calls();
  ASSERT_EQ(calls.size(), 2u);
  // These variables are set for the build, calls[0], and must not leak into the start, calls[1],
  // where they are recorded as unset.
  for (const char* name : {"DOCKER_BUILDKIT", "COMPOSE_DOCKER_CLI_BUILD"}) {
    EXPECT_EQ(env_of(calls[0], name), "1") << name;
    EXPECT_EQ(env_of(calls[1], name), std::nullopt) << name;
  }
  for (const char* name : {"DOCKER_CLIENT_TIMEOUT", "COMPOSE_HTTP_TIMEOUT"}) {
    EXPECT_EQ(env_of(calls[0], name), "1200") << name;
    EXPECT_EQ(env_of(calls[1], name), std::nullopt) << name;
  }
  const auto messages = world.log.messages(logging::DEBUG_UI);
  EXPECT_THAT(messages, Contains("[BUILD]   indented"));
  EXPECT_THAT(messages, Contains("Running build command: docker compose -f /project/docker-compose.yml build "
                                 "--progress plain --memory 10g"));
  EXPECT_THAT(messages, Contains("✅ Build completed successfully"));
}

// docker compose reads `${...}` of the customer's compose file from its own
// environment: no docker call of a start and its stop gets one of the
// worker's credentials, under any name; the operator's other variables and
// the build's own stay.
TEST(ComposeAttemptTest, NoDockerCallGetsTheWorkersCredentials) {
  // Both are put into the test's own environment before the manager runs docker, as that is the
  // environment a docker child would inherit from.
  testing::WorkerCredentialCanaries credentials("compose");
  testing::ScopedEnv operator_variable("COMPOSE_TEST_GREETING", "kept");
  ComposeWorld world({"*"});
  world.docker.answer(world.query(kBuild), {});
  world.docker.answer(world.query(kUp), {});
  world.docker.answer(world.query({"down", "--remove-orphans"}), {});
  auto manager = world.manager();
  ASSERT_TRUE(manager.run_compose_once(true));
  ASSERT_TRUE(manager.stop_compose());

  const auto calls = world.docker.calls();
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& call : calls) {
    // The search goes through the values and uses the name just for the failure text, so a
    // credential handed on under another name is found too. An unset variable counts as empty
    // text.
    for (const auto& [name, value] : call.env)
      EXPECT_THAT(credentials.found_in(value.value_or("")), IsEmpty()) << call.argv.back() << ": " << name;
    // Without this check and the next, an environment that was emptied altogether would pass the
    // search above.
    EXPECT_EQ(env_of(call, "COMPOSE_TEST_GREETING"), "kept") << call.argv.back();
    EXPECT_TRUE(call.env.contains("PATH")) << call.argv.back();
  }
  // The build's own settings are added to the filtered environment, not lost with the credentials.
  EXPECT_EQ(env_of(calls[0], "DOCKER_BUILDKIT"), "1");
}

// The build's client has exited, leaving a process outside its session
// that holds its output: the build counts as done within the output's short
// bound, with its log, and the start follows, while that process still runs.
TEST(ComposeAttemptTest, AProcessLeftHoldingTheBuildsOutputIsNotWaitedFor) {
  ComposeWorld world;
  // Declared before the future, so it is still there when the attempt ends.
  testing::OutputHolder holder;
  world.docker.answer(world.query(kBuild), {.out = "#1 step\n", .shell = holder.shell_command()});
  world.docker.answer(world.query(kUp), {.out = "Started"});
  auto manager = world.manager(std::nullopt, (world.temp.path() / "logs").string());
  // Runs on a thread of its own so that the wait below can give up after 20 s; a direct call would
  // block for as long as the holder lives.
  auto attempt = std::async(std::launch::async, [&] { return manager.run_compose_once(true); });
  const bool ended = attempt.wait_for(20s) == std::future_status::ready;
  // Read before the kill below; afterwards it would tell nothing about the moment the build ended.
  const bool held = holder.running();
  // Ends a wait for the holder, so that the test fails rather than hangs.
  holder.kill();
  EXPECT_TRUE(attempt.get());
  EXPECT_TRUE(ended) << "the build waited for the process holding its output";
  EXPECT_TRUE(held) << "the holder was not running when the build ended";
  EXPECT_EQ(world.temp.read("logs/docker_build.log"), "[BUILD] #1 step\n\n✅ BUILD COMPLETED SUCCESSFULLY\n");
  // The build and the "up" after it: a build cut short by its lingering output must still count as
  // a success and lead to the start.
  EXPECT_EQ(world.docker_calls().size(), 2u);
}

TEST(ComposeAttemptTest, AFailedBuildClosesItsLogAndStartsNothing) {
  ComposeWorld world;
  // The exit status 2 must come back in both the log's last line and the UI message.
  world.docker.answer(world.query(kBuild), {.out = "#1 broken\n", .exit = 2});
  auto manager = world.manager(std::nullopt, (world.temp.path() / "logs").string());
  EXPECT_FALSE(manager.run_compose_once(true));
  EXPECT_EQ(world.temp.read("logs/docker_build.log"), "[BUILD] #1 broken\n\n❌ BUILD FAILED (exit code: 2)\n");
  EXPECT_THAT(world.log.messages(logging::DEBUG_UI), Contains("❌ Build failed with exit code 2!"));
  // The one call is the build, so a failed build ends the attempt before "up" is tried.
  EXPECT_EQ(world.docker_calls().size(), 1u);
}

// A stop during the build: once the signal's clean-up is over (the exit
// requested), the build is ended and the start leaves on the exit request,
// with no docker call after the build (no failure report, no diagnostics,
// no "up"), no daemon restart and no further attempt.
TEST(ComposeAttemptTest, AStopDuringTheBuildEndsItAndLeavesWithoutTheFailureRoad) {
  ComposeWorld world;
  // A start through run_compose asks docker for diagnostics before it builds, so those calls need
  // answers too.
  world.answer_diagnostics();
  world.docker.answer(world.query(kBuild), {.out = "#1 waiting\n", .hang = true});
  // Leaves room for a second attempt; with a single one allowed, the count of one build below
  // would prove nothing about retries.
  world.settings.max_retries = 2;
  auto manager = world.manager(std::nullopt, (world.temp.path() / "logs").string());
  bool left_on_the_stop = false;
  // An exception that leaves a std::thread's function ends the whole program, so the body catches
  // what the start throws and tells the exit request, which is expected, from an ordinary failure.
  std::thread start([&] {
    try {
      manager.run_compose(true);
    } catch (const testing::LeftOnExitRequest&) {
      left_on_the_stop = true;
    } catch (const std::exception& error) {
      ADD_FAILURE() << "the start's failure road: " << error.what();
    }
  });
  // The exit is requested once the build's line has been logged, so the stop falls within the
  // build and not ahead of it.
  ASSERT_TRUE(world.log.wait_for("[BUILD] #1 waiting"));
  world.registration.request_exit();
  start.join();
  EXPECT_TRUE(left_on_the_stop);
  const auto calls = world.docker_calls();
  ASSERT_FALSE(calls.empty());
  // The diagnostics calls come before the build, so the build has to be the last call of the list.
  EXPECT_EQ(calls.back(), world.query(kBuild)) << "a docker call after the stopped build";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), world.query(kBuild)), 1);
  EXPECT_EQ(world.sudo_log(), "");
  // A retry would be preceded by a pause; none was asked for.
  EXPECT_THAT(world.sleeper.pauses(), IsEmpty());
  const auto messages = world.log.messages(logging::DEBUG_UI);
  EXPECT_THAT(messages, Not(Contains(HasSubstr("Build attempt 1 failed"))));
  // The one collection is that from before the build. A second would mean that the stopped build
  // was treated as a failed one.
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "🩺 Collecting Docker diagnostics..."), 1);
}

// A stop where the registry holds no handle on the build (the test's
// registration kills nothing; in the program, one whose handle could not be
// opened): the attempt's own kill ends the build's whole group, a helper
// the build started holding none of its output too, which neither the end
// of the build's output nor a kill of the build alone would reach.
TEST(ComposeAttemptTest, AStopEndsTheBuildsGroupWhereTheRegistryHoldsNoHandleOnIt) {
  ComposeWorld world;
  // InGroup puts the helper into the build's process group, where a signal to the group reaches it
  // and a signal to the build's pid alone does not.
  testing::OutputHolder helper(testing::OutputHolder::Kind::InGroup);
  world.docker.answer(world.query(kBuild), {.out = "#1 waiting\n", .hang = true, .shell = helper.shell_command()});
  auto manager = world.manager(std::nullopt, (world.temp.path() / "logs").string());
  auto attempt = std::async(std::launch::async, [&] { return manager.run_compose_once(true); });
  // Ends what is left however the test leaves, before the future's
  // destructor waits for the attempt, so that the test fails rather than
  // hangs.
  const testing::OnLeaving end_what_is_left{[&] {
    helper.kill();
    // A negative pid addresses a whole process group. Pids that are not positive are skipped: with
    // 0, kill() would signal the test's own group.
    for (const auto& call : world.docker.calls())
      if (call.pid > 0) ::kill(-call.pid, SIGKILL);
  }};
  ASSERT_TRUE(world.log.wait_for("[BUILD] #1 waiting"));
  // Makes sure that the helper lives before the stop, so that its end afterwards can be put down
  // to the stop.
  ASSERT_TRUE(helper.running());
  world.registration.request_exit();
  const bool ended = attempt.wait_for(20s) == std::future_status::ready;
  // The helper gets up to 10 s of its own, since a killed process need not have vanished at the
  // moment the attempt returns.
  const bool left = !helper.ends_within(10s);
  EXPECT_TRUE(ended) << "the stop did not end the build";
  EXPECT_FALSE(left) << "the build's helper outlived the stop";
  // get() would block on an attempt that has not ended, so the result is read just where the wait
  // above succeeded.
  if (ended) {
    EXPECT_FALSE(attempt.get());
  }
}

TEST(ComposeAttemptTest, ASilentBuildKilledByTheWatchdogEndsWithMinusNine) {
  ComposeWorld world;
  world.docker.answer(world.query(kBuild), {.out = "#1 waiting\n", .hang = true});
  auto event = std::make_shared<testing::ManualEvent>();
  // The watchdog takes its time from the world's clock and its waits from this event, so an hour
  // of silence passes without real waiting.
  world.settings.watchdog_timing = {.clock = &world.clock, .stop_event = event};
  auto manager = world.manager(std::nullopt, (world.temp.path() / "logs").string());
  std::optional<bool> result;
  std::thread attempt([&] { result = manager.run_compose_once(true); });
  // The order of the next steps counts: the watchdog is waiting and the build's line is logged
  // before the clock moves, so the whole 3600 s lie after the build's last output. The tick then
  // lets the watchdog look at the clock again.
  event->await_waiting(1);
  ASSERT_TRUE(world.log.wait_for("[BUILD] #1 waiting"));
  world.clock.advance(3600s);
  event->tick_last();
  attempt.join();
  // An empty optional is not equal to false, so this also shows that the attempt returned a value.
  EXPECT_EQ(result, false);
  // A child ended by a signal is reported with the negated signal number, so SIGKILL gives -9. The
  // wording sets this kill apart from a build that failed with the same code.
  EXPECT_EQ(world.temp.read("logs/docker_build.log"),
            "[BUILD] #1 waiting\n\n❌ BUILD KILLED BY WATCHDOG (exit code: -9)\n");
  EXPECT_THAT(world.log.messages(logging::DEBUG_UI), Not(Contains(HasSubstr("Build failed"))));
}

TEST(ComposeAttemptTest, TheRegistryEndingTheRegisteredBuildEndsTheAttemptAtOnce) {
  ComposeWorld world;
  world.docker.answer(world.query(kBuild), {.hang = true});
  auto manager = world.manager(std::nullopt, (world.temp.path() / "logs").string());
  std::optional<bool> result;
  pid_t build = 0;
  {
    // The observer has to exist before the attempt starts, or the build could be registered
    // unseen.
    testing::RecordingChildObserver observer;
    std::thread attempt([&] { result = manager.run_compose_once(true); });
    build = observer.await_first();
    // A pid of 0 stands for no registered child; kill() with 0 would hit the test's own group.
    if (build != 0) ::kill(-build, SIGKILL);  // the clean-up of a stop signal ends each registered group
    attempt.join();
  }
  ASSERT_NE(build, 0);
  EXPECT_EQ(result, false);
  // The same -9 as after a watchdog's kill, but worded as a failure, since the watchdog had no
  // part in it.
  EXPECT_THAT(world.temp.read("logs/docker_build.log"), EndsWith("\n❌ BUILD FAILED (exit code: -9)\n"));
}

TEST(ComposeAttemptTest, WithoutDockerTheMessageIsAppendedToTheBuildLog) {
  ComposeWorld world;
  // With an empty folder as the whole PATH, no docker command can be found. The variable is set
  // after the world is made, so that this value is the one in force.
  testing::TempDir empty;
  testing::ScopedEnv path("PATH", empty.str().c_str());
  auto manager = world.manager(std::nullopt, (world.temp.path() / "logs").string());
  EXPECT_FALSE(manager.run_compose_once(true));
  // The text opens with a line break of its own because it is appended to whatever the log holds.
  EXPECT_THAT(world.temp.read("logs/docker_build.log"),
              StartsWith("\n❌ ['docker', 'compose'] command not found. Please install Docker Compose. "));
  EXPECT_THAT(world.temp.read("logs/docker_build.log"), EndsWith("\n"));
}

TEST(ComposeAttemptTest, WithoutABuildAFailedStartLeavesTheFailureReport) {
  ComposeWorld world;
  // A start without a build: "up" fails with 1, and the three answers after it feed the report's
  // container part, from the list of unhealthy names to one container's details and log.
  world.docker.answer(world.query(kUp), {.out = "partial", .err = "port is taken", .exit = 1});
  world.docker.answer({"ps", "-a", "--filter", "health=unhealthy", "--format", "{{.Names}}\t{{.Status}}"},
                      {.out = "web\tUp 2 minutes (unhealthy)\n"});
  world.docker.answer({"inspect", "web"},
                      {.out = R"([{"Name":"/web","State":{"Status":"running","Health":{"Status":"unhealthy",)"
                              R"("FailingStreak":3,"Log":[{"ExitCode":1,"Start":"T1","Output":" refused \n"}]}}}])"});
  // In the report the blank line between "boot" and "ready" stays as an indented empty line, and
  // standard error follows standard output.
  world.docker.answer({"logs", "--tail", "200", "web"}, {.out = "boot\n\nready\n", .err = "oops\n"});
  const std::string logs = (world.temp.path() / "logs").string();
  // An earlier build's log is in place although this attempt builds nothing: the failure must be
  // appended to it, not replace it.
  world.temp.write("logs/docker_build.log", "earlier build\n");
  auto manager = world.manager(std::nullopt, logs);
  EXPECT_FALSE(manager.run_compose_once(false));
  // Standard error comes before standard output, as the likelier place of the cause. The health
  // check's output " refused \n" is quoted trimmed, as "refused".
  const std::string report =
      "STDERR:\nport is taken\nSTDOUT:\npartial\n\nUNHEALTHY CONTAINER DETAILS:\n"
      "--- web (state=running, docker status=Up 2 minutes (unhealthy)) ---\n"
      "  Health status: unhealthy, failing streak: 3\n"
      "  [exit=1] T1: refused\n"
      "  [web] Last 200 log lines:\n    boot\n    \n    ready\n    oops\n";
  EXPECT_EQ(world.temp.read("logs/docker_run.log"), "❌ DOCKER COMPOSE FAILED\n\n" + report);
  EXPECT_EQ(world.temp.read("logs/docker_build.log"), "earlier build\n\n❌ DOCKER COMPOSE FAILED\n\n" + report);
  // A failed start asks the world's sleeper for one pause of 5 s.
  EXPECT_EQ(world.sleeper.pauses(), std::vector<double>{5.0});
  EXPECT_THAT(world.docker_calls(), Not(Contains(world.query(kBuild))));
}

TEST(ComposeAttemptTest, AStartThatOutlivesItsBoundIsReportedAsATimeOut) {
  ComposeWorld world;
  world.docker.answer(world.query(kUp), {.hang = true});
  // No container is unhealthy, so the report below consists of the time-out line alone.
  world.docker.answer({"ps", "-a", "--filter", "health=unhealthy", "--format", "{{.Names}}\t{{.Status}}"}, {});
  // The bound is short to keep the test quick, and it is quoted in the report and the message as
  // "1s".
  world.settings.up_timeout = 1s;
  auto manager = world.manager(std::nullopt, (world.temp.path() / "logs").string());
  EXPECT_FALSE(manager.run_compose_once(false));
  EXPECT_EQ(world.temp.read("logs/docker_run.log"), "❌ DOCKER COMPOSE FAILED\n\nTIMEOUT: Docker Compose exceeded 1s\n");
  EXPECT_THAT(world.log.messages(logging::DEBUG_UI), Contains("❌ Docker Compose timed out after 1s"));
}

TEST(ComposeAttemptTest, TheSharedBuildLogRefusesALinkAndIsCreatedPrivate) {
  ComposeWorld world;
  world.docker.answer(world.query(kBuild), {.out = "#1\n"});
  world.docker.answer(world.query(kUp), {});
  const auto target = world.temp.write("victim.txt", "keep me\n");
  const auto shared = world.temp.path() / "docker_build.log";
  std::filesystem::create_symlink(target, shared);
  // Used by a manager that is given no log folder, as the two below are.
  world.settings.shared_build_log = shared.string();
  // A link in the log's place fails the attempt, and the file it points to keeps its content.
  // Following the link would have written the build's output into that file.
  EXPECT_FALSE(world.manager().run_compose_once(true));
  EXPECT_EQ(world.temp.read("victim.txt"), "keep me\n");
  EXPECT_THAT(world.log.messages(logging::ERROR_UI), ElementsAre(StartsWith("Failed to open docker build log file: ")));

  // With the link out of the way, the same settings lead to a new file and a successful attempt.
  std::filesystem::remove(shared);
  EXPECT_TRUE(world.manager().run_compose_once(true));
  struct stat info {};
  ASSERT_EQ(::stat(shared.c_str(), &info), 0);
  // The mask leaves the nine permission bits: read and write for the owner, nothing for group and
  // others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The start's log belongs to the log folder, so a manager without one writes none.
  EXPECT_FALSE(std::filesystem::exists(world.temp.path() / "docker_run.log"));
}

TEST(ComposeAttemptTest, AFailingBuildLogWriteKillsTheBuildsGroup) {
  ComposeWorld world;
  world.docker.answer(world.query(kBuild), {.out = "#1 first\n", .hang = true});
  world.settings.shared_build_log = "/dev/full";  // opens, and every write fails
  EXPECT_FALSE(world.manager().run_compose_once(true));
  EXPECT_THAT(world.log.messages(logging::ERROR_UI),
              ElementsAre(StartsWith("Failed to write docker build log file: ")));
  // The write error is reported once, as an error, with no warning besides it.
  EXPECT_THAT(world.log.messages(logging::WARN_UI), ::testing::IsEmpty());
  const auto calls = world.docker.calls();
  ASSERT_EQ(calls.size(), 1u);
  // Signal 0 delivers nothing and just asks whether the pid exists. A child that was killed but
  // not yet reaped would still answer, so this also shows that the build was waited for.
  EXPECT_NE(::kill(calls[0].pid, 0), 0) << "the build outlived the failed write";
}

// A null value leaves the variable unset, which is a case apart from an empty one.
struct InDockerCase {
  const char* name;
  const char* value;
  bool joins;
};

class ComposeInDockerTest : public ::testing::TestWithParam<InDockerCase> {};

TEST_P(ComposeInDockerTest, TheNetworkJoinRunsOnlyInsideAContainer) {
  ComposeWorld world;
  world.docker.answer(world.query(kUp), {});
  // The join looks for its container in this listing. The empty answer gives it none, and the
  // start must succeed all the same.
  world.docker.answer(world.query({"ps", "--all", "--format", "json"}), {});
  testing::ScopedEnv in_docker("QUORVELTA_RIRORER_IN_DOCKER", GetParam().value);
  EXPECT_TRUE(world.manager().run_compose_once(false));
  const auto messages = world.log.messages(logging::DEBUG_UI);
  const auto join = std::find(messages.begin(), messages.end(), "Network connect: finding main_app container...");
  EXPECT_EQ(join != messages.end(), GetParam().joins);
  if (GetParam().joins) {
    // The join is part of the start: its message has to come before the success message.
    EXPECT_LT(join, std::find(messages.begin(), messages.end(), "✅ Docker Compose started successfully"));
  }
}

// What counts is whether the variable holds any text, not what the text says: "0" joins, while an
// empty and an unset variable do not.
INSTANTIATE_TEST_SUITE_P(Values, ComposeInDockerTest,
                         ::testing::Values(InDockerCase{"zero", "0", true}, InDockerCase{"empty", "", false},
                                           InDockerCase{"unset", nullptr, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rirorer::helper::app_runner
