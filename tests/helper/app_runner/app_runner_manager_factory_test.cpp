/*
 * Checks how the factory chooses between a compose project and a start script. Each test writes
 * files into a temporary project folder, builds a manager from them and inspects the runner inside
 * it together with the entry point and ports. Compose managers are replaced by recording ones, and
 * apart from the last test, which runs a real script, nothing is started. The table of ChoiceCase
 * rows covers the choice itself; the single tests cover repeated builds, file modes, errors and a
 * folder name with shell characters.
 */
#include "helper/app_runner/app_runner_manager_factory.hpp"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "helper/app_runner/docker_webapp_runner.hpp"
#include "helper/app_runner/webapp_runner.hpp"
#include "helper/script_runner/script_runner.hpp"
#include "support/core/errors.hpp"
#include "testing/fakes/helper/app_runner/recording_compose_manager.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/fakes/utils/recording_process_registration.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "support/http/curl_http_client.hpp"

namespace rirorer::helper::app_runner {
namespace {

namespace fs = std::filesystem;
using data::StartupAppStrategy;
using ::testing::HasSubstr;

const std::string kMainApp3000 = "services:\n  main_app:\n    image: app\n    ports:\n      - \"3000:80\"\n";
// The marker's path is relative, so where it appears tells in which working directory the script
// ran.
const std::string kRunSh = "#!/bin/bash\necho ran > marker\n";

class FactoryTest : public ::testing::Test {
 protected:
  std::unique_ptr<DefaultAppRunnerManagerFactory> make(StartupAppStrategy strategy,
                                                       std::optional<std::string> startup_file = std::nullopt) {
    AppRunnerCollaborators collaborators{.registration = &registry,
                                         .start_sleeper = &sleeper,
                                         .cleanup_sleeper = &sleeper,
                                         .http_client = std::make_shared<http::CurlHttpClient>()};
    collaborators.make_compose_manager = [this](const std::string& file, const std::optional<std::string>& env,
                                                const std::optional<std::string>& log_dir) {
      // Keeps the arguments of each request, with "-" for an absent optional, so that a test can
      // tell a missing value from an empty one.
      compose_requests.push_back({file, env.value_or("-"), log_dir.value_or("-")});
      auto compose = std::make_shared<testing::RecordingComposeManager>();
      compose->file = file;
      return compose;
    };
    return std::make_unique<DefaultAppRunnerManagerFactory>(
        project_path(), (logs.path() / "app_logs").string(), std::move(startup_file), "http://configured/",
        std::vector<int>{9000}, strategy, "/env/.env", std::move(collaborators));
  }
  // Virtual so that a derived fixture can put the project into a folder of another name; make()
  // asks for it when it builds the factory.
  virtual std::string project_path() const { return project.str(); }
  // Gives the start script's command, or an empty string when the runner is not a WebAppRunner. A
  // manager of another type makes the reference cast throw std::bad_cast.
  std::string script_of(const AppRunnerManager& manager) const {
    const auto& runner = *dynamic_cast<const DefaultAppRunnerManager&>(manager).app_runner();
    const auto* web = dynamic_cast<const WebAppRunner*>(&runner);
    return web ? web->script_runner()->command() : "";
  }
  // Null when the manager holds another kind of runner, so callers check the pointer before using
  // it.
  const DockerWebAppRunner* compose_runner(const AppRunnerManager& manager) const {
    return dynamic_cast<const DockerWebAppRunner*>(
        dynamic_cast<const DefaultAppRunnerManager&>(manager).app_runner().get());
  }

  testing::TempDir project;
  testing::TempDir logs;
  testing::RecordingProcessRegistration registry;
  testing::RecordingSleeper sleeper;
  // One row per compose manager requested: compose file, env file, log folder. It stays empty in
  // script mode.
  std::vector<std::vector<std::string>> compose_requests;
  testing::ScopedEnv in_docker{"QUORVELTA_RIRORER_IN_DOCKER", nullptr};
  testing::ScopedEnv entry_port{"RIRORER_ENTRYPOINT_PORT", nullptr};
};

// One row of the table: the project's files and settings, then what the build must give. Exactly
// one of compose_file and script is filled, and an empty script selects the compose checks.
struct ChoiceCase {
  const char* name;
  StartupAppStrategy strategy;
  std::map<std::string, std::string> files;  // relative path -> content
  std::optional<std::string> startup_file;
  std::string compose_file;  // relative; empty: script mode
  std::string script;        // relative; empty: compose mode
  std::string entry_point;
  std::vector<int> ports;
  // True only where the build itself wrote the folder, which here are the two rows with no files
  // at all.
  bool pelverin_created;
  // Expected when compose was asked for and no compose file was found, even if the bootstrap then
  // ends in compose mode.
  bool warning;
};

class FactoryChoiceTest : public FactoryTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(FactoryChoiceTest, TheModeFollowsTheStrategyAndTheProjectsFiles) {
  const ChoiceCase& c = GetParam();
  // The files must be in place before the build, which looks at the folder to make its choice.
  for (const auto& [path, content] : c.files) project.write(path, content);
  auto factory = make(c.strategy, c.startup_file);
  // Opened before the build, so that the lines logged during the choice are caught.
  testing::LogCapture log("rirorer.helper.app_runner.app_runner_manager_factory");
  auto [manager, entry_point] = factory->build_app_run_manager();
  ASSERT_TRUE(manager);
  EXPECT_EQ(entry_point, c.entry_point);
  EXPECT_EQ(dynamic_cast<DefaultAppRunnerManager&>(*manager).process_ports(), c.ports);
  EXPECT_EQ(manager->get_pelverin_created(), c.pelverin_created);
  EXPECT_EQ(log.contains("Docker Compose file not found. Fallback to using ssh script."), c.warning);
  // The search is tied to the strategy and not to the outcome: the script strategy may end in
  // compose mode through the bootstrap without logging a search.
  EXPECT_EQ(log.contains("Finding docker compose file on "), c.strategy == StartupAppStrategy::USING_DOCKER_COMPOSE);
  if (c.script.empty()) {
    const auto* runner = compose_runner(*manager);
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->compose_file(), (project.path() / c.compose_file).string());
    EXPECT_EQ(runner->get_name(), "docker-" + c.entry_point);
    // A fatal check, because indexing the first row of an empty list would be undefined behaviour.
    ASSERT_EQ(compose_requests.size(), 1u);
    EXPECT_EQ(compose_requests[0], (std::vector<std::string>{runner->compose_file(), "/env/.env",
                                                             (logs.path() / "app_logs").string()}));
  } else {
    // The command is the plain joined path, with no quoting even when the script's name holds a
    // blank.
    EXPECT_EQ(script_of(*manager), project.str() + "/" + c.script);
    EXPECT_TRUE(compose_requests.empty());
  }
}

const std::map<std::string, std::string> kRunShOnly = {{"run.sh", kRunSh}};

// The rows fix the search order. A compose file at the project's root does not count. The folder
// .qv-rirorer is searched only when pelverin is absent: with pelverin/notes.txt present, its
// compose file is passed over and run.sh is used. With neither a compose file nor a script, either
// strategy bootstraps pelverin/docker-compose.yml on port 8080. A startup file is trimmed at both
// ends but keeps inner blanks, and one that is blank throughout, such as "  \n", falls back to
// run.sh.
INSTANTIATE_TEST_SUITE_P(
    Cases, FactoryChoiceTest,
    ::testing::Values(
        ChoiceCase{"ComposeInTheAgentFolder", StartupAppStrategy::USING_DOCKER_COMPOSE,
                   {{"pelverin/compose.yaml", kMainApp3000}, {"run.sh", kRunSh}}, std::nullopt,
                   "pelverin/compose.yaml", "", "http://self:3000/", {3000}, false, false},
        ChoiceCase{"ComposeOnlyAtTheRootFallsBackToTheScript", StartupAppStrategy::USING_DOCKER_COMPOSE,
                   {{"docker-compose.yml", kMainApp3000}, {"run.sh", kRunSh}}, std::nullopt, "", "run.sh",
                   "http://configured/", {9000}, false, true},
        ChoiceCase{"ScriptStrategyIgnoresACompose", StartupAppStrategy::USING_SH_STARTUP_SCRIPT,
                   {{"pelverin/docker-compose.yml", kMainApp3000}, {"run.sh", kRunSh}}, std::nullopt, "", "run.sh",
                   "http://configured/", {9000}, false, false},
        ChoiceCase{"OldToolFolderNotSearchedBesideTheAgentFolder", StartupAppStrategy::USING_DOCKER_COMPOSE,
                   {{"pelverin/notes.txt", "x"}, {".qv-rirorer/docker-compose.yml", kMainApp3000}, {"run.sh", kRunSh}},
                   std::nullopt, "", "run.sh", "http://configured/", {9000}, false, true},
        ChoiceCase{"OldToolFolderAlone", StartupAppStrategy::USING_DOCKER_COMPOSE,
                   {{".qv-rirorer/docker-compose.yml", kMainApp3000}}, std::nullopt, ".qv-rirorer/docker-compose.yml",
                   "", "http://self:3000/", {3000}, false, false},
        ChoiceCase{"NoScriptBootstrapsTheAgentFolder", StartupAppStrategy::USING_DOCKER_COMPOSE, {}, std::nullopt,
                   "pelverin/docker-compose.yml", "", "http://self:8080/", {8080}, true, true},
        ChoiceCase{"NoScriptBootstrapsWithTheScriptStrategyToo", StartupAppStrategy::USING_SH_STARTUP_SCRIPT, {},
                   std::nullopt, "pelverin/docker-compose.yml", "", "http://self:8080/", {8080}, true, false},
        ChoiceCase{"StartupFileIsTrimmed", StartupAppStrategy::USING_SH_STARTUP_SCRIPT,
                   {{"scripts/start app.sh", kRunSh}}, " \tscripts/start app.sh\n", "", "scripts/start app.sh",
                   "http://configured/", {9000}, false, false},
        ChoiceCase{"BlankStartupFileMeansRunSh", StartupAppStrategy::USING_SH_STARTUP_SCRIPT, kRunShOnly, "  \n",
                   "", "run.sh", "http://configured/", {9000}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The flag tells what this one build wrote, not whether the folder exists: the second build finds
// the first one's files and reports false.
TEST_F(FactoryTest, ASecondBuildAfterTheBootstrapWroteNothing) {
  auto factory = make(StartupAppStrategy::USING_SH_STARTUP_SCRIPT);
  EXPECT_TRUE(factory->build_app_run_manager().first->get_pelverin_created());
  EXPECT_FALSE(factory->build_app_run_manager().first->get_pelverin_created());
  // make() only names this folder below the temporary one, so its presence shows that the factory
  // created it.
  EXPECT_TRUE(fs::is_directory(logs.path() / "app_logs"));
}

TEST_F(FactoryTest, OnlyTheOwnerExecuteBitIsAdded) {
  const std::string script = project.write("run.sh", kRunSh).string();
  // The modes are octal. 0640 gains 0100 and becomes 0740, and 0604 becomes 0704, with the bits of
  // group and others unchanged; 0750 already has the owner's bit and must stay as it is.
  for (auto [before, after] : {std::pair{0640, 0740}, std::pair{0750, 0750}, std::pair{0604, 0704}}) {
    ::chmod(script.c_str(), static_cast<mode_t>(before));
    // A new capture for each round, or the line logged for 0640 would still be found in the 0750
    // round, which expects none.
    testing::LogCapture log("rirorer.helper.app_runner.app_runner_manager_factory");
    make(StartupAppStrategy::USING_SH_STARTUP_SCRIPT)->build_app_run_manager();
    // On failure the starting mode is printed in decimal, so 0640 shows as 416.
    EXPECT_EQ(static_cast<int>(fs::status(script).permissions()), after) << before;
    EXPECT_EQ(log.contains("Added execute permission to " + script), before != after) << before;
  }
}

TEST_F(FactoryTest, AComposeFileWithoutMainAppKeepsTheConfiguredAddress) {
  project.write("pelverin/docker-compose.yml", "services:\n  web:\n    ports:\n      - \"80:80\"\n");
  auto factory = make(StartupAppStrategy::USING_DOCKER_COMPOSE);
  try {
    factory->build_app_run_manager();
    FAIL() << "no error";
  } catch (const core::RuntimeError& error) {
    // The missing service is reported inside the setup's own message, unlike the missing file in
    // the next test.
    EXPECT_STREQ(error.what(), "Failed to setup Docker app runner: No service found with name starting with 'main_app'");
  }
  // The failed build must leave the factory's address and ports as configured, not half replaced.
  EXPECT_EQ(factory->entry_point(), "http://configured/");
  EXPECT_EQ(factory->process_ports(), std::vector<int>{9000});
}

TEST_F(FactoryTest, AMissingComposeFileIsRaisedUnwrapped) {
  auto factory = make(StartupAppStrategy::USING_DOCKER_COMPOSE);
  const std::string missing = project.str() + "/nowhere/docker-compose.yml";
  try {
    // Called directly, because a build on this empty project would bootstrap a compose file and
    // never meet a missing one.
    factory->setup_docker_app_runner(missing);
    FAIL() << "no error";
  } catch (const core::FileNotFoundError& error) {
    EXPECT_EQ(error.what(), "Docker compose file not found " + missing);
  }
}

// A project folder whose name holds a blank and a ';'.
class OddFolderFactoryTest : public FactoryTest {
 protected:
  // Read by a shell without quoting, this path would split at the blanks and run "touch pwned" as
  // a second command.
  std::string project_path() const override { return (project.path() / "my app; touch pwned").string(); }
};

TEST_F(OddFolderFactoryTest, TheStartScriptRunsAsItselfAndNothingElse) {
  // The fixture creates only the parent folder, and a file stream does not create missing
  // directories.
  fs::create_directories(project_path());
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // runs. It is created without an execute bit, which the build then adds.
  std::ofstream(project_path() + "/run.sh") << kRunSh;
  auto [manager, entry_point] = make(StartupAppStrategy::USING_SH_STARTUP_SCRIPT)->build_app_run_manager();
  const auto& runner = dynamic_cast<const WebAppRunner&>(*dynamic_cast<DefaultAppRunnerManager&>(*manager).app_runner());
  EXPECT_EQ(runner.script_runner()->command(), project_path() + "/run.sh");
  // Runs the script directly, past the manager and its wait for the application to answer.
  runner.script_runner()->run();
  // The marker in the project folder shows that the script ran, and ran with that folder as its
  // working directory.
  EXPECT_TRUE(fs::exists(project_path() + "/marker"));
  EXPECT_FALSE(fs::exists(project_path() + "/pwned"));
  // The parent folder is checked too, since a split command could have run from there.
  EXPECT_FALSE(fs::exists(project.path() / "pwned"));
}

}  // namespace
}  // namespace rirorer::helper::app_runner
