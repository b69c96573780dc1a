/*
 * Checks the compose manager by scripting what a fake docker program answers to exact argument
 * lists and then looking at return values, recorded calls and log lines. Each test builds its own
 * ComposeWorld, registers the answers, adjusts the settings if needed and only then asks the world
 * for a manager. The first part covers queries: listings, main app status, service names and
 * container logs. The second covers stopping with retries and diagnostics, and clearing the build
 * cache. Expected failure messages spell out the whole command, so a changed argument or its order
 * breaks them as well.
 */
#include "helper/app_runner/docker_compose_manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "helper/app_runner/compose_manager.hpp"
#include "helper/app_runner/docker_compose_manager_test_support.hpp"
#include "support/core/json_value.hpp"
#include "support/core/left_out_note.hpp"
#include "support/logging/logging.hpp"
#include "support/process/checked_run.hpp"
#include "support/process/errors.hpp"
#include "support/process/process_handle.hpp"
#include "utils/paths.hpp"

namespace rirorer::helper::app_runner {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::vector<std::string> kPsListing = {"ps", "--all", "--format", "json"};

// The env file is given to the manager in both calls, yet the listing must go out without it and
// `down` with it.
TEST(ComposeQueriesTest, ProjectCommandsAloneCarryTheEnvFileBeforeTheComposeFile) {
  ComposeWorld world;
  world.docker.answer(world.query(kPsListing), {.out = ""});
  // Written out in full because query() has no place for --env-file, which has to stand before -f.
  world.docker.answer({"compose", "--env-file", "/project/.env", "-f", world.compose_file, "down", "--remove-orphans"},
                      {});
  auto manager = world.manager("/project/.env");
  manager.get_containers();
  EXPECT_TRUE(manager.stop_compose_once());
  EXPECT_THAT(world.docker_calls(),
              ElementsAre(world.query(kPsListing), std::vector<std::string>{"compose", "--env-file", "/project/.env", "-f",
                                                                          world.compose_file, "down", "--remove-orphans"}));
  EXPECT_THAT(world.log.messages(logging::DEBUG_UI), Contains("Using env file: /project/.env"));
}

struct ListingCase {
  const char* name;
  std::string listing;
  std::vector<std::string> names;
  // nullopt means no service matched; an empty string means one matched but its entry had no name.
  std::optional<std::string> main_app;
};

class ComposeListingTest : public ::testing::TestWithParam<ListingCase> {};

// Both queries read the same listing text, so a case shows how names and the main app can differ
// for one input.
TEST_P(ComposeListingTest, ReadsNamesAndTheMainApp) {
  ComposeWorld world;
  world.docker.answer(world.query(kPsListing), {.out = GetParam().listing});
  const auto manager = world.manager();
  EXPECT_EQ(manager.get_containers_names(), GetParam().names);
  EXPECT_EQ(manager.find_main_app(), GetParam().main_app);
}

// The main app is the first entry whose service begins with main_app in any letter case. In
// prefix_only_and_first_match_wins, web_main_app fails as the text is not at the start, MAIN_APP2
// matches and gives y, and the exact main_app of z comes too late. One bad line empties the whole
// result, even with a good line before it. An array line is valid JSON but not an object, so it
// yields nothing.
INSTANTIATE_TEST_SUITE_P(
    Listings, ComposeListingTest,
    ::testing::Values(
        ListingCase{"empty", "\n", {}, std::nullopt},
        ListingCase{"blank_lines_skipped",
                    "\n{\"Name\":\"p-db-1\",\"Service\":\"db\"}\n   \n{\"Name\":\"p-web-1\",\"Service\":\"Main_App_web\"}\n\n",
                    {"p-db-1", "p-web-1"},
                    "p-web-1"},
        ListingCase{"one_malformed_line_drops_all", "{\"Name\":\"a\",\"Service\":\"main_app\"}\n{not json\n", {}, std::nullopt},
        ListingCase{"prefix_only_and_first_match_wins",
                    "{\"Name\":\"x\",\"Service\":\"web_main_app\"}\n{\"Name\":\"y\",\"Service\":\"MAIN_APP2\"}\n"
                    "{\"Name\":\"z\",\"Service\":\"main_app\"}\n",
                    {"x", "y", "z"},
                    "y"},
        ListingCase{"match_without_name", "{\"Service\":\"main_app\"}\n", {}, ""},
        ListingCase{"one_array_line_names_nothing", "[{\"Name\":\"a\",\"Service\":\"main_app\"}]\n", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComposeQueriesTest, AFailingOrMalformedListingIsLoggedAndEmpty) {
  ComposeWorld world;
  world.docker.answer(world.query(kPsListing), {.err = "no such file", .exit = 1});
  EXPECT_THAT(world.manager().get_containers(), IsEmpty());
  // ElementsAre allows this one line alone: the exit status is reported, while docker's own error
  // text does not appear at this level.
  EXPECT_THAT(world.log.messages(logging::DEBUG_UI),
              ElementsAre("❌ Failed to get containers: Command '['docker', 'compose', '-f', "
                          "'/project/docker-compose.yml', 'ps', '--all', '--format', 'json']' returned non-zero exit "
                          "status 1."));
}

struct StatusCase {
  const char* name;
  std::string listing;
  // Left out when no main app is listed, since there is then no container name to inspect.
  std::optional<testing::DockerAnswer> inspect;
  std::string status;  // the mapping as JSON text, keys in order
  bool running;
  std::vector<std::string> errors;  // error_ui lines of is_main_app_running
};

class ComposeStatusTest : public ::testing::TestWithParam<StatusCase> {};

// Asks for the full status and for the plain running check from one scripted state, so the two
// must agree.
TEST_P(ComposeStatusTest, MapsTheMainAppState) {
  ComposeWorld world;
  world.docker.answer(world.query(kPsListing), {.out = GetParam().listing});
  if (GetParam().inspect) {
    world.docker.answer({"inspect", "app-1"}, *GetParam().inspect);
    // The copy keeps the exit code and error text and replaces just the output, so in the error
    // case the --format form of inspect fails in the same way as the full form.
    auto running = *GetParam().inspect;
    running.out = GetParam().running ? "true\n" : "false\n";
    world.docker.answer({"inspect", "--format", "{{.State.Running}}", "app-1"}, running);
  }
  const auto manager = world.manager();
  // Compared as text, so the key order counts too. In the stopped case docker gives Created before
  // State, and the mapping must still put state before created.
  EXPECT_EQ(manager.get_main_app_status().dump(), GetParam().status);
  EXPECT_EQ(manager.is_main_app_running(), GetParam().running);
  // The log covers both calls above; a single expected line therefore also shows that the status
  // query adds no error line of its own.
  EXPECT_EQ(world.log.messages(logging::ERROR_UI), GetParam().errors);
}

// One listing line whose service makes it the main app; its name app-1 is the one the scripted
// inspect commands use.
const std::string kApp = "{\"Name\":\"app-1\",\"Service\":\"main_app\"}\n";

// A failed inspect still names the container and carries the error text in place of state and
// created, and counts as not running.
INSTANTIATE_TEST_SUITE_P(
    States, ComposeStatusTest,
    ::testing::Values(
        StatusCase{"not_found", "", std::nullopt, R"({"status":"not_found","container":null})", false,
                   {"No main app container found in docker-compose"}},
        StatusCase{"running", kApp,
                   testing::DockerAnswer{.out = R"([{"State":{"Running":true,"Status":"running"},"Created":"2025-01-01"}])"},
                   R"({"status":"running","container":"app-1","state":{"Running":true,"Status":"running"},"created":"2025-01-01"})",
                   true, {}},
        StatusCase{"stopped", kApp,
                   testing::DockerAnswer{.out = R"([{"Created":"c","State":{"Running":false,"Status":"exited"}}])"},
                   R"({"status":"stopped","container":"app-1","state":{"Running":false,"Status":"exited"},"created":"c"})",
                   false, {}},
        StatusCase{"error", kApp, testing::DockerAnswer{.err = "No such object", .exit = 1},
                   R"({"status":"error","container":"app-1","error":"Command '['docker', 'inspect', 'app-1']' returned non-zero exit status 1."})",
                   false, {"Failed to check if main app is running: app-1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComposeQueriesTest, ServiceNamesAreStrippedAndAHangingConfigEndsAtItsBound) {
  ComposeWorld world;
  // Surrounding blanks are cut and the empty line is dropped, leaving web and db.
  world.docker.answer(world.query({"config", "--services"}), {.out = "  web \n\n db\n"});
  EXPECT_THAT(world.manager().get_service_names(), ElementsAre("web", "db"));

  ComposeWorld hanging;
  hanging.docker.answer(hanging.query({"config", "--services"}), {.hang = true});
  // Has to be set before manager() is called, as the settings are handed over there. The short
  // bound keeps the test quick and appears in the expected message as 0.2 seconds.
  hanging.settings.service_names_timeout = core::Seconds(0.2);
  EXPECT_THAT(hanging.manager().get_service_names(), IsEmpty());
  EXPECT_THAT(hanging.log.messages(logging::ERROR_UI),
              ElementsAre("Failed to list compose services: Command '['docker', 'compose', '-f', "
                          "'/project/docker-compose.yml', 'config', '--services']' timed out after 0.2 seconds"));
}

// An application's log is read for the error at its end: past its bound
// its start goes, after a note.
TEST(ComposeQueriesTest, ALongContainerLogKeepsItsEnd) {
  ComposeWorld world;
  std::string log;
  // Grows the text to at least 3 MiB, which has to be more than LOG_END_BYTES or nothing would be
  // cut. The numbered lines differ from one another, so a cut at the wrong byte would show.
  for (int i = 0; log.size() < (3u << 20); ++i) log += "request " + std::to_string(i) + " served\n";
  log += "Traceback: the error\n";
  world.docker.answer({"logs", "web"}, {.out = log});
  // An unsigned subtraction: it holds only while the log is longer than the bound. The result is
  // both the figure in the note and the offset at which the kept text starts.
  const std::size_t left_out = log.size() - utils::LOG_END_BYTES;
  const std::string kept = world.manager().get_container_logs("web");
  // Compared whole without a line-by-line account of a difference, which
  // would take long on a text this size.
  EXPECT_TRUE(kept == core::left_out_note(left_out) + log.substr(left_out))
      << kept.size() << " bytes, beginning " << kept.substr(0, 80);
}

TEST(ComposeQueriesTest, ContainerLogsWithAndWithoutFollow) {
  ComposeWorld world;
  world.docker.answer({"logs", "web"}, {.out = "out\n", .err = "err\n"});
  world.docker.answer({"logs", "gone"}, {.err = "No such container: gone\n", .exit = 1});
  world.docker.answer({"logs", "-f", "gone"}, {.err = "No such container: gone\n", .exit = 1});
  const auto manager = world.manager();
  // Standard output comes first and standard error is added after it.
  EXPECT_EQ(manager.get_container_logs("web"), "out\nerr\n");
  // A failed read gives an empty string and one DEBUG_UI line, not docker's error text and not an
  // exception.
  EXPECT_EQ(manager.get_container_logs("gone"), "");
  EXPECT_THAT(world.log.messages(logging::DEBUG_UI),
              ElementsAre("❌ Failed to get logs for gone: Command '['docker', 'logs', 'gone']' returned non-zero "
                          "exit status 1."));
  // Following hands the running process to the caller, so a failure shows as its exit code 1. The
  // scripted error text is read from stdout_text(), so both streams arrive there together.
  auto follow = manager.follow_container_logs("gone");
  EXPECT_EQ(process::exit_code(*follow.wait(10s)), 1);
  // The process may exit before its last output has been read, so the text is compared only after
  // the output has ended.
  ASSERT_TRUE(follow.wait_output_end(10s));
  EXPECT_EQ(follow.stdout_text(), "No such container: gone\n");
}

TEST(ComposeQueriesTest, AFollowedLogShowsALineWrittenLaterUntilTheCallerEndsIt) {
  ComposeWorld world;
  world.temp.write("web.log", "first\n");
  world.docker.answer({"logs", "-f", "web"}, {.follow = (world.temp.path() / "web.log").string()});
  const auto compose = make_docker_compose_manager(world.compose_file, std::nullopt, std::nullopt, world.settings);

  auto follow = compose->follow_container_logs("web");
  // Seeing the first line proves the follower is running before more is written; otherwise the
  // later line could be taken for old content.
  ASSERT_TRUE(follow.expect("first\n", 10s));
  // The temporary stream closes at the end of this statement, which flushes the line to the file
  // the follower reads.
  std::ofstream(world.temp.path() / "web.log", std::ios::app) << "later\n";
  EXPECT_TRUE(follow.expect("later\n", 10s));
  follow.kill_tree(5s);

  EXPECT_TRUE(follow.wait(0s)) << "ended and reaped";
  // The fake docker noted a termination under the pid the caller holds, so it is the followed
  // process itself that was asked to end, not a wrapper around it.
  EXPECT_THAT(world.docker.terminated(), ElementsAre(follow.pid()));
  EXPECT_THROW(process::ProcessHandle::open(follow.pid()), process::NoSuchProcessError);
}

TEST(ComposeQueriesTest, WithoutDockerTheQueriesRaise) {
  ComposeWorld world;
  testing::TempDir empty;
  // Declared after the world, so it replaces the world's PATH and is undone before the world
  // restores its own. With an empty directory as the whole PATH no docker can be found.
  testing::ScopedEnv path("PATH", empty.str().c_str());
  // A docker that runs and fails gives an empty result, but a docker that cannot be started
  // reaches the caller as an exception.
  EXPECT_THROW(world.manager().get_containers(), process::ProgramNotFoundError);
  EXPECT_THROW(world.manager().get_container_logs("web"), process::ProgramNotFoundError);
}

// ---- stop and cache ----

TEST(ComposeStopTest, ASuccessfulStopIsLoggedTwice) {
  ComposeWorld world;
  world.docker.answer(world.query({"down", "--remove-orphans"}), {.out = "Removed\n"});
  EXPECT_TRUE(world.manager().stop_compose());
  EXPECT_THAT(world.log.messages(logging::DEBUG_UI),
              ElementsAre("Attempt 1 to stop docker-compose...", "Stop output:", "Removed\n",
                          "✅ Docker Compose stopped successfully", "✅ Docker Compose stopped successfully"));
}

TEST(ComposeStopTest, AFailedDownRunsDiagnosticsAndAnswersFalse) {
  ComposeWorld world;
  // A failed `down` makes the manager run the diagnostics commands, so they need answers as well.
  world.answer_diagnostics();
  world.docker.answer(world.query({"down", "--remove-orphans"}), {.err = "boom", .exit = 1});
  // The limit counts attempts, not repeats after the first. Two attempts give two rounds of
  // diagnostics but one pause of 5 seconds, because nothing is waited for after the last.
  world.settings.max_retries = 2;
  EXPECT_FALSE(world.manager().stop_compose());
  const auto messages = world.log.messages(logging::DEBUG_UI);
  EXPECT_THAT(messages, Contains("❌ Failed to stop Docker Compose: Command '['docker', 'compose', '-f', "
                                 "'/project/docker-compose.yml', 'down', '--remove-orphans']' returned non-zero exit "
                                 "status 1."));
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "🩺 Collecting Docker diagnostics..."), 2);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Retrying in 5 seconds..."), 1);
  EXPECT_EQ(messages.back(), "Failed to stop docker-compose after 2 attempts");
  // The stop's pause is the stop's sleeper: the signal's clean-up runs it.
  EXPECT_EQ(world.stop_sleeper.pauses(), std::vector<double>{5.0});
  EXPECT_THAT(world.sleeper.pauses(), IsEmpty());
}

// Unlike the queries, the stop turns a missing docker into a logged failure and false. The
// diagnostics that follow fail for the same reason and must not throw either.
TEST(ComposeStopTest, WithoutDockerTheStopFailsAndTheDiagnosticsReportTheirOwnFailure) {
  ComposeWorld world;
  testing::TempDir empty;
  testing::ScopedEnv path("PATH", empty.str().c_str());
  EXPECT_FALSE(world.manager().stop_compose());
  const auto messages = world.log.messages(logging::DEBUG_UI);
  EXPECT_THAT(messages, Contains(HasSubstr("Stop attempt 1 failed: ")));
  EXPECT_THAT(messages, Contains(HasSubstr("⚠️ Failed to collect some diagnostics: ")));
  // With the settings untouched a single attempt is made.
  EXPECT_EQ(messages.back(), "Failed to stop docker-compose after 1 attempts");
}

struct CacheCase {
  const char* name;
  testing::DockerAnswer prune;
  bool cleared;
  std::vector<std::string> lines;
};

class ComposeCacheTest : public ::testing::TestWithParam<CacheCase> {};

// The prune command does not name a compose file, so its arguments are scripted without query().
TEST_P(ComposeCacheTest, PrunesTheBuildCache) {
  ComposeWorld world;
  world.docker.answer({"builder", "prune", "-af"}, GetParam().prune);
  // Shortened for the hanging case alone, so the other cases run with the default bound.
  if (GetParam().prune.hang) world.settings.clear_cache_timeout = core::Seconds(0.2);
  EXPECT_EQ(world.manager().clear_cache(), GetParam().cleared);
  // Read without a level, so the list covers what was captured at all levels, in order.
  EXPECT_EQ(world.log.messages(), GetParam().lines);
}

// Output and error text each get a heading, and in the quiet case, with both empty, neither
// heading appears. Error text with exit code 0 still counts as cleared; a timeout and a non-zero
// exit each give false and their own message.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ComposeCacheTest,
    ::testing::Values(
        CacheCase{"quiet", {}, true,
                  {"Clearing the cache of the Docker Compose manager", "✅ Cache cleared successfully"}},
        CacheCase{"with_output", {.out = "Total reclaimed space: 0B\n", .err = "warn\n"}, true,
                  {"Clearing the cache of the Docker Compose manager", "Build cache prune output:",
                   "Total reclaimed space: 0B\n", "Build cache prune stderr:", "warn\n", "✅ Cache cleared successfully"}},
        CacheCase{"timeout", {.hang = true}, false,
                  {"Clearing the cache of the Docker Compose manager",
                   "❌ Timeout expired while clearing cache: Command '['docker', 'builder', 'prune', '-af']' timed out "
                   "after 0.2 seconds"}},
        CacheCase{"non_zero", {.exit = 3}, false,
                  {"Clearing the cache of the Docker Compose manager",
                   "❌ Failed to clear cache: Command '['docker', 'builder', 'prune', '-af']' returned non-zero exit "
                   "status 3."}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rirorer::helper::app_runner
