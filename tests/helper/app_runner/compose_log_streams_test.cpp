/*
 * Follows container logs in two ways: per service, a docker child writes straight into a file, and
 * for the main application, a reader thread hands a child's lines to a callback or to the UI log.
 * The manager keeps the service children in log_processes(), and its stop_logger() flag, set by
 * stop_monitoring(), tells readers to end. A reader notices the flag when its next line arrives,
 * so after a stop the tests append a line or wait for the reader's message. As children and
 * readers work at their own pace, the tests poll with a bound before they compare.
 */
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "helper/app_runner/docker_compose_manager.hpp"
#include "helper/app_runner/docker_compose_manager_test_support.hpp"
#include "support/logging/logging.hpp"
#include "support/process/process.hpp"

namespace rirorer::helper::app_runner {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Part of each stream's file name: the service api writes to "api_1a2b3c4d.log".
const char* const kRunId = "1a2b3c4d";
const char* const kMainApp = "shop-main_app-1";
const std::vector<std::string> kListing = {"ps", "--all", "--format", "json"};
// A plain docker command on a container name, so it is scripted without world.query(), unlike the
// compose commands that name a service.
const std::vector<std::string> kMainAppLogs = {"logs", "-f", "--timestamps", kMainApp};

std::vector<std::string> service_logs(const std::string& service) {
  return {"logs", "-f", "--no-color", "--no-log-prefix", "--timestamps", service};
}

// Waits (at most 10 s) for what a child process or a reader thread does.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The condition is tried before the deadline is looked at, so one that already holds succeeds
  // without a sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Signal 0 just probes the pid. A child that has ended but was not reaped still exists for kill(),
// so true means both ended and reaped. Other errors, such as a missing permission, do not count as
// gone.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A file that does not exist yet reads as empty text, which lets a polling test simply go on until
// the child has written.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The pids come in the order in which the streams were started. They have to be taken before a
// stop, which empties the list.
std::vector<pid_t> pids_of(const DockerComposeManager& manager) {
  std::vector<pid_t> pids;
  for (const auto& process : manager.log_processes()) pids.push_back(process.pid());
  return pids;
}

// The lines a callback received, from the reader's thread.
struct Received {
  std::mutex mutex;
  std::vector<std::string> lines;
  // The callback keeps a pointer to this object, so a Received must outlive the reader that calls
  // it; the tests declare it ahead of the manager for that reason.
  LogCallback callback() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
  }
  // Returns a copy made under the lock, so that a matcher can go through it while the reader adds
  // lines.
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return lines;
  }
  std::size_t count(const std::string& line) {
    const auto all = snapshot();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
  }
};

// Counts whole messages, for tests in which two readers must each report their end.
std::size_t count_messages(const ComposeWorld& world, const std::string& message) {
  const auto all = world.log.messages(logging::DEBUG_UI);
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), message));
}

// ---- per-service streams ----

TEST(ServiceLogStreamsTest, EachServiceStreamsIntoItsOwnFileAndASecondCallAppends) {
  ComposeWorld world;
  // Service names are trimmed: "  web " has to become "web" in the stream's command and file name.
  world.docker.answer(world.query({"config", "--services"}), {.out = "api\n  web \n"});
  world.docker.answer(world.query(service_logs("api")), {.out = "2026-01-01T00:00:00Z api up\n", .hang = true});
  // web writes to standard error and api to standard output, so both routes into a file are
  // covered. Both children hang after their line, as a followed log does.
  world.docker.answer(world.query(service_logs("web")), {.err = "2026-01-01T00:00:01Z web up\n", .hang = true});
  const auto dir = world.temp.path() / "logs";
  // The folder has to exist beforehand; without it each stream fails to start, as the
  // MissingLogFolder case shows.
  std::filesystem::create_directories(dir);
  auto manager = world.manager("/project/.env");
  manager.monitor_all_services_to_files(dir.string(), kRunId);
  ASSERT_EQ(manager.log_processes().size(), 2u);
  const auto first = pids_of(manager);
  // The summary comes first, then one message per stream in the order of the listing.
  EXPECT_THAT(world.log.messages(logging::DEBUG_UI),
              ElementsAre("Starting log streaming for 2 services (run_id=1a2b3c4d) -> " + dir.string(),
                          "Streaming api (pid=" + std::to_string(first[0]) + ") -> " + (dir / "api_1a2b3c4d.log").string(),
                          "Streaming web (pid=" + std::to_string(first[1]) + ") -> " +
                              (dir / "web_1a2b3c4d.log").string()));
  // A process whose session id equals its pid leads that session.
  for (const pid_t pid : first) EXPECT_EQ(::getsid(pid), pid) << "each stream leads a session of its own";
  // Standard error goes into the same file.
  EXPECT_TRUE(eventually([&] { return read_file(dir / "web_1a2b3c4d.log") == "2026-01-01T00:00:01Z web up\n"; }));

  // A second call adds two streams beside the running ones, which makes four. The api file then
  // holds its line twice, so it was opened for appending and not cut to nothing.
  manager.monitor_all_services_to_files(dir.string(), kRunId);
  EXPECT_EQ(manager.log_processes().size(), 4u);
  EXPECT_TRUE(eventually([&] {
    return read_file(dir / "api_1a2b3c4d.log") == "2026-01-01T00:00:00Z api up\n2026-01-01T00:00:00Z api up\n";
  }));
  EXPECT_THAT(world.docker_calls(), Contains(world.query(service_logs("api"))).Times(2));
  // Still two files: with the same run id, the new streams share the files of the first two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
}

// One way in which no stream comes about. A list left out of a case is empty and demands that
// nothing of its kind appears: no message of that level, no file in the folder.
struct StreamFailureCase {
  const char* name;
  std::string services;      // the service listing
  bool log_dir_exists;
  bool docker_on_path;
  bool one_stream_directly;  // start_service_log_stream("api", ...) instead of all services
  std::vector<std::string> errors;  // how each ERROR_UI line begins
  std::vector<std::string> debug;   // how each DEBUG_UI line begins
  std::vector<std::string> files;  // left in the log folder, each empty
};

class ServiceLogStreamFailureTest : public ::testing::TestWithParam<StreamFailureCase> {};

TEST_P(ServiceLogStreamFailureTest, RecordsNothing) {
  const auto& c = GetParam();
  ComposeWorld world;
  world.docker.answer(world.query({"config", "--services"}), {.out = c.services});
  const auto dir = world.temp.path() / "logs";
  if (c.log_dir_exists) std::filesystem::create_directories(dir);
  testing::TempDir empty;
  // Holds the changed PATH until the test ends; it is filled just for the case without docker,
  // which points PATH at an empty folder.
  std::optional<testing::ScopedEnv> no_docker;
  if (!c.docker_on_path) no_docker.emplace("PATH", empty.str().c_str());
  auto manager = world.manager();
  if (c.one_stream_directly)
    manager.start_service_log_stream("api", dir.string(), kRunId);
  else
    manager.monitor_all_services_to_files(dir.string(), kRunId);
  // A stream that could not be started must not be kept, or a later stop would deal with a child
  // that never was.
  EXPECT_THAT(manager.log_processes(), IsEmpty());
  for (const auto& [level, beginnings] : {std::pair{logging::ERROR_UI, c.errors}, std::pair{logging::DEBUG_UI, c.debug}}) {
    const auto messages = world.log.messages(level);
    // The sizes are compared first, so an extra message fails the test and the loop below stays
    // within both lists.
    ASSERT_EQ(messages.size(), beginnings.size()) << ::testing::PrintToString(messages);
    for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_THAT(messages[i], StartsWith(beginnings[i]));
  }
  std::vector<std::string> files;
  // A directory_iterator on a missing folder throws, and one case runs without the folder.
  if (std::filesystem::exists(dir))
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      files.push_back(entry.path().filename().string());
      EXPECT_EQ(std::filesystem::file_size(entry.path()), 0u);
    }
  EXPECT_EQ(files, c.files);
}

// A listing of one blank row counts as no services. With the folder missing, the failure of api
// does not keep web from being tried. Without docker, an empty api file remains, because the log
// is opened before the child is started.
INSTANTIATE_TEST_SUITE_P(
    Failures, ServiceLogStreamFailureTest,
    ::testing::Values(
        StreamFailureCase{.name = "NoServices",
                          .services = "\n",
                          .log_dir_exists = true,
                          .docker_on_path = true,
                          .one_stream_directly = false,
                          .debug = {"No compose services found to monitor"}},
        StreamFailureCase{.name = "MissingLogFolder",
                          .services = "api\nweb\n",
                          .log_dir_exists = false,
                          .docker_on_path = true,
                          .one_stream_directly = false,
                          .errors = {"Failed to start log stream for api: ", "Failed to start log stream for web: "},
                          .debug = {"Starting log streaming for 2 services (run_id=1a2b3c4d) -> "}},
        StreamFailureCase{.name = "DockerMissing",
                          .services = "api\n",
                          .log_dir_exists = true,
                          .docker_on_path = false,
                          .one_stream_directly = true,
                          .errors = {"Failed to start log stream for api: "},
                          .files = {"api_1a2b3c4d.log"}}),
    [](const auto& info) { return std::string(info.param.name); });

// `grace` is the time a stream is given to end after SIGTERM before it is killed.
struct StopCase {
  const char* name;
  bool ignores_term;
  core::Seconds grace;
};

class StopMonitoringTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopMonitoringTest, EndsEveryStreamAndEmptiesTheList) {
  ComposeWorld world;
  world.docker.answer(world.query(service_logs("api")),
                      {.out = "ready\n", .hang = true, .ignore_term = GetParam().ignores_term});
  world.settings.stream_term_grace = GetParam().grace;
  const auto dir = world.temp.path();
  auto manager = world.manager();
  manager.start_service_log_stream("api", dir.string(), kRunId);
  ASSERT_EQ(manager.log_processes().size(), 1u);
  // Taken before the stop, as the list is empty afterwards.
  const pid_t pid = manager.log_processes().front().pid();
  // Once it wrote, it watches for SIGTERM.
  ASSERT_TRUE(eventually([&] { return read_file(dir / "api_1a2b3c4d.log") == "ready\n"; }));
  manager.stop_monitoring();
  EXPECT_THAT(manager.log_processes(), IsEmpty());
  // The stop has to reap the streams as well as end them; an unreaped child would still be found.
  EXPECT_TRUE(gone(pid));
  // A stream that ignores the signal has just 0.05 s before the kill, so whether it has noted
  // SIGTERM by then is left open.
  if (!GetParam().ignores_term) {
    EXPECT_THAT(world.docker.terminated(), ElementsAre(pid));
  }
  EXPECT_TRUE(manager.stop_logger());
}

// With 60 s of grace, the first stream ends by SIGTERM long before a kill is due. The second never
// ends by itself, and its short grace keeps the test quick.
INSTANTIATE_TEST_SUITE_P(Streams, StopMonitoringTest,
                         ::testing::Values(StopCase{"EndsOnSigterm", false, core::Seconds(60.0)},
                                           StopCase{"IgnoresSigtermAndIsKilledAfterTheGrace", true,
                                                    core::Seconds(0.05)}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop without streams or a reader must neither call docker nor log anything, so it can be
// called at any time and more than once.
TEST(StopMonitoringTest, WithNothingRunningOnlyTheFlagChangesAndASecondCallIsHarmless) {
  ComposeWorld world;
  auto manager = world.manager();
  EXPECT_FALSE(manager.stop_logger());
  manager.stop_monitoring();
  manager.stop_monitoring();
  EXPECT_TRUE(manager.stop_logger());
  EXPECT_FALSE(manager.has_log_thread());
  EXPECT_THAT(world.docker_calls(), IsEmpty());
  EXPECT_THAT(world.log.lines(), IsEmpty());
}

TEST(ServiceLogStreamsTest, TerminatingSendsSigtermToEachWithoutWaitingOrKilling) {
  ComposeWorld world;
  world.docker.answer({"logs", "-f", "a"}, {.out = "a\n", .hang = true, .ignore_term = true});
  world.docker.answer({"logs", "-f", "b"}, {.out = "b\n", .hang = true, .ignore_term = true});
  std::vector<process::Process> streams;
  // Spawned here and not by a manager: terminate_processes() is static and works on whatever list
  // it is given.
  for (const char* name : {"a", "b"}) streams.push_back(process::spawn({.argv = {"docker", "logs", "-f", name}}));
  // A child's first line shows that its script is running; a SIGTERM sent earlier could reach it
  // before it is set to ignore the signal.
  for (auto& stream : streams) ASSERT_TRUE(stream.expect("\n", 10s));
  DockerComposeManager::terminate_processes(streams);
  EXPECT_TRUE(eventually([&] { return world.docker.terminated().size() == 2; }));
  EXPECT_THAT(world.docker.terminated(), ::testing::UnorderedElementsAre(streams[0].pid(), streams[1].pid()));
  // A wait of no length returns nothing for a child that still runs. Both ignore SIGTERM, so a
  // kill on the manager's side would show here.
  for (auto& stream : streams) EXPECT_FALSE(stream.wait(0ns).has_value()) << "still running";
}

TEST(ServiceLogStreamsTest, AManagerDestroyedWithRunningStreamsWaitsForNone) {
  ComposeWorld world;
  for (const char* service : {"api", "web"})
    world.docker.answer(world.query(service_logs(service)), {.hang = true, .ignore_term = true});
  // Were the destructor to wait for a stream that ignores SIGTERM, this
  // test would not end.
  world.settings.stream_term_grace = core::Seconds(3600.0);
  world.settings.stream_kill_wait = core::Seconds(3600.0);
  // Declared outside the block, so the pids outlive the manager whose end is being tested.
  std::vector<pid_t> pids;
  {
    auto manager = world.manager();
    for (const char* service : {"api", "web"}) manager.start_service_log_stream(service, world.temp.str(), kRunId);
    pids = pids_of(manager);
  }
  // Without this, a manager that had started no stream would pass the loop below.
  ASSERT_EQ(pids.size(), 2u);
  for (const pid_t pid : pids) EXPECT_TRUE(gone(pid)) << "ended and reaped with the manager";
}

// ---- the main application's reader ----

struct MainAppWorld : ComposeWorld {
  MainAppWorld() {
    docker.answer(query(kListing), {.out = R"({"Name":"shop-db-1","Service":"db"})"
                                           "\n"
                                           R"({"Name":"shop-main_app-1","Service":"main_app"})"
                                           "\n"});
    // With no time to join, a stop returns at once even when the reader is blocked on a silent
    // container. The reader may therefore still run after stop_monitoring().
    settings.log_reader_join_timeout = core::Seconds(0.0);
  }
};

struct DeliveryCase {
  const char* name;
  bool with_callback;
};

class MainAppReaderTest : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(MainAppReaderTest, PassesOnEachTrimmedLineAndDropsBlankOnes) {
  MainAppWorld world;
  // Blanks are cut at both ends while the two spaces inside "first  line" stay, and the line " \t
  // " is dropped. The child's standard error is passed on like its standard output.
  world.docker.answer(kMainAppLogs, {.out = "  2026-01-01T00:00:00Z first  line\t\n \t \n",
                                     .err = "2026-01-01T00:00:01Z second\n",
                                     .hang = true});
  Received received;
  auto manager = world.manager();
  // With a null callback the same tagged lines go to the UI log instead.
  manager.monitor_main_app_logs(GetParam().with_callback ? received.callback() : nullptr);
  EXPECT_TRUE(manager.has_log_thread());
  const std::vector<std::string> expected = {"[MAIN_APP] 2026-01-01T00:00:00Z first  line",
                                             "[MAIN_APP] 2026-01-01T00:00:01Z second"};
  if (GetParam().with_callback) {
    ASSERT_TRUE(eventually([&] { return received.snapshot().size() == 2; }));
    EXPECT_EQ(received.snapshot(), expected);
  } else {
    ASSERT_TRUE(world.log.wait_for("[MAIN_APP] 2026-01-01T00:00:01Z second"));
    EXPECT_THAT(world.log.messages(logging::DEBUG_UI), Contains(expected[0]));
  }
  EXPECT_THAT(world.log.messages(logging::DEBUG_UI),
              ::testing::IsSupersetOf({"📊 Monitoring logs for: shop-main_app-1", "🔄 Starting real-time log streaming..."}));
  EXPECT_THAT(world.docker_calls(), Contains(kMainAppLogs));
}

INSTANTIATE_TEST_SUITE_P(Delivery, MainAppReaderTest,
                         ::testing::Values(DeliveryCase{"ToTheCallback", true}, DeliveryCase{"ToTheLog", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MainAppReaderTest, ACallbackThatThrowsEndsTheReaderWithoutTheStopMessage) {
  MainAppWorld world;
  // The child keeps running after its two lines, so what ends the reader can be the exception
  // alone and not the end of the output.
  world.docker.answer(kMainAppLogs, {.out = "one\ntwo\n", .hang = true});
  std::mutex mutex;
  std::vector<std::string> seen;
  auto manager = world.manager();
  manager.monitor_main_app_logs([&](const std::string& line) {
    {
      std::lock_guard lock(mutex);
      seen.push_back(line);
    }
    // An exception from the callback must stay within the reader's thread, where it is turned into
    // a message; leaving the thread, it would end the program.
    throw std::runtime_error("the display is gone");
  });
  ASSERT_TRUE(world.log.wait_for("❌ Error monitoring logs: the display is gone"));
  manager.stop_monitoring();
  std::lock_guard lock(mutex);
  // "two" was there to be read as well, but no line is passed on after the throw.
  EXPECT_THAT(seen, ElementsAre("[MAIN_APP] one"));
  EXPECT_THAT(world.log.messages(logging::DEBUG_UI), Not(Contains("🔴 Stopping log monitoring...")));
}

TEST(MainAppReaderTest, EndsWithTheStopMessageWhenTheOutputEndsAndTheChildIsGone) {
  MainAppWorld world;
  // Without `hang` the child exits after its line, which ends the reader though nobody asked for a
  // stop.
  world.docker.answer(kMainAppLogs, {.out = "last words\n"});
  Received received;
  auto manager = world.manager();
  manager.monitor_main_app_logs(received.callback());
  ASSERT_TRUE(world.log.wait_for("🔴 Stopping log monitoring..."));
  // The message comes after the last line was passed on, so no polling is needed here.
  EXPECT_THAT(received.snapshot(), ElementsAre("[MAIN_APP] last words"));
}

TEST(MainAppReaderTest, WithoutAMainAppContainerNoReaderStarts) {
  ComposeWorld world;
  // The service has to be called main_app exactly: web_main_app contains the word, as does its
  // container's name, and is still not taken.
  world.docker.answer(world.query(kListing), {.out = R"({"Name":"shop-web_main_app-1","Service":"web_main_app"})"});
  auto manager = world.manager();
  manager.monitor_main_app_logs(nullptr);
  EXPECT_FALSE(manager.has_log_thread());
  EXPECT_THAT(world.log.messages(logging::DEBUG_UI),
              ElementsAre("❌ No main app container found (must have 'main_app' in service name)"));
  // The listing is the sole call: without a container no log command is run.
  EXPECT_THAT(world.docker_calls(), ElementsAre(world.query(kListing)));
}

TEST(MainAppReaderTest, AfterAStopANewReaderPassesLinesOnAgain) {
  MainAppWorld world;
  const auto followed = world.temp.write("main_app.log", "first\n");
  // `follow` makes the fake docker print the file and then whatever is appended to it, so the test
  // decides when the container speaks.
  world.docker.answer(kMainAppLogs, {.follow = followed.string()});
  Received received;
  auto manager = world.manager();
  manager.monitor_main_app_logs(received.callback());
  ASSERT_TRUE(eventually([&] { return received.count("[MAIN_APP] first") == 1; }));
  manager.stop_monitoring();
  EXPECT_TRUE(manager.stop_logger());
  // The manager has let go of its reader, although that thread may still be waiting for a line.
  EXPECT_FALSE(manager.has_log_thread());
  // A silent container keeps the reader waiting; its next line ends it.
  std::ofstream(followed, std::ios::app) << "second\n";
  // The old reader has to be over before a new one starts, since the next call clears the flag
  // that tells it to end.
  ASSERT_TRUE(world.log.wait_for("🔴 Stopping log monitoring..."));

  manager.monitor_main_app_logs(received.callback());
  EXPECT_FALSE(manager.stop_logger());
  // The new child prints the file from its beginning, so "first" arrives once per reader.
  EXPECT_TRUE(eventually([&] { return received.count("[MAIN_APP] first") == 2; }));
  std::ofstream(followed, std::ios::app) << "third\n";
  // Once and not twice: the first reader no longer passes lines on.
  EXPECT_TRUE(eventually([&] { return received.count("[MAIN_APP] third") == 1; }));
}

// A second call does not replace the first reader; both follow the container, and one stop has to
// reach both.
TEST(MainAppReaderTest, TwoReadersWithoutAStopBothEndAfterStopMonitoring) {
  MainAppWorld world;
  const auto followed = world.temp.write("main_app.log", "first\n");
  world.docker.answer(kMainAppLogs, {.follow = followed.string()});
  Received received;
  auto manager = world.manager();
  manager.monitor_main_app_logs(received.callback());
  manager.monitor_main_app_logs(received.callback());
  // Each reader has its own child, so the one line in the file arrives twice. This also shows that
  // both are running before the stop.
  ASSERT_TRUE(eventually([&] { return received.count("[MAIN_APP] first") == 2; }));
  manager.stop_monitoring();
  // One appended line wakes both readers, and each reports its end by itself.
  std::ofstream(followed, std::ios::app) << "second\n";
  EXPECT_TRUE(eventually([&] { return count_messages(world, "🔴 Stopping log monitoring...") == 2; }));
}

TEST(MainAppReaderTest, DestroyingTheManagerWhileTheContainerIsSilentReturnsPromptly) {
  MainAppWorld world;
  world.docker.answer(kMainAppLogs, {.hang = true, .ignore_term = true});
  // If the destructor waited for the reader up to this limit, the test would take an hour; the
  // bound of 10 s below tells the two apart.
  world.settings.log_reader_join_timeout = core::Seconds(3600.0);
  const auto started = std::chrono::steady_clock::now();
  {
    auto manager = world.manager();
    manager.monitor_main_app_logs(nullptr);
    // The listing and the log command: after the second call the reader's child exists, so the
    // manager is destroyed while it is really following.
    ASSERT_TRUE(eventually([&] { return world.docker.calls().size() == 2; }));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

}  // namespace
}  // namespace rirorer::helper::app_runner
