#include "utils/docker_command_line.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/process/proc_info.hpp"
#include "testing/fakes/support/process/recording_child_observer.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/utils/fake_docker_scenario.hpp"
#include "utils/docker_cli_detail.hpp"
#include "testing/locations.hpp"

namespace rirorer::utils {
namespace {

using namespace std::chrono_literals;
using Argv = std::vector<std::string>;

class DockerCommandLineTest : public ::testing::Test {
 protected:
  DockerCommandLineTest() { temp.write("proj/docker-compose.yml", "services: {}\n"); }

  Argv config_argv() const { return {"compose", "-f", compose_file, "config", "--format", "json"}; }
  Argv ps_argv(const std::string& service) const { return {"compose", "-f", compose_file, "ps", "-q", service}; }
  Argv down_argv() const { return {"compose", "-f", compose_file, "down", "--remove-orphans"}; }
  static Argv label_argv() { return {"ps", "--filter", "label=devcontainer.local_folder=/w/app", "-q", "--no-trunc"}; }

  testing::TempDir temp;
  testing::FakeDockerScenario docker{rirorer::testing::fake_program_dir("fake_docker"), {"DOCKER_HOST"}};
  testing::LogCapture log{"rirorer.utils.docker_cli"};
  std::string workdir = (temp.path() / "proj").string();
  std::string compose_file = workdir + "/docker-compose.yml";
  DockerCommandLine cli;
};

// ---- the command lines ----

struct QueryCase {
  const char* name;
  std::function<void(const DockerCommandLine&, const std::string& file, const std::string& workdir)> query;
  std::function<Argv(const std::string& file)> argv;
  bool in_workdir;  // else in this program's folder
};
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

const QueryCase kQueries[] = {
    {"config", [](auto& cli, auto& file, auto& wd) { cli.compose_config_services(file, wd); },
     [](auto& file) { return Argv{"compose", "-f", file, "config", "--format", "json"}; }, true},
    {"ps", [](auto& cli, auto& file, auto& wd) { cli.compose_ps_container_id(file, wd, "web app"); },
     [](auto& file) { return Argv{"compose", "-f", file, "ps", "-q", "web app"}; }, true},
    {"label", [](auto& cli, auto&, auto&) { cli.find_container_id_by_label("devcontainer.local_folder", "/w/a b"); },
     [](auto&) { return Argv{"ps", "--filter", "label=devcontainer.local_folder=/w/a b", "-q", "--no-trunc"}; },
     false},
    {"down", [](auto& cli, auto& file, auto& wd) { cli.compose_down({"api"}, file, wd); },
     [](auto& file) { return Argv{"compose", "-f", file, "down", "--remove-orphans"}; }, true},
};

class DockerQueryTest : public DockerCommandLineTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(DockerQueryTest, RunsItsArgumentVectorInItsFolderWithThisProgramsEnvironment) {
  testing::ScopedEnv host("DOCKER_HOST", "unix:///tmp/docker.sock");
  docker.answer(GetParam().argv(compose_file), {.out = "{}"});
  GetParam().query(cli, compose_file, workdir);
  const auto calls = docker.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv, GetParam().argv(compose_file));
  EXPECT_EQ(calls[0].cwd, GetParam().in_workdir ? workdir : std::filesystem::current_path().string());
  EXPECT_EQ(calls[0].env.at("DOCKER_HOST"), "unix:///tmp/docker.sock");
}

TEST_P(DockerQueryTest, AChildPastItsTimeOutIsKilledAndGivesTheEmptyAnswer) {
  const DockerCommandLine impatient({.query_timeout = 300ms, .down_timeout = 300ms});
  docker.answer(GetParam().argv(compose_file), {.out = "partial", .hang = true});
  // The children as started, not as the fake recorded them: a loaded machine
  // may hold the fake back until its time is out.
  testing::RecordingChildObserver children;
  GetParam().query(impatient, compose_file, workdir);
  const auto started = children.started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(process::process_info(started[0]), std::nullopt);
  const auto messages = log.messages(logging::DEBUG_UI);
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find("timed out after 0.3 seconds"), std::string::npos) << messages.back();
}

INSTANTIATE_TEST_SUITE_P(Queries, DockerQueryTest, ::testing::ValuesIn(kQueries),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- compose_config_services ----

TEST_F(DockerCommandLineTest, ServicesComeInDocumentOrderWithEveryField) {
  docker.answer(config_argv(), {.out = R"({"name": "proj", "services": {
    "zeta": {"image": "redis:7", "depends_on": {"db": {"condition": "service_healthy", "required": true}}},
    "alpha": {"build": "./alpha", "user": 1000, "working_dir": "/srv"},
    "mid": {"build": {"context": "/w/mid", "dockerfile": "Dockerfile.dev", "target": "dev", "image": "mid:dev",
                      "args": {"NODE_ENV": "development"}}, "image": null}}})"});
  const std::vector<ComposeService> expected = {
      {.name = "zeta", .image = "redis:7", .depends_on = {{"db", "service_healthy"}}},
      {.name = "alpha", .build = ComposeBuild{.context = "./alpha"}, .working_dir = "/srv", .user = "1000"},
      {.name = "mid",
       .build = ComposeBuild{.context = "/w/mid",
                             .dockerfile = "Dockerfile.dev",
                             .target = "dev",
                             .image = "mid:dev",
                             .args = {{"NODE_ENV", "development"}}}},
  };
  EXPECT_EQ(cli.compose_config_services(compose_file, workdir), expected);
  EXPECT_TRUE(log.messages().empty());
}

struct ConfigCase {
  const char* name;
  testing::DockerAnswer answer;
  std::vector<std::string> messages;  // a message ending in "..." is a prefix
};
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class ComposeConfigTest : public DockerCommandLineTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ComposeConfigTest, GivesAnEmptyListWithAtMostOneMessage) {
  docker.answer(config_argv(), GetParam().answer);
  EXPECT_TRUE(cli.compose_config_services(compose_file, workdir).empty());
  const auto messages = log.messages();
  ASSERT_EQ(messages.size(), GetParam().messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    std::string expected = GetParam().messages[i];
    if (expected.ends_with("...")) {
      expected.resize(expected.size() - 3);
      EXPECT_TRUE(messages[i].starts_with(expected)) << messages[i];
    } else {
      EXPECT_EQ(messages[i], expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComposeConfigTest,
    ::testing::Values(
        ConfigCase{"no_services_member", {.out = R"({"name": "p"})"}, {}},
        ConfigCase{"empty_services", {.out = R"({"services": {}})"}, {}},
        ConfigCase{"one_service_no_object",
                   {.out = R"({"services": {"web": {"image": "a"}, "db": "postgres"}})"},
                   {"Failed to parse compose config: ..."}},
        ConfigCase{"build_args_a_text",
                   {.out = R"({"services": {"web": {"build": {"context": ".", "args": "A=1"}}}})"},
                   {"Failed to parse compose config: ..."}},
        ConfigCase{"no_json", {.out = "services:\n  web: {}\n"}, {"Failed to parse compose config: ..."}},
        ConfigCase{"services_no_object", {.out = R"({"services": []})"}, {"Failed to parse compose config: ..."}},
        ConfigCase{"no_utf8", {.out = "{\"services\": {\"w\xff\": {}}}"}, {"Failed to parse compose config: ..."}},
        ConfigCase{"non_zero_exit_logs_stderr_as_captured",
                   {.err = "  no such service: x\n", .exit = 1},
                   {"docker compose config failed:   no such service: x\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BuildCase {
  const char* name;
  const char* raw;  // JSON
  std::optional<ComposeBuild> expected;
};
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class ParseBuildTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(ParseBuildTest, ReadsTheBuildValue) {
  EXPECT_EQ(detail::parse_build(core::Json::parse(GetParam().raw)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseBuildTest,
    ::testing::Values(
        BuildCase{"null", "null", std::nullopt},
        BuildCase{"text_is_the_context", R"("./web")", ComposeBuild{.context = "./web"}},
        BuildCase{"empty_object_keeps_the_defaults", "{}", ComposeBuild{}},
        BuildCase{"number", "3", std::nullopt}, BuildCase{"bool", "true", std::nullopt},
        BuildCase{"list", R"(["."])", std::nullopt},
        BuildCase{"args_null", R"({"context": ".", "args": null})", ComposeBuild{.context = "."}},
        BuildCase{"args_false_or_empty", R"({"args": false, "context": "x"})", ComposeBuild{.context = "x"}},
        BuildCase{"args_one_entry", R"({"args": {"A": "1"}})", ComposeBuild{.args = {{"A", "1"}}}},
        BuildCase{"args_as_pairs", R"({"args": [["A", "1"], ["B", 2]]})", ComposeBuild{.args = {{"A", "1"}, {"B", "2"}}}},
        BuildCase{"null_members_are_absent_or_empty",
                  R"({"context": null, "dockerfile": null, "target": null, "image": null})",
                  ComposeBuild{.context = "", .dockerfile = ""}},
        BuildCase{"values_no_text_held_as_text", R"({"context": 5, "target": 1})",
                  ComposeBuild{.context = "5", .target = "1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseBuildErrorTest, ArgsThatAreNoPairsFailTheService) {
  for (const char* raw : {R"({"args": "A=1"})", R"({"args": 1})", R"({"args": ["AB"]})", R"({"args": [["A"]]})"})
    EXPECT_THROW(detail::parse_build(core::Json::parse(raw)), core::InvalidValueError) << raw;
}

// ---- a missing compose file ----

TEST_F(DockerCommandLineTest, AMissingComposeFileStartsNoQueryButStillEveryTearDown) {
  const std::string missing = workdir + "/compose.yaml";
  EXPECT_TRUE(cli.compose_config_services(missing, workdir).empty());
  EXPECT_EQ(cli.compose_ps_container_id(missing, workdir, "web"), std::nullopt);
  EXPECT_TRUE(docker.calls().empty());
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"docker-compose.yml not found at " + missing,
                                                       "docker-compose.yml not found at " + missing}));

  log.clear();
  docker.answer({"compose", "-f", missing, "down", "--remove-orphans"},
                {.err = "open compose.yaml: no such file or directory\n", .exit = 14});
  cli.compose_down({"a", "b"}, missing, workdir);
  EXPECT_EQ(docker.calls().size(), 2u);
  EXPECT_EQ(log.messages().back(),
            "compose_down for 'b' returned non-zero exit (14): open compose.yaml: no such file or directory");
}

// ---- the id queries ----

struct IdCase {
  const char* name;
  testing::DockerAnswer answer;
  std::optional<std::string> expected;
  const char* ps_message;     // "" for none
  const char* label_message;  // "" for none
};
void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

class IdQueryTest : public DockerCommandLineTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(IdQueryTest, AnswersTheFirstLineOfASuccessfulListing) {
  docker.answer(ps_argv("web"), GetParam().answer);
  docker.answer(label_argv(), GetParam().answer);
  EXPECT_EQ(cli.compose_ps_container_id(compose_file, workdir, "web"), GetParam().expected);
  EXPECT_EQ(cli.find_container_id_by_label("devcontainer.local_folder", "/w/app"), GetParam().expected);
  std::vector<std::string> expected;
  for (const char* message : {GetParam().ps_message, GetParam().label_message})
    if (*message) expected.push_back(message);
  EXPECT_EQ(log.messages(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdQueryTest,
    ::testing::Values(
        IdCase{"one_id", {.out = "3f2a9c\n"}, "3f2a9c", "", ""},
        IdCase{"white_space_only", {.out = " \n\t\n"}, std::nullopt, "", ""},
        IdCase{"two_lines_give_the_first", {.out = "\n  aaa111\nbbb222\n"}, "aaa111", "", ""},
        IdCase{"non_zero_exit_even_with_an_id",
               {.out = "aaa111\n", .err = "  Cannot connect to the Docker daemon\n", .exit = 1},
               std::nullopt,
               "docker compose ps failed for service 'web': Cannot connect to the Docker daemon",
               "docker ps label lookup failed (devcontainer.local_folder=/w/app): Cannot connect to the Docker daemon"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- compose_down ----

TEST_F(DockerCommandLineTest, ComposeDownRunsOneIdenticalChildPerNameAndNoneForNone) {
  cli.compose_down({}, compose_file, workdir);
  EXPECT_TRUE(docker.calls().empty());
  EXPECT_EQ(log.messages(), std::vector<std::string>{"compose_down: no repos to tear down, skipping"});

  log.clear();
  docker.answer(down_argv(), {.err = "Container proj-web-1 Removed\n"});
  cli.compose_down({"api", "web"}, compose_file, workdir);
  const auto calls = docker.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].argv, down_argv());
  EXPECT_EQ(calls[1].argv, down_argv());
  EXPECT_NE(calls[0].pid, calls[1].pid);
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "compose_down: tearing down 2 repo(s) via " + compose_file + " (workdir=" + workdir +
                                    "): ['api', 'web']",
                                "Cleaned up devcontainer for repo 'api'", "Cleaned up devcontainer for repo 'web'"}));
}

TEST_F(DockerCommandLineTest, ATearDownPastItsTimeOutIsLoggedAndTheNextNameFollows) {
  const DockerCommandLine impatient({.query_timeout = 20s, .down_timeout = 300ms});
  docker.answer(down_argv(), {.hang = true});
  testing::RecordingChildObserver children;
  impatient.compose_down({"api", "web"}, compose_file, workdir);
  EXPECT_EQ(children.started().size(), 2u);
  const std::string command = "Command ['docker', 'compose', '-f', '" + compose_file +
                              "', 'down', '--remove-orphans'] timed out after 0.3 seconds";
  const auto messages = log.messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1], "Error cleaning up devcontainer for 'api': " + command);
  EXPECT_EQ(messages[2], "Error cleaning up devcontainer for 'web': " + command);
}

TEST_F(DockerCommandLineTest, NoDockerProgramGivesTheEmptyAnswers) {
  testing::ScopedEnv no_docker("PATH", temp.str().c_str());
  EXPECT_TRUE(cli.compose_config_services(compose_file, workdir).empty());
  EXPECT_EQ(cli.find_container_id_by_label("k", "v"), std::nullopt);
  cli.compose_down({"api"}, compose_file, workdir);
  const auto messages = log.messages();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_TRUE(messages[0].starts_with("Failed to parse compose config: ")) << messages[0];
  EXPECT_TRUE(messages[1].starts_with("Failed to query docker ps by label k=v: ")) << messages[1];
  EXPECT_TRUE(messages[3].starts_with("Error cleaning up devcontainer for 'api': ")) << messages[3];
}

}  // namespace
}  // namespace rirorer::utils
