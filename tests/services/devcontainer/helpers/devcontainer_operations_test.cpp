// The `devcontainer` operations and the compose fallback, through the fake
// `devcontainer`, `npx` and `docker` programs.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <stop_token>
#include <string>
#include <vector>

#include "services/devcontainer/helpers/devcontainer_cli.hpp"
#include "support/core/json_map.hpp"
#include "support/process/errors.hpp"
#include "testing/fake_program.hpp"
#include "testing/fakes/services/devcontainer/helpers/fake_command_tools.hpp"
#include "testing/locations.hpp"
#include "testing/log_capture.hpp"
#include "testing/on_leaving.hpp"
#include "testing/temp_dir.hpp"
#include "testing/utils/fake_docker_scenario.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::services::devcontainer {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Json = testing::FakeProgram::Json;
using Argv = std::vector<std::string>;

constexpr const char* kOperationsLogger = "rirorer.services.devcontainer.helpers.devcontainer_cli";
constexpr const char* kPin = "@devcontainers/cli@0.89.0";

std::string lines_text(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += (text.empty() ? "" : "\n") + ("line" + std::to_string(i));
  return text;
}

// Public: the operation table's rows call into it.
class OperationsTest : public ::testing::Test {
 public:
  // The task's environment with the fakes' variables; PATH holds the fake
  // tool and the fake npx as asked, then this program's PATH.
  CommandContext context(bool devcontainer_on_path = true, bool npx_on_path = true) {
    CommandContext context{.environment = road_environment("task-7"), .tools = time.tools()};
    for (const auto* fake : {&devcontainer, &npx})
      for (const auto& [name, value] : fake->env())
        if (name != "PATH") context.environment[name] = value;
    std::string path = context.environment["PATH"];
    if (npx_on_path) path = testing::fake_program_dir("fake_recorder") + ":" + path;
    if (devcontainer_on_path) path = testing::fake_program_dir("fake_devcontainer") + ":" + path;
    context.environment["PATH"] = path;
    return context;
  }
  std::string base() const { return (dir.path() / "pelverin" / ".devcontainer").string(); }
  std::string repo() const { return (dir.path() / "repos" / "api").string(); }
  std::string config() const { return base() + "/api/devcontainer.json"; }
  std::string log_path(const std::string& name = "run.log") const { return (dir.path() / "logs" / name).string(); }
  // The program and arguments of every call the fake tool or npx received.
  std::vector<Argv> tool_calls() const {
    std::vector<Argv> calls;
    for (const auto* fake : {&devcontainer, &npx})
      for (const auto& record : fake->records()) {
        Argv call{record["program"].get<std::string>()};
        for (const auto& arg : record["argv"]) call.push_back(arg.get<std::string>());
        calls.push_back(call);
      }
    return calls;
  }

  testing::TempDir dir;
  testing::FakeProgram devcontainer{testing::fake_program_dir("fake_devcontainer"), "FAKE_DEVCONTAINER"};
  testing::FakeProgram npx{testing::fake_program_dir("fake_recorder"), "FAKE_RECORDER"};
  testing::FakeCommandTools time;
  testing::LogCapture log{kOperationsLogger};

  void SetUp() override { std::filesystem::create_directories(repo()); }
};

// ---- command lines ----------------------------------------------------------------------

struct ArgvCase {
  const char* name;
  bool devcontainer_on_path;
  std::function<void(OperationsTest&, const CommandContext&)> call;
  std::function<Argv(const OperationsTest&)> arguments;  // after the tool's prefix
};
void PrintTo(const ArgvCase& c, std::ostream* os) { *os << c.name; }

class ArgvTest : public OperationsTest, public ::testing::WithParamInterface<ArgvCase> {};

TEST_P(ArgvTest, TheToolOrThePinnedPackageGetsTheOperationsWords) {
  const ArgvCase& c = GetParam();
  GetParam().call(*this, context(c.devcontainer_on_path));

  Argv expected = c.devcontainer_on_path ? Argv{"devcontainer"} : Argv{"npx", "--no", "--offline", "--", kPin};
  for (const auto& arg : c.arguments(*this)) expected.push_back(arg);
  EXPECT_THAT(tool_calls(), ElementsAre(expected));
  const auto& records = c.devcontainer_on_path ? devcontainer.records() : npx.records();
  EXPECT_EQ(records.at(0)["cwd"], dir.str());
  // npm's update notifier, which asks the registry whatever --offline says,
  // is off for every call through npx.
  if (!c.devcontainer_on_path) {
    EXPECT_EQ(records.at(0)["env"].value("npm_config_update_notifier", ""), "false");
  }
}

void build(OperationsTest& t, const CommandContext& context) {
  run_build(t.config(), t.repo(), t.dir.str(), 10800, t.log_path(), context);
}
Argv build_words(const OperationsTest& t) {
  return {"build", "--workspace-folder", t.repo(), "--config", t.config(), "--log-level", "info"};
}
void up(OperationsTest& t, const CommandContext& context) {
  ensure_container_up(t.base(), "api", t.repo(), t.dir.str(), t.log_path(), context);
}
Argv up_words(const OperationsTest& t) {
  return {"up", "--remove-existing-container", "--workspace-folder", t.repo(), "--config", t.config(), "--log-level",
          "info"};
}
void exec(OperationsTest& t, const CommandContext& context) {
  exec_in_container(t.base(), "api", t.repo(), "true", t.dir.str(), 300, t.log_path(), context);
}
void background_exec(OperationsTest& t, const CommandContext& context) {
  auto [child, pgid] = start_exec_in_container(t.base(), "api", t.repo(), "true", t.dir.str(), t.log_path(), context);
  ASSERT_TRUE(child.wait(10s));
}
Argv exec_words(const OperationsTest& t) {
  return {"exec", "--workspace-folder", t.repo(), "--config", t.config(), "--", "bash", "-c", "true"};
}
// A background run's command carries its mark inside the container.
Argv background_exec_words(const OperationsTest& t) {
  return {"exec",   "--workspace-folder", t.repo(), "--config", t.config(), "--remote-env",
          "PELVERIN_BACKGROUND_RUN=" + t.log_path(), "--", "bash", "-c", "true"};
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ArgvTest,
    ::testing::Values(ArgvCase{"build_with_the_tool", true, build, build_words},
                      ArgvCase{"build_through_npx", false, build, build_words},
                      ArgvCase{"up_with_the_tool", true, up, up_words},
                      ArgvCase{"up_through_npx", false, up, up_words},
                      ArgvCase{"exec_with_the_tool", true, exec, exec_words},
                      ArgvCase{"exec_through_npx", false, exec, exec_words},
                      ArgvCase{"background_exec_with_the_tool", true, background_exec, background_exec_words},
                      ArgvCase{"background_exec_through_npx", false, background_exec, background_exec_words}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OperationsTest, TheToolsPrefixLeavesTheArgumentsAsTheyAre) {
  const Argv args = {"read-configuration", "--workspace-folder", "/w"};
  EXPECT_EQ(build_devcontainer_cmd(args, context(true)), (Argv{"devcontainer", "read-configuration", "--workspace-folder", "/w"}));
  EXPECT_EQ(build_devcontainer_cmd(args, context(false)),
            (Argv{"npx", "--no", "--offline", "--", kPin, "read-configuration", "--workspace-folder", "/w"}));
  EXPECT_EQ(args, (Argv{"read-configuration", "--workspace-folder", "/w"}));
}

// ---- the exec result ---------------------------------------------------------------------

struct ExecCase {
  const char* name;
  std::string command;
  std::int64_t total_lines;
  bool truncated;
  std::string tail;
};
void PrintTo(const ExecCase& c, std::ostream* os) { *os << c.name; }

class ExecResultTest : public OperationsTest, public ::testing::WithParamInterface<ExecCase> {};

TEST_P(ExecResultTest, CountsAndCutsTheKeptLines) {
  const ExecCase& c = GetParam();
  const ExecResult result = exec_in_container(base(), "api", repo(), c.command, dir.str(), 300, log_path(), context());
  EXPECT_EQ(result, (ExecResult{0, "api", log_path(), c.tail, c.total_lines, c.truncated, std::nullopt}));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ExecResultTest,
    ::testing::Values(ExecCase{"200_lines_are_whole", "seq -f line%g 1 200", 200, false, lines_text(1, 200)},
                      ExecCase{"201_lines_are_cut", "seq -f line%g 1 201", 201, true, lines_text(2, 201)},
                      ExecCase{"blank_lines_count_nowhere", "printf 'a\\n\\n  \\n\\t\\nb\\n'", 2, false, "a\nb"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OperationsTest, TheExecResultKeepsItsKeysInOrderAndNamesAReasonOnlyWhenOneIsGiven) {
  ExecResult result{124, "api", "/l/run.log", "Command timed out after 300s", 0, false, std::nullopt};
  EXPECT_EQ(core::to_dict(result).dump(),
            R"({"exit_code":124,"repo":"api","output_file":"/l/run.log","output_tail":"Command timed out after 300s",)"
            R"("total_lines":0,"output_truncated":false})");
  result.failure_reason = "command_timeout";
  EXPECT_EQ(core::to_dict(result).back(), "command_timeout");
}

TEST_F(OperationsTest, TheLogLineShowsTheFirst120CharactersAndTheCommandRunsWhole) {
  const std::string command = "echo " + std::string(125, 'x');
  const auto result = exec_in_container(base(), "api", repo(), command, dir.str(), 300, log_path(), context());

  EXPECT_EQ(result.output_tail, std::string(125, 'x'));
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              ElementsAre("devcontainer exec: repo='api' workspace-folder=" + repo() + " config=" + config() +
                          " cmd='" + command.substr(0, 120) + "' (log=" + log_path() + ")"));
  EXPECT_EQ(devcontainer.records().at(0)["argv"].back(), command);
}

// A foreground exec of either kind whose command never ends.
struct HangingExecCase {
  const char* name;
  bool by_inactivity;  // else by the wall-clock limit
  bool through_docker;
};
void PrintTo(const HangingExecCase& c, std::ostream* os) { *os << c.name; }

class HangingExecTest : public OperationsTest, public ::testing::WithParamInterface<HangingExecCase> {};

TEST_P(HangingExecTest, ReturnsTheTimeOutFormNamingTheWallClockLimit) {
  const HangingExecCase& c = GetParam();
  testing::FakeDockerScenario docker(testing::fake_program_dir("fake_docker"));
  testing::ScopedEnv container("FAKE_DOCKER_CONTAINER", "rirorer-nodeps-task-7-api");
  std::stop_source stop;
  auto ctx = context();
  ctx.stop = stop.get_token();
  time.signals.awaits_end_after(SIGTERM);
  // An inactivity run prints nothing: its silence then counts from the
  // watchdog's start on the fake clock, whenever the child gets to run.
  const std::string command = c.by_inactivity ? "exec sleep 1000" : "echo started; exec sleep 1000";
  auto run = std::async(std::launch::async, [&] {
    return c.through_docker ? docker_exec_in_container("rirorer-nodeps-task-7-api", "", "api", command, dir.str(), 300,
                                                       log_path(), ctx)
                            : exec_in_container(base(), "api", repo(), command, dir.str(), 300, log_path(), ctx);
  });
  // The limits wait for the test; a stop ends the child's group as they do.
  const testing::OnLeaving end_the_run{[&] { stop.request_stop(); }};
  if (!c.by_inactivity) {
    ASSERT_TRUE(log.wait_for("[RUN - api] started"));
  }
  if (c.by_inactivity) {
    time.event(1).await_waiting(1);
    time.clock.advance(core::Seconds(NO_OUTPUT_TIMEOUT_SECONDS));
    time.event(1).tick_last();
  } else {
    time.event(0).await_waiting(1);
    time.event(0).tick_last();
  }

  EXPECT_EQ(run.get(), (ExecResult{124, "api", log_path(), "Command timed out after 300s", 0, false, std::nullopt}));
  EXPECT_EQ(dir.read("logs/run.log"), c.by_inactivity ? "" : "started\n");
}

INSTANTIATE_TEST_SUITE_P(Limits, HangingExecTest,
                         ::testing::Values(HangingExecCase{"devcontainer_wall_clock", false, false},
                                           HangingExecCase{"devcontainer_inactivity", true, false},
                                           HangingExecCase{"docker_wall_clock", false, true},
                                           HangingExecCase{"docker_inactivity", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OperationsTest, AToolThatCannotStartGivesTheOtherFailureForm) {
  auto ctx = context(false, false);
  ctx.environment["PATH"] = "/nonexistent";
  std::string failure;
  try {
    process::spawn({.argv = {"npx"}, .env = ctx.environment, .inherit_env = false});
  } catch (const std::exception& error) {
    failure = error.what();
  }
  ASSERT_FALSE(failure.empty());

  EXPECT_EQ(exec_in_container(base(), "api", repo(), "true", dir.str(), 300, log_path(), ctx),
            (ExecResult{1, "api", log_path(), failure, 0, false, std::nullopt}));
  const auto docker = docker_exec_in_container("c", "", "api", "true", dir.str(), 300, log_path(), ctx);
  EXPECT_EQ(docker.exit_code, 1);
  EXPECT_THAT(docker.output_tail, ::testing::HasSubstr("docker"));
}

// ---- bringing a container up -------------------------------------------------------------

TEST_F(OperationsTest, UpPastItsLimitFailsWithTheLimitInOneDecimal) {
  devcontainer.set_scenario({{"up", {{"lines", {{{"text", "starting"}}}}, {"silent", true}}}});
  time.signals.awaits_end_after(SIGTERM);
  auto ctx = context();
  auto up = std::async(std::launch::async, [&] {
    ensure_container_up(base(), "r", repo(), dir.str(), log_path(), ctx, 90);
  });
  time.event(0).await_waiting(1);
  EXPECT_EQ(time.event(0).waits(), std::vector<double>{90.0});
  time.event(0).tick_last();

  try {
    up.get();
    FAIL() << "no failure";
  } catch (const core::RuntimeError& error) {
    EXPECT_STREQ(error.what(), "devcontainer up timed out for 'r' after 90.0s");
  }
  EXPECT_THAT(log.messages(logging::ERROR_UI), IsEmpty());
}

TEST_F(OperationsTest, AFailedUpLogsTheLast500CharactersOfItsTailAndFailsWithoutThem) {
  const std::string line = std::string(1500, 'a') + std::string(500, 'b');
  devcontainer.set_scenario({{"up", {{"lines", {{{"text", line}}}}, {"exit", 1}}}});

  try {
    ensure_container_up(base(), "api", repo(), dir.str(), log_path(), context());
    FAIL() << "no failure";
  } catch (const core::RuntimeError& error) {
    EXPECT_EQ(std::string(error.what()), "devcontainer up failed for 'api' (exit=1, log=" + log_path() + ")");
  }
  EXPECT_THAT(log.messages(logging::ERROR_UI),
              ElementsAre("devcontainer up failed for 'api' (exit=1, log=" + log_path() + "): " + std::string(500, 'b')));
}

TEST_F(OperationsTest, ASuccessfulUpSaysSo) {
  ensure_container_up(base(), "api", repo(), dir.str(), log_path(), context());
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              ElementsAre("devcontainer up: repo='api' workspace-folder=" + repo() + " config=" + config() +
                              " (log=" + log_path() + ")",
                          "devcontainer up successful for repo 'api'"));
}

// ---- background runs ---------------------------------------------------------------------

TEST_F(OperationsTest, ABackgroundRunWritesRawOutputIntoAnEmptiedFileAndLeadsItsGroup) {
  const std::string path = (dir.path() / "logs" / "new" / "bg.log").string();
  auto ctx = context();
  for (const char* previous : {"", "old output that must go\n"}) {
    if (*previous) dir.write("logs/new/bg.log", previous);
    log.clear();
    auto [child, pgid] =
        start_exec_in_container(base(), "api", repo(), "printf 'a\\n\\n  API_TOKEN=x  \\n'", dir.str(), path, ctx);
    EXPECT_EQ(pgid, child.pid());
    ASSERT_TRUE(child.wait(10s));
    EXPECT_EQ(dir.read("logs/new/bg.log"), "a\n\n  API_TOKEN=x  \n");
    EXPECT_EQ(log.messages(logging::DEBUG_UI).back(), "start_exec_in_container: repo='api' pid=" +
                                                          std::to_string(pgid) + " pgid=" + std::to_string(pgid) +
                                                          " log=" + path);
  }
}

TEST_F(OperationsTest, ABackgroundRunThatCannotStartLeavesAnEmptyFile) {
  auto ctx = context(false, false);
  ctx.environment["PATH"] = "/nonexistent";
  dir.write("logs/bg.log", "old\n");
  EXPECT_THROW(start_exec_in_container(base(), "api", repo(), "true", dir.str(), log_path("bg.log"), ctx),
               process::ProgramNotFoundError);
  EXPECT_EQ(dir.read("logs/bg.log"), "");
}

// ---- the compose fallback ----------------------------------------------------------------

struct NameCase {
  const char* name;
  std::string service;
  std::string project;
  std::string container;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class NoDepsNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NoDepsNameTest, ReplacesEachCharacterOutsideTheAllowedSetByOneDash) {
  EXPECT_EQ(no_deps_container_name(GetParam().service, GetParam().project), GetParam().container);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NoDepsNameTest,
    ::testing::Values(NameCase{"blank_and_slash", "web app/2", "", "rirorer-nodeps-web-app-2"},
                      NameCase{"the_dot_stays", "api:2.1", "", "rirorer-nodeps-api-2.1"},
                      NameCase{"runs_are_not_merged", "a  b", "", "rirorer-nodeps-a--b"},
                      NameCase{"empty", "", "", "rirorer-nodeps-"},
                      NameCase{"one_dash_per_character", "café日", "", "rirorer-nodeps-caf--"},
                      NameCase{"case_and_underscore_stay", "My_Svc", "", "rirorer-nodeps-My_Svc"},
                      NameCase{"the_tasks_project_first", "web", "task 7", "rirorer-nodeps-task-7-web"}),
    [](const auto& info) { return std::string(info.param.name); });

class ComposeFallbackTest : public OperationsTest {
 protected:
  // The stale removal goes unanswered (the fake then fails it), which the
  // operation passes over, unless a test answers it.
  std::string compose() const { return (dir.path() / "pelverin" / "docker-compose.yml").string(); }
  Argv compose_run(const Argv& mount) const {
    Argv argv = {"compose", "-f", compose(), "run", "-d", "--no-deps", "--name", kName, "--entrypoint", "sleep"};
    argv.insert(argv.end(), mount.begin(), mount.end());
    argv.insert(argv.end(), {"web", "infinity"});
    return argv;
  }
  std::vector<Argv> docker_calls() const {
    std::vector<Argv> calls;
    for (const auto& call : docker.calls()) calls.push_back(call.argv);
    return calls;
  }

  static constexpr const char* kName = "rirorer-nodeps-task-7-web";
  testing::FakeDockerScenario docker{testing::fake_program_dir("fake_docker"),
                                     {"PELVERIN_GIT_TOKEN", "DC_COPIED_SECRET", "PATH", "COMPOSE_PROJECT_NAME"}};
};

struct MountCase {
  const char* name;
  std::string repo_path;
  std::string workspace_folder;
  double timeout;
  double removal_limit;
  Argv mount;
};
void PrintTo(const MountCase& c, std::ostream* os) { *os << c.name; }

class MountTest : public ComposeFallbackTest, public ::testing::WithParamInterface<MountCase> {};

TEST_P(MountTest, RemovesTheStaleContainerThenRunsTheServiceAlone) {
  const MountCase& c = GetParam();
  docker.answer(compose_run(c.mount), {.out = "abc123\n"});

  const auto result = up_service_no_deps(compose(), "web", dir.str(), c.timeout, log_path(), context(), c.repo_path,
                                         c.workspace_folder);

  EXPECT_EQ(result, (std::pair<int, std::string>{0, "abc123"}));
  EXPECT_THAT(docker_calls(), ElementsAre(Argv{"rm", "-f", kName}, compose_run(c.mount)));
  EXPECT_EQ(time.event(0).waits(), std::vector<double>{c.removal_limit});
  EXPECT_EQ(time.event(1).waits(), std::vector<double>{c.timeout});  // all the budget is left for the run
  EXPECT_EQ(log.messages(logging::DEBUG_UI).back(),
            "docker compose run --no-deps: service='web' name='" + std::string(kName) + "' mount='" + c.repo_path +
                ":" + c.workspace_folder + "' compose=" + compose() + " (log=" + log_path() + ")");
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, MountTest,
    ::testing::Values(MountCase{"both_given_mount", "/r/api", "/workspace", 600, 60, {"-v", "/r/api:/workspace", "-w", "/workspace"}},
                      MountCase{"no_workspace_folder_no_mount", "/r/api", "", 30, 30, {}},
                      MountCase{"no_repo_path_no_mount", "", "/workspace", 30, 30, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComposeFallbackTest, AStaleRemovalThatSpendsTheBudgetNeverStartsCompose) {
  docker.answer({"rm", "-f", kName}, {.hang = true});
  auto ctx = context();
  auto up = std::async(std::launch::async, [&] { return up_service_no_deps(compose(), "web", dir.str(), 30, log_path(), ctx); });
  time.event(0).await_waiting(1);
  time.clock.advance(core::Seconds(30));
  time.event(0).tick_last();

  try {
    up.get();
    FAIL() << "no time-out";
  } catch (const CommandTimeoutError& error) {
    EXPECT_EQ(error.cmd(), (Argv{"docker", "compose", "-f", compose(), "run", "-d", "--no-deps", "--name", kName,
                                 "--entrypoint", "sleep", "web", "infinity"}));
    EXPECT_EQ(error.timeout(), 30.0);
  }
  // The removal may be killed before it has recorded itself; compose never ran.
  EXPECT_THAT(docker_calls(), ::testing::Each(Argv{"rm", "-f", kName}));
  EXPECT_EQ(log.messages(logging::DEBUG_UI).front(),
            "stale --no-deps container cleanup for '" + std::string(kName) +
                "' failed: Command 'docker rm -f " + kName + "' timed out after 30.0 seconds");
}

TEST_F(ComposeFallbackTest, AFailingComposeRunComesBackAsExitCodeAndTail) {
  docker.answer(compose_run({}), {.err = "no such service: web\n", .exit = 1});
  EXPECT_EQ(up_service_no_deps(compose(), "web", dir.str(), 600, log_path(), context()),
            (std::pair<int, std::string>{1, "no such service: web"}));
}

TEST_F(ComposeFallbackTest, DockerExecRunsInTheGivenFolderAndShowsTwelveCharactersOfTheId) {
  const std::string id(64, 'f');
  testing::ScopedEnv container("FAKE_DOCKER_CONTAINER", id.c_str());
  testing::ScopedEnv default_folder("FAKE_DOCKER_WORKDIR", dir.str().c_str());
  std::filesystem::create_directories(dir.path() / "src");

  const auto in_folder = docker_exec_in_container(id, (dir.path() / "src").string(), "api", "pwd", dir.str(), 300,
                                                  log_path(), context());
  const auto in_default = docker_exec_in_container(id, "", "api", "pwd", dir.str(), 300, log_path(), context());

  EXPECT_EQ(in_folder.output_tail, (dir.path() / "src").string());
  EXPECT_EQ(in_default.output_tail, dir.str());
  EXPECT_THAT(docker_calls(), ElementsAre(Argv{"exec", "-w", (dir.path() / "src").string(), id, "bash", "-c", "pwd"},
                                          Argv{"exec", id, "bash", "-c", "pwd"}));
  EXPECT_EQ(log.messages(logging::DEBUG_UI).back(),
            "docker exec: repo='api' container=ffffffffffff cmd='pwd' (log=" + log_path() + ")");
}

// ---- what the children's environments hold ---------------------------------------------

TEST_F(ComposeFallbackTest, NoChildGetsTheWorkersCredentialsOrARegisteredSecret) {
  utils::register_secret("dc-registered-canary-5519");
  testing::ScopedEnv git_token("PELVERIN_GIT_TOKEN", "dc-git-canary-5519");
  testing::ScopedEnv copied("DC_COPIED_SECRET", "url=https://x:dc-registered-canary-5519@host");
  testing::ScopedEnv container("FAKE_DOCKER_CONTAINER", kName);
  docker.answer(compose_run({}), {});
  const auto ctx = context(true, true);

  exec_in_container(base(), "api", repo(), "true", dir.str(), 300, log_path(), ctx);
  up_service_no_deps(compose(), "web", dir.str(), 600, log_path(), ctx);
  docker_exec_in_container(kName, "", "api", "true", dir.str(), 300, log_path(), ctx);
  auto through_npx = context(false, true);
  check_cli_available(dir.str(), through_npx);

  std::vector<Json> environments;
  for (const auto& record : devcontainer.records()) environments.push_back(record["env"]);
  for (const auto& record : npx.records()) environments.push_back(record["env"]);
  ASSERT_EQ(environments.size(), 2u);
  for (const auto& env : environments) {
    EXPECT_FALSE(env.contains("PELVERIN_GIT_TOKEN"));
    EXPECT_FALSE(env.contains("DC_COPIED_SECRET"));
    EXPECT_EQ(env["COMPOSE_PROJECT_NAME"], "task-7");
    EXPECT_TRUE(env.contains("PATH"));
  }
  const auto calls = docker.calls();
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& call : calls) {
    EXPECT_EQ(call.env.at("PELVERIN_GIT_TOKEN"), std::nullopt);
    EXPECT_EQ(call.env.at("DC_COPIED_SECRET"), std::nullopt);
    EXPECT_EQ(call.env.at("COMPOSE_PROJECT_NAME"), "task-7");
    EXPECT_NE(call.env.at("PATH"), std::nullopt);
  }
}

}  // namespace
}  // namespace rirorer::services::devcontainer
