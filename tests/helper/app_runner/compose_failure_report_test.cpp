/*
 * Checks the text gathered about unhealthy containers and how a failure text reaches the build
 * log. The collection goes from a docker listing to one inspect of the listed names and then to a
 * log tail per container. A listing or inspect that fails, or an inspect answer that cannot be
 * parsed, gives an empty report, whereas a log tail that fails becomes a line of the report and
 * the next container still gets its turn.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "helper/app_runner/docker_compose_manager.hpp"
#include "helper/app_runner/docker_compose_manager_test_support.hpp"
#include "support/logging/logging.hpp"
#include "utils/paths.hpp"

namespace rirorer::helper::app_runner {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// The template puts a tab between name and status, the character by which a listed row is taken
// apart.
const std::vector<std::string> kUnhealthy = {"ps", "-a", "--filter", "health=unhealthy", "--format",
                                             "{{.Names}}\t{{.Status}}"};

// One scripted collection. `inspect` stays empty where the collection must end before that call,
// and `details` is compared with the whole returned text.
struct ReportCase {
  const char* name;
  testing::DockerAnswer listing;
  std::optional<testing::DockerAnswer> inspect;  // of "web db"
  testing::DockerAnswer web_logs;
  std::string details;
  std::vector<std::string> lines;         // messages that must be there
  std::vector<std::string> absent = {};  // messages that must not
};

class ComposeFailureReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ComposeFailureReportTest, CollectsWhatDockerSaysAboutUnhealthyContainers) {
  const ReportCase& c = GetParam();
  ComposeWorld world;
  world.docker.answer(kUnhealthy, c.listing);
  if (c.inspect) world.docker.answer({"inspect", "web", "db"}, *c.inspect);
  world.docker.answer({"logs", "--tail", "200", "web"}, c.web_logs);
  world.docker.answer({"logs", "--tail", "200", "db"}, {.out = "db up\n"});
  // A hanging log call is cut off after 1 s, which also yields the "1 seconds" quoted in that
  // case's report.
  if (c.web_logs.hang) world.settings.log_tail_timeout = 1s;
  EXPECT_EQ(world.manager().collect_unhealthy_container_details(), c.details);
  const auto messages = world.log.messages(logging::DEBUG_UI);
  // Expected messages are compared whole, unwanted ones by a part, so that no variant of them
  // slips through.
  for (const auto& line : c.lines) EXPECT_THAT(messages, Contains(line));
  for (const auto& line : c.absent) EXPECT_THAT(messages, Not(Contains(HasSubstr(line))));
}

// The second row has no tab and the third is blank: the result is two containers, web with the
// status "Up (unhealthy)" and db with an empty one.
const testing::DockerAnswer kTwo = {.out = "web\tUp (unhealthy)\ndb\n\n"};
// An inspect entry with an empty State, as db has, gives "state=unknown".
const std::string kSections = "--- web (state=running, docker status=Up (unhealthy)) ---\n"
                              "--- db (state=unknown, docker status=) ---";

// In the last case the inspected name "//web" is matched to "web" without its slashes. The
// time-out of web's log is quoted in the report, and db's log still follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComposeFailureReportTest,
    ::testing::Values(
        ReportCase{.name = "nothing_unhealthy",
                   .listing = {},
                   .details = "",
                   .lines = {"  Result: (empty)", "  No unhealthy containers found."},
                   .absent = {"No container details collected."}},
        ReportCase{.name = "listing_fails",
                   .listing = {.out = "out", .err = "daemon down", .exit = 1},
                   .details = "",
                   .lines = {"  docker ps failed: daemon down"},
                   .absent = {"No container details collected."}},
        ReportCase{.name = "inspect_fails",
                   .listing = kTwo,
                   .inspect = testing::DockerAnswer{.err = "No such object: db", .exit = 1},
                   .details = "",
                   .lines = {"  Found 2 unhealthy container(s): ['web', 'db']", "  Running: docker inspect web db",
                             "  docker inspect failed: No such object: db"},
                   .absent = {"Fetching last 200 log lines"}},
        ReportCase{.name = "malformed_inspect_json",
                   .listing = kTwo,
                   .inspect = testing::DockerAnswer{.out = "[{"},
                   .details = "",
                   .lines = {"  No container details collected."}},
        ReportCase{.name = "log_tail_over_its_time_out",
                   .listing = kTwo,
                   .inspect = testing::DockerAnswer{.out = R"([{"Name":"//web","State":{"Status":"running"}},)"
                                                           R"({"Name":"db","State":{}}])"},
                   .web_logs = {.hang = true},
                   .details = "UNHEALTHY CONTAINER DETAILS:\n" + kSections +
                              "\n  Failed to get logs for web: Command '['docker', 'logs', '--tail', '200', 'web']' "
                              "timed out after 1 seconds\n  [db] Last 200 log lines:\n    db up",
                   .lines = {"  No health check data for web", "  Inspect returned data for 2 container(s)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two hundred long lines of a container's log: the report quotes their end.
TEST(ComposeFailureReportTest, ALongLogTailIsQuotedByItsEnd) {
  ComposeWorld world;
  world.docker.answer(kUnhealthy, {.out = "web\tUp (unhealthy)\n"});
  world.docker.answer({"inspect", "web"}, {.out = R"([{"Name":"web","State":{"Status":"running"}}])"});
  std::string log;
  // 199 lines of 12,001 bytes and a last one of 15 make 2,388,214 bytes of log.
  for (int i = 0; i < 199; ++i) log += std::string(12000, 'x') + "\n";
  log += "the last error\n";
  world.docker.answer({"logs", "--tail", "200", "web"}, {.out = log});
  const std::string details = world.manager().collect_unhealthy_container_details();
  // The marker stands where the beginning was cut off; the last line, the one most likely to tell
  // the cause, must survive the cut.
  EXPECT_THAT(details, HasSubstr("  [web] Last 200 log lines:\n    [... "));
  EXPECT_THAT(details, ::testing::EndsWith("\n    the last error"));
  // Headings and the four-space indents come on top of the quoted end, hence a bound of twice its
  // size.
  EXPECT_LT(details.size(), 2 * utils::LOG_END_BYTES);
}

TEST(ComposeFailureReportTest, WithoutALogFolderOnlyTheBuildLogGetsTheReport) {
  ComposeWorld world;
  // An empty listing adds no container part, so the log gets just the text handed in.
  world.docker.answer(kUnhealthy, {});
  const auto build_log = world.temp.write("build.log", "[BUILD] x\n");
  world.manager().write_compose_failure("STDERR:\nboom\n", build_log.string());
  EXPECT_EQ(world.temp.read("build.log"), "[BUILD] x\n\n❌ DOCKER COMPOSE FAILED\n\nSTDERR:\nboom\n");
  // The pause of 5 s belongs to writing the failure, as it is asked for here without any start.
  EXPECT_EQ(world.sleeper.pauses(), std::vector<double>{5.0});
}

}  // namespace
}  // namespace rirorer::helper::app_runner
