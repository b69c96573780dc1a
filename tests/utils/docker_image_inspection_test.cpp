/*
 * Runs the image inspection calls of DockerCommandLine against a fake docker program and checks
 * the returned values, the child processes started and the log lines written. A table drives the
 * user and uid/gid lookups: each row scripts the fake's answers, and the test then compares
 * results, argument lists and messages. Two further tests cover the working folder with the query
 * timeout, and the environment given to the child. An answer has to be registered before the call
 * that starts the matching child.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "testing/log_capture.hpp"
#include "testing/utils/fake_docker_scenario.hpp"
#include "utils/docker_command_line.hpp"
#include "testing/locations.hpp"

namespace rirorer::utils {
namespace {

using namespace std::chrono_literals;
using Argv = std::vector<std::string>;

// Serves both as the key under which the fake's answer is registered and as the call expected
// back, so it must equal the real arguments word for word.
const Argv kInspectUser = {"image", "inspect", "--format", "{{.Config.User}}", "img:1"};
// With `id` as the entrypoint, the words after the image name become its arguments: "-u" and
// "node" give `docker run --rm --entrypoint id img:1 -u node`.
Argv id_argv(const std::string& flag, const std::string& user) {
  return {"run", "--rm", "--entrypoint", "id", "img:1", flag, user};
}
// The same command as the log shows it: joined by spaces, without quoting, between backquotes.
const std::string kInspectCommand = "`docker image inspect --format {{.Config.User}} img:1`";

// One reply of `id`, chosen by its flag. The user name is not stored here because the test takes
// it from the row.
struct IdAnswer {
  const char* flag;
  testing::DockerAnswer answer;
};

// One row scripts the fake and lists what both lookups must produce from that same configured
// value.
struct ImageUserCase {
  const char* name;
  testing::DockerAnswer inspect;  // what `docker image inspect` answers
  std::vector<IdAnswer> ids;      // what `id` answers inside the image
  // The part before the first colon: "node:1000" gives "node" and ":1000" gives an empty string.
  // It is nullopt when inspect fails or prints only a line feed.
  std::optional<std::string> user;
  // Present only if both numbers are known. A lone uid serves as the gid too, so "1000" gives
  // {1000, 1000}.
  std::optional<ImageIds> ids_result;
  // Starts with the inspect call in every row, since this lookup reads the configured user again
  // for itself.
  std::vector<Argv> ids_calls;          // the children of inspect_image_uid_gid
  std::vector<std::string> ids_log;     // its DEBUG_UI lines
};
// googletest finds this by argument-dependent lookup and prints the row's name in failures instead
// of its raw bytes.
void PrintTo(const ImageUserCase& c, std::ostream* os) { *os << c.name; }

std::string uid_gid_line(const std::string& rest) { return "inspect_image_uid_gid(image='img:1'): " + rest; }

// Members are built in declaration order, so the fake and the log capture are in place before the
// command line object. Each row gets fresh ones.
class ImageUserTest : public ::testing::TestWithParam<ImageUserCase> {
 protected:
  testing::FakeDockerScenario docker{rirorer::testing::fake_program_dir("fake_docker")};
  testing::LogCapture log{"rirorer.utils.docker_cli"};
  DockerCommandLine cli;
};

// Checks the plain user lookup first and then the uid/gid lookup, with the calls and messages of
// the second kept apart from those of the first.
TEST_P(ImageUserTest, ReadsTheConfiguredUserAndItsIds) {
  const auto& c = GetParam();
  docker.answer(kInspectUser, c.inspect);
  // Rows without a user list no `id` answers, so the empty fallback only keeps the expression
  // valid for them.
  for (const auto& id : c.ids) docker.answer(id_argv(id.flag, c.user.value_or("")), id.answer);
  EXPECT_EQ(cli.inspect_image_user("img:1"), c.user);

  // The user lookup above has already started a child. This count marks where the children of the
  // next lookup begin, and clearing the log does the same for messages.
  const std::size_t before = docker.calls().size();
  log.clear();
  EXPECT_EQ(cli.inspect_image_uid_gid("img:1"), c.ids_result);
  std::vector<Argv> children;
  const auto calls = docker.calls();
  for (std::size_t i = before; i < calls.size(); ++i) children.push_back(calls[i].argv);
  EXPECT_EQ(children, c.ids_calls);
  EXPECT_EQ(log.messages(logging::DEBUG_UI), c.ids_log);
  // Counts messages without a level filter, so an extra line at another level fails here although
  // the comparison above would pass.
  EXPECT_EQ(log.messages().size(), c.ids_log.size());
}

const std::string kNumeric = "could not parse numeric Config.User=";

// The user part picks the path. If it is numeric, no container is started, and a bad group ends
// the lookup: "1000:staff" yields no ids although the user is "1000". Otherwise `id` is asked for
// both numbers and the configured group is ignored: "node:1000" gives gid 1002, the answer to
// "-g". A failed "-u" does not stop the "-g" query, and either failure leaves the whole result
// empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageUserTest,
    ::testing::Values(
        ImageUserCase{"empty_user", {.out = "\n"}, {}, std::nullopt, std::nullopt, {kInspectUser},
                      {kInspectCommand + " returned empty stdout (image likely has no value for that field)",
                       uid_gid_line("empty Config.User, falling back to devcontainer CLI default (likely root)")}},
        ImageUserCase{"missing_image",
                      {.err = "Error response from daemon: No such image: img:1\n", .exit = 1},
                      {}, std::nullopt, std::nullopt, {kInspectUser},
                      {kInspectCommand + " returned exit=1: 'Error response from daemon: No such image: img:1'",
                       uid_gid_line("empty Config.User, falling back to devcontainer CLI default (likely root)")}},
        ImageUserCase{"uid_only", {.out = "1000\n"}, {}, "1000", ImageIds{1000, 1000}, {kInspectUser},
                      {uid_gid_line("numeric Config.User='1000' -> (1000, 1000)")}},
        ImageUserCase{"uid_and_gid", {.out = "1000:2000\n"}, {}, "1000", ImageIds{1000, 2000}, {kInspectUser},
                      {uid_gid_line("numeric Config.User='1000:2000' -> (1000, 2000)")}},
        ImageUserCase{"root", {.out = "0\n"}, {}, "0", ImageIds{0, 0}, {kInspectUser},
                      {uid_gid_line("numeric Config.User='0' -> (0, 0)")}},
        ImageUserCase{"empty_group", {.out = "1000:\n"}, {}, "1000", std::nullopt, {kInspectUser},
                      {uid_gid_line(kNumeric + "'1000:' as (int, int); returning None")}},
        ImageUserCase{"named_group", {.out = "1000:staff\n"}, {}, "1000", std::nullopt, {kInspectUser},
                      {uid_gid_line(kNumeric + "'1000:staff' as (int, int); returning None")}},
        ImageUserCase{"second_colon", {.out = "1000:2000:3\n"}, {}, "1000", std::nullopt, {kInspectUser},
                      {uid_gid_line(kNumeric + "'1000:2000:3' as (int, int); returning None")}},
        ImageUserCase{"name_with_numeric_group",
                      {.out = "node:1000\n"},
                      {{"-u", {.out = "1001\n"}}, {"-g", {.out = "1002\n"}}},
                      "node", ImageIds{1001, 1002},
                      {kInspectUser, id_argv("-u", "node"), id_argv("-g", "node")},
                      {uid_gid_line("named Config.User='node:1000', resolving 'node' via `id` inside the image"),
                       uid_gid_line("resolved named user 'node' -> (1001, 1002)")}},
        ImageUserCase{"leading_colon",
                      {.out = ":1000\n"},
                      {{"-u", {.err = "id: '': no such user\n", .exit = 1}},
                       {"-g", {.err = "id: '': no such user\n", .exit = 1}}},
                      "", std::nullopt,
                      {kInspectUser, id_argv("-u", ""), id_argv("-g", "")},
                      {uid_gid_line("named Config.User=':1000', resolving '' via `id` inside the image"),
                       "`docker run --rm --entrypoint id img:1 -u ` returned exit=1, stdout='', "
                       "stderr=\"id: '': no such user\"",
                       "`docker run --rm --entrypoint id img:1 -g ` returned exit=1, stdout='', "
                       "stderr=\"id: '': no such user\"",
                       uid_gid_line("could not resolve uid/gid for named user '' (uid=None, gid=None); returning None")}},
        ImageUserCase{"gid_unresolved",
                      {.out = "app\n"},
                      {{"-u", {.out = "1000\n"}}, {"-g", {.err = "id: unknown group\n", .exit = 1}}},
                      "app", std::nullopt,
                      {kInspectUser, id_argv("-u", "app"), id_argv("-g", "app")},
                      {uid_gid_line("named Config.User='app', resolving 'app' via `id` inside the image"),
                       "`docker run --rm --entrypoint id img:1 -g app` returned exit=1, stdout='', "
                       "stderr='id: unknown group'",
                       uid_gid_line("could not resolve uid/gid for named user 'app' (uid=1000, gid=None); returning None")}},
        ImageUserCase{"id_prints_no_integer",
                      {.out = "app\n"},
                      {{"-u", {.out = "uid=1000(app)\n"}}, {"-g", {.out = "0\n"}}},
                      "app", std::nullopt,
                      {kInspectUser, id_argv("-u", "app"), id_argv("-g", "app")},
                      {uid_gid_line("named Config.User='app', resolving 'app' via `id` inside the image"),
                       "Failed to resolve -u app in image img:1: invalid literal for int() with base 10: "
                       "'uid=1000(app)'",
                       uid_gid_line("could not resolve uid/gid for named user 'app' (uid=None, gid=0); returning None")}}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers trimming on the workdir path, then a child that never answers on the user path.
TEST(ImageInspectionTest, TheWorkingFolderIsTheTrimmedFieldAndAHangIsKilled) {
  testing::FakeDockerScenario docker{rirorer::testing::fake_program_dir("fake_docker")};
  testing::LogCapture log{"rirorer.utils.docker_cli"};
  // The apostrophe in the image name makes the log switch to double quotes around it, as the
  // expected message below shows.
  const Argv workdir = {"image", "inspect", "--format", "{{.Config.WorkingDir}}", "it's"};
  docker.answer(workdir, {.out = "  /srv/app \n"});
  EXPECT_EQ(DockerCommandLine().inspect_image_workdir("it's"), "/srv/app");
  EXPECT_EQ(log.messages(), std::vector<std::string>{"inspect_image_workdir(image=\"it's\") -> '/srv/app'"});

  log.clear();
  docker.answer(kInspectUser, {.hang = true});
  // The short limit keeps the test quick. The timeout ends as nullopt and not as an exception, and
  // 300ms appears in the message as 0.3 seconds.
  EXPECT_EQ(DockerCommandLine({.query_timeout = 300ms}).inspect_image_user("img:1"), std::nullopt);
  // Two lines in this order: the failed command with its full argument list, then the lookup's own
  // result.
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{kInspectCommand + " raised TimeoutError: Command ['docker', 'image', 'inspect', "
                                                        "'--format', '{{.Config.User}}', 'img:1'] timed out after 0.3 "
                                                        "seconds",
                                      "inspect_image_user(image='img:1') -> None"}));
}

// A supplied environment replaces the inherited one, so a variable left out of the map must be
// absent in the child.
TEST(ImageInspectionTest, AGivenEnvironmentIsTheChildsWholeEnvironment) {
  // The second argument names the variables to record for each call. HOME is listed so that its
  // absence can be observed as an empty entry.
  testing::FakeDockerScenario docker{rirorer::testing::fake_program_dir("fake_docker"), {"ROAD_MARK", "HOME"}};
  docker.answer(kInspectUser, {.out = "node\n"});
  std::map<std::string, std::string> environment = {{"ROAD_MARK", "task-7"}};
  // Because the map is the child's whole environment, the fake's settings and PATH have to be
  // copied into it by hand. Splitting at the first '=' keeps values that contain further '=' signs
  // whole.
  for (char** entry = environ; *entry != nullptr; ++entry) {  // the fake's own settings, PATH with it first
    const std::string setting = *entry;
    if (setting.starts_with("FAKE_DOCKER") || setting.starts_with("PATH="))
      environment[setting.substr(0, setting.find('='))] = setting.substr(setting.find('=') + 1);
  }
  EXPECT_EQ(DockerCommandLine({.environment = environment}).inspect_image_user("img:1"), "node");
  // Stops the test here if the count is wrong, because the next lines index the first call.
  ASSERT_EQ(docker.calls().size(), 1u);
  EXPECT_EQ(docker.calls()[0].env.at("ROAD_MARK"), "task-7");
  EXPECT_EQ(docker.calls()[0].env.at("HOME"), std::nullopt) << "nothing else of this program's environment";
}

}  // namespace
}  // namespace rirorer::utils
