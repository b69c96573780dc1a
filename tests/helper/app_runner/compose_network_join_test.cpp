/*
 * Joins the worker's container to the main application's docker network through a fake docker, and
 * compares the full list of logged messages with each table row. A row scripts up to three docker
 * steps: the `ps` that finds the main application, the `inspect` that lists its networks and the
 * `network connect`. The single parameterised test turns the row into docker answers and
 * environment variables, makes the call, and rebuilds the expected messages from the same row. The
 * join is best effort: whatever docker answers, the call must return normally and report the
 * outcome as a message.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/app_runner/docker_compose_manager.hpp"
#include "helper/app_runner/docker_compose_manager_test_support.hpp"
#include "support/logging/logging.hpp"

namespace rirorer::helper::app_runner {
namespace {

using namespace std::chrono_literals;

// Shared start of the messages for a failed inspect, a failed connect and a network value of the
// wrong shape. Output that does not parse as JSON is reported with a different text, as "skipped".
const std::string kFailed = "Network connect failed (use RIRORER_APP_HOST=172.17.0.1 if needed): ";
// The container name must stay equal to the one in the `ps` answer, and the arguments must match
// exactly for the scripted answer to be found.
const std::vector<std::string> kInspect = {"inspect", "app-1", "--format", "{{json .NetworkSettings.Networks}}"};

// A row that sets no field describes the shortest path that has a main application. Designated
// initialisers must follow the declaration order, so moving a field here breaks the rows that name
// it.
struct JoinCase {
  const char* name;
  bool main_app = true;
  // Left empty only where no main application is found, since the inspect is then not reached.
  std::optional<testing::DockerAnswer> inspect;
  std::optional<std::string> network;  // the connect's network, when it runs
  // The default answer is a plain success with exit code 0, so rows that expect "connected" leave
  // it out.
  testing::DockerAnswer connect;
  std::vector<std::string> tail;  // the messages after "inspecting ..."
  // Null stands for a variable that is not set, which differs from an empty string: the last row
  // sets an empty name to show that it counts as absent.
  const char* container_name = nullptr;
  const char* hostname = nullptr;
};

class ComposeNetworkJoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(ComposeNetworkJoinTest, JoinsTheMainAppNetworkBestEffort) {
  const JoinCase& c = GetParam();
  ComposeWorld world;
  testing::ScopedEnv container_name("RIRORER_CONTAINER_NAME", c.container_name);
  testing::ScopedEnv hostname("HOSTNAME", c.hostname);
  world.docker.answer(world.query({"ps", "--all", "--format", "json"}),
                      {.out = c.main_app ? "{\"Name\":\"app-1\",\"Service\":\"main_app\"}\n" : ""});
  if (c.inspect) world.docker.answer(kInspect, *c.inspect);
  // Mirrors the order in which the worker's name is chosen: a non-empty container name, then the
  // host name, then the fixed default. With "me" and "box" the result is "me"; with "" and "box"
  // it is "box". The null test must come before the dereference.
  const std::string worker = c.container_name && *c.container_name ? c.container_name
                             : c.hostname                          ? c.hostname
                                                                   : "pelverin_rirorer";
  // The answer is keyed by the expected network and worker, so picking another network would miss
  // it and not produce the expected messages.
  if (c.network) world.docker.answer({"network", "connect", *c.network, worker}, c.connect);
  // Only the hanging row shortens the bound, which keeps the test quick; the "timed out after 1
  // seconds" text depends on this value. It has to be set before the manager is made from the
  // settings.
  if (c.connect.hang) world.settings.query_timeout = 1s;
  world.manager().connect_to_compose_network();

  // The two connect messages are expected only when the row names a network, and the row's tail
  // closes the list. Comparing whole lists means an extra, missing or reordered message fails.
  std::vector<std::string> expected = {"Network connect: finding main_app container..."};
  if (!c.main_app) {
    expected.push_back("Network connect skipped: main_app not found");
  } else {
    expected.push_back("Network connect: inspecting app-1 for network...");
    if (c.network) {
      expected.push_back("Network connect: main_app is on network=" + *c.network);
      expected.push_back("Network connect: connecting " + worker + " to " + *c.network + "...");
    }
  }
  expected.insert(expected.end(), c.tail.begin(), c.tail.end());
  EXPECT_EQ(world.log.messages(logging::DEBUG_UI), expected);
  // The one call is the `ps`: without a main application neither inspect nor connect may run.
  if (!c.main_app) {
    EXPECT_EQ(world.docker_calls().size(), 1u);
  }
}

// Adds the line end that docker prints after formatted output. The list row expects "[1]" without
// it, so the message must show the trimmed text.
testing::DockerAnswer networks(const std::string& json) { return {.out = json + "\n"}; }

// Among several networks, names ending in "_default" come first and the smallest name wins:
// `alpha_default` beats `zeta_default` although it is listed second, and `bridge` beats `host`
// when there is no default. A connect that fails with "already exists" in any letter case counts
// as joined. Other failures show the error output untrimmed, or the exit code when that output is
// empty. The row name becomes part of the test name, so it must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComposeNetworkJoinTest,
    ::testing::Values(
        JoinCase{.name = "no_main_app", .main_app = false},
        JoinCase{.name = "empty_output",
                 .inspect = networks("  "),
                 .tail = {"Network connect skipped: no network on main_app"}},
        JoinCase{.name = "empty_object",
                 .inspect = networks("{}"),
                 .tail = {"Network connect skipped: no network on main_app"}},
        JoinCase{.name = "null", .inspect = networks("null"), .tail = {"Network connect skipped: no network on main_app"}},
        JoinCase{.name = "not_json",
                 .inspect = networks("<no value>"),
                 .tail = {"Network connect skipped: failed to parse network info"}},
        JoinCase{.name = "a_list",
                 .inspect = networks("[1]"),
                 .tail = {kFailed + "the network info is no mapping: [1]"}},
        JoinCase{.name = "inspect_fails",
                 .inspect = testing::DockerAnswer{.err = "No such object", .exit = 1},
                 .tail = {kFailed + "Command '['docker', 'inspect', 'app-1', '--format', '{{json "
                                    ".NetworkSettings.Networks}}']' returned non-zero exit status 1."}},
        JoinCase{.name = "default_network_preferred",
                 .inspect = networks(R"({"bridge":{},"shop_default":{}})"),
                 .network = "shop_default",
                 .tail = {"Network connect: connected pelverin_rirorer to shop_default"}},
        JoinCase{.name = "first_default_by_code_point",
                 .inspect = networks(R"({"zeta_default":{},"alpha_default":{}})"),
                 .network = "alpha_default",
                 .tail = {"Network connect: connected pelverin_rirorer to alpha_default"}},
        JoinCase{.name = "first_of_all_without_default",
                 .inspect = networks(R"({"host":{},"bridge":{}})"),
                 .network = "bridge",
                 .tail = {"Network connect: connected pelverin_rirorer to bridge"}},
        JoinCase{.name = "already_exists_any_case",
                 .inspect = networks(R"({"p_default":{}})"),
                 .network = "p_default",
                 .connect = {.err = "Error: endpoint with name x ALREADY Exists in network\n", .exit = 1},
                 .tail = {"Network connect: pelverin_rirorer already on p_default"}},
        JoinCase{.name = "empty_stderr_gives_the_exit_code",
                 .inspect = networks(R"({"p_default":{}})"),
                 .network = "p_default",
                 .connect = {.exit = 1},
                 .tail = {kFailed + "1"}},
        JoinCase{.name = "stderr_as_captured",
                 .inspect = networks(R"({"p_default":{}})"),
                 .network = "p_default",
                 .connect = {.err = " denied \n", .exit = 1},
                 .tail = {kFailed + " denied \n"}},
        JoinCase{.name = "connect_that_never_returns_ends_at_its_bound",
                 .inspect = networks(R"({"p_default":{}})"),
                 .network = "p_default",
                 .connect = {.hang = true},
                 .tail = {kFailed + "Command '['docker', 'network', 'connect', 'p_default', 'pelverin_rirorer']' "
                                    "timed out after 1 seconds"}},
        JoinCase{.name = "container_name_wins",
                 .inspect = networks(R"({"p_default":{}})"),
                 .network = "p_default",
                 .tail = {"Network connect: connected me to p_default"},
                 .container_name = "me",
                 .hostname = "box"},
        JoinCase{.name = "empty_container_name_falls_back_to_hostname",
                 .inspect = networks(R"({"p_default":{}})"),
                 .network = "p_default",
                 .tail = {"Network connect: connected box to p_default"},
                 .container_name = "",
                 .hostname = "box"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rirorer::helper::app_runner
