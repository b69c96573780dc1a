// The build runner through the fake `devcontainer` tool: the records it
// writes, the log lines, the order of a batch and its failures. Time and
// the limits' events are the fake command tools', so nothing waits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "services/devcontainer/build_runner.hpp"
#include "support/core/errors.hpp"
#include "testing/fake_program.hpp"
#include "testing/fakes/services/devcontainer/helpers/fake_command_tools.hpp"
#include "testing/fakes/utils/fake_docker_cli.hpp"
#include "testing/locations.hpp"
#include "testing/log_capture.hpp"
#include "testing/on_leaving.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::services::devcontainer {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Json = testing::FakeProgram::Json;
using States = std::vector<std::shared_ptr<RepoDevContainerState>>;

constexpr const char* kRunnerLogger = "rirorer.services.devcontainer.build_runner";

// Joins a BuildRunner to fakes: `devcontainer` plays the scripted builds, `time` gives the events
// that stand for the limits, `stop` feeds the stop token, and the log-path factory notes its calls
// in `asked`. `log` captures the runner's own logger for exact message lists, while `all` captures
// the parent name, where the streamed build output is looked for.
class BuildRunnerTest : public ::testing::Test {
 protected:
  std::string repo(const std::string& name) const { return (dir.path() / "repos" / name).string(); }
  // A service without a name takes the repository's, so a test names a service only when it needs
  // further settings such as an image.
  std::shared_ptr<RepoDevContainerState> state(const std::string& name, utils::ComposeService service = {}) {
    if (service.name.empty()) service.name = name;
    return std::make_shared<RepoDevContainerState>(name, repo(name), std::move(service), "/workspace");
  }
  // The scenario's answer for one repository's build.
  static Json answer(std::initializer_list<const char*> lines, int exit = 0) {
    // For {"step 1", "boom"} and exit 1 this gives {"lines": [{"text": "step 1"}, {"text":
    // "boom"}], "exit": 1}. Starting from an explicit array keeps "lines" an array even when there
    // are none.
    Json played = Json::array();
    for (const char* line : lines) played.push_back({{"text", line}});
    return {{"lines", played}, {"exit", exit}};
  }
  // A key with the folder answers for that repository alone; tests put a bare "build" beside it
  // for the others.
  std::string build_key(const std::string& name) const { return "build " + repo(name); }

  BuildRunner runner(PermissionOptions permissions = {}) {
    CommandContext context{.environment = devcontainer.env(), .tools = time.tools(), .stop = stop.get_token()};
    return BuildRunner(BuildPaths::from_pelverin_dir(dir.str(), pelverin()),
                       [this](const std::string& repo_name, const std::string& kind) {
                         // Noted before the refusal below, so a call that throws is counted in
                         // `asked` too.
                         asked.push_back(repo_name + " " + kind);
                         if (refused_log_path == repo_name) throw core::OSError("no log path for " + repo_name);
                         return (dir.path() / "logs" / (repo_name + "-" + kind + ".log")).string();
                       },
                       {.context = context, .docker = &docker, .permissions = std::move(permissions)});
  }
  std::string pelverin() const { return (dir.path() / "app" / "pelverin").string(); }
  // The --workspace-folder of every build the tool got, in order.
  std::vector<std::string> built() const {
    std::vector<std::string> folders;
    // The arguments start with `build --workspace-folder <folder>`, which puts the folder at index
    // 2.
    for (const auto& call : devcontainer.calls()) folders.push_back(call.at(2));
    return folders;
  }

  testing::TempDir dir;
  testing::FakeProgram devcontainer{testing::fake_program_dir("fake_devcontainer"), "FAKE_DEVCONTAINER"};
  testing::FakeCommandTools time;
  testing::FakeDockerCli docker;
  std::stop_source stop;
  std::vector<std::string> asked;  // the log-path factory's calls
  std::string refused_log_path;    // a repository whose log path cannot be made
  testing::LogCapture log{kRunnerLogger};
  testing::LogCapture all{"rirorer.services.devcontainer"};
};

TEST_F(BuildRunnerTest, AnEmptyBatchBuildsNothingAndSumsUpAsASuccess) {
  EXPECT_THAT(runner().run_all({}, 10800), IsEmpty());
  EXPECT_THAT(devcontainer.calls(), IsEmpty());
  EXPECT_THAT(log.messages(), ElementsAre("All devcontainer builds completed successfully (0.00s)"));
}

TEST_F(BuildRunnerTest, AFailedBuildIsRecordedAndTheNextOneStillRuns) {
  // The first build exits 1 and the second succeeds, so the order shows that a failure doesn't end
  // the batch.
  devcontainer.set_scenario({{build_key("api"), answer({"step 1", "boom"}, 1)}, {"build", answer({"done"})}});
  const States states = {state("api"), state("web")};

  EXPECT_THAT(runner().run_all(states, 10800), ElementsAre("api"));

  EXPECT_THAT(built(), ElementsAre(repo("api"), repo("web")));
  const std::string api_log = (dir.path() / "logs" / "api-build.log").string();
  EXPECT_THAT(log.messages(logging::ERROR_UI),
              ElementsAre("devcontainer build failed for 'api' (0.00s, log=" + api_log + "): step 1\nboom",
                          "Devcontainer builds failed for: ['api'] (0.00s)"));
  // The whole record is compared: the fields not named here must still have their defaults.
  EXPECT_EQ(states[0]->fields(), (RepoContainerFields{.build_failed = true,
                                                      .build_status = "failed",
                                                      .build_log_path = api_log,
                                                      .build_failure_tail = "step 1\nboom",
                                                      .build_failure_class = "devcontainer_build"}));
  EXPECT_EQ(states[1]->fields().build_status, "passed");
  // The event is set for a failed build as well as a passed one, since a waiter would otherwise
  // hang on the failure.
  EXPECT_TRUE(states[0]->build_complete.is_set());
  EXPECT_TRUE(states[1]->build_complete.is_set());
  EXPECT_THAT(asked, ElementsAre("api build", "web build"));
  EXPECT_TRUE(all.contains("[BUILD - api] boom")) << "the streamed lines are headed BUILD - <repo>";
  // The file ends in a line feed; the recorded tail of the same two lines does not.
  EXPECT_EQ(dir.read("logs/api-build.log"), "step 1\nboom\n");
}

TEST_F(BuildRunnerTest, ABuildStoppedByItsTimeOutIsAnExceptionOfTheBatch) {
  devcontainer.set_scenario(
      {{build_key("api"), {{"lines", {{{"text", "started"}}}}, {"silent", true}}}, {"build", answer({"done"})}});
  const States states = {state("api"), state("web")};
  time.signals.awaits_end_after(SIGTERM);
  // The run blocks until its limit fires, so it needs a thread of its own while the test plays the
  // clock.
  auto run = std::async(std::launch::async, [&] { return runner().run_all(states, 10800); });
  // Wait until the runner is waiting on the event, so that the limit fires on a build already
  // under way.
  time.event(0).await_waiting(1);
  time.event(0).tick_last();  // the wall-clock limit of the first build fires

  EXPECT_THAT(run.get(), ElementsAre("api"));
  const std::string timed_out = "Command timed out after 10800.0s: devcontainer build --workspace-folder " +
                                repo("api") + " --config " + pelverin() +
                                "/.devcontainer/api/devcontainer.json --log-level info";
  EXPECT_THAT(log.messages(logging::ERROR_UI),
              ElementsAre("Unexpected error building 'api': " + timed_out,
                          "Devcontainer builds failed for: ['api'] (0.00s)"));
  const RepoContainerFields api = states[0]->fields();
  EXPECT_EQ(api.build_status, "failed");
  EXPECT_TRUE(api.build_failed);
  // The class tells the two failures apart: a build that exits non-zero gets "devcontainer_build",
  // one that ends in an exception gets this.
  EXPECT_EQ(api.build_failure_class, "devcontainer_build_exception");
  EXPECT_EQ(api.build_failure_tail, timed_out);
  EXPECT_TRUE(states[0]->build_complete.is_set());
  EXPECT_EQ(states[1]->fields().build_status, "passed");
}

TEST_F(BuildRunnerTest, TheLogLineShowsTheLast500CharactersTheRecordTheWholeTail) {
  // 600 characters: a cut to the last 500 leaves just the y's. The "): " expected right before
  // them shows that no x slipped into the log line, while result and record keep all 600.
  const std::string line = std::string(100, 'x') + std::string(500, 'y');
  devcontainer.set_scenario({{"build", answer({line.c_str()}, 2)}});
  auto api = state("api");

  const BuildResult result = runner().build_one(*api, 10800);

  EXPECT_EQ(result, (BuildResult{.repo_name = "api", .success = false, .exit_code = 2, .tail = line,
                                 .total_lines = 1, .log_path = (dir.path() / "logs" / "api-build.log").string()}));
  ASSERT_EQ(log.messages(logging::ERROR_UI).size(), 1u);
  EXPECT_THAT(log.messages(logging::ERROR_UI)[0], ::testing::EndsWith("): " + std::string(500, 'y')));
  EXPECT_EQ(api->fields().build_failure_tail, line);
}

TEST_F(BuildRunnerTest, AGivenLogPathIsUsedAndAnEmptyOneAsksTheFactory) {
  devcontainer.set_scenario({{"build", answer({"done"})}});
  auto api = state("api");
  BuildRunner build = runner();
  const std::string own = (dir.path() / "own" / "rebuild.log").string();

  EXPECT_EQ(build.build_one(*api, 10800, own, "REBUILD").log_path, own);
  EXPECT_THAT(asked, IsEmpty());
  EXPECT_TRUE(all.contains("[REBUILD - api] done"));
  // An empty path counts as none given. `asked` was still empty after the first call, so the one
  // entry below comes from this one.
  EXPECT_EQ(build.build_one(*api, 10800, "").log_path, (dir.path() / "logs" / "api-build.log").string());
  EXPECT_THAT(asked, ElementsAre("api build"));
}

TEST_F(BuildRunnerTest, AHookThatRaisesOnlyWarns) {
  devcontainer.set_scenario({{"build", answer({"done"})}});
  docker.image_ids["app:dev"] = {1000, 1000};
  auto api = state("api", {.name = "api", .image = "app:dev"});
  PermissionOptions nothing_on_path;  // neither setfacl nor chown can be started
  // This folder is not created, so the lookup of the permission tools ends in
  // ProgramNotFoundError. The runner turns that into a warning, and the build still counts as
  // passed.
  nothing_on_path.environment = std::map<std::string, std::string>{{"PATH", (dir.path() / "empty").string()}};

  const BuildResult result = runner(nothing_on_path).build_one(*api, 10800);

  EXPECT_TRUE(result.success);
  EXPECT_EQ(api->fields().build_status, "passed");
  EXPECT_FALSE(api->fields().build_failed);
  ASSERT_EQ(log.messages(logging::WARN_UI).size(), 1u);
  EXPECT_THAT(log.messages(logging::WARN_UI)[0], StartsWith("post_build hook for 'api' raised ProgramNotFoundError: "));
  EXPECT_THAT(log.messages(logging::WARN_UI)[0], ::testing::EndsWith("; continuing"));
  EXPECT_TRUE(api->build_complete.is_set());
}

TEST_F(BuildRunnerTest, ARebuildIsSeenRunningWithTheEarlierFailureFlagAndEmptiedFields) {
  devcontainer.set_scenario({{"build", {{"lines", {{{"text", "started"}}}}, {"silent", true}}}});
  auto api = state("api");
  api->update([](RepoContainerFields& fields) {
    fields.build_failed = true;
    fields.build_status = "failed";
    fields.build_failure_tail = "old failure";
    fields.build_failure_class = "devcontainer_build";
  });
  // Puts the record in the state an earlier failed attempt would leave, but with its waiters held
  // again, so that the end of the rebuild can be seen to release them.
  api->build_complete.clear();
  time.signals.awaits_end_after(SIGTERM);
  BuildRunner build = runner();
  // The future's destructor blocks until the build ends. The guard below is declared after it and
  // so destroyed first: if an ASSERT returns early, the stop ends the silent build before the
  // future waits for it.
  auto run = std::async(std::launch::async, [&] { return build.build_one(*api, 10800); });
  // The build is silent and its limits wait for the test.
  const testing::OnLeaving end_the_build{[&] { stop.request_stop(); }};
  // Once a line has been streamed the attempt has begun; reading the fields sooner could still
  // show the old "failed".
  ASSERT_TRUE(all.wait_for("[BUILD - api] started"));

  const RepoContainerFields running = api->fields();
  EXPECT_EQ(running.build_status, "running");
  // The flag of the earlier failure stays up during the rebuild although its tail and class are
  // gone, so a reader must not take the flag alone for the outcome of the running attempt.
  EXPECT_TRUE(running.build_failed);
  EXPECT_EQ(running.build_failure_tail, "");
  EXPECT_EQ(running.build_failure_class, "");
  EXPECT_FALSE(api->build_complete.is_set());

  time.event(0).tick_last();  // the wall-clock limit: a direct caller gets the error
  // `build_one` lets the time-out through and leaves the status at "running"; it is `run_all` that
  // turns such an error into a "failed" record. The event is set either way.
  EXPECT_THROW(run.get(), CommandTimeoutError);
  EXPECT_TRUE(api->build_complete.is_set());
  EXPECT_EQ(api->fields().build_status, "running") << "as the attempt left it";
}

TEST_F(BuildRunnerTest, AFailureBeforeTheAttemptStillReleasesItsWaiters) {
  devcontainer.set_scenario({{"build", answer({"done"})}});
  // The factory throws before the tool is started, so "api" is missing from the built folders yet
  // still gets a failure record and a set event.
  refused_log_path = "api";
  const States states = {state("api"), state("web")};

  EXPECT_THAT(runner().run_all(states, 10800), ElementsAre("api"));

  EXPECT_THAT(built(), ElementsAre(repo("web")));
  EXPECT_EQ(states[0]->fields().build_failure_class, "devcontainer_build_exception");
  EXPECT_EQ(states[0]->fields().build_failure_tail, "no log path for api");
  EXPECT_TRUE(states[0]->build_complete.is_set());
  EXPECT_EQ(states[1]->fields().build_status, "passed");
}

TEST_F(BuildRunnerTest, AStopStartsNoFurtherBuild) {
  stop.request_stop();
  const States states = {state("api")};
  // Unlike a failed build, a stop leaves `run_all` as an exception: the batch neither records the
  // repository as failed in its answer nor goes on to a summary.
  try {
    runner().run_all(states, 10800);
    FAIL() << "no error";
  } catch (const core::RuntimeError& error) {
    EXPECT_STREQ(error.what(), "Image builds stopped before 'api': the dev-container road is ending");
  }
  EXPECT_THAT(devcontainer.calls(), IsEmpty());
  EXPECT_THAT(log.messages(), IsEmpty()) << "no summary";
}

}  // namespace
}  // namespace rirorer::services::devcontainer
