// Background runs in a repository's container, their waits and kills, the
// rebuild of one repository's image and the clean-up of all the manager
// started: real children of the fake `devcontainer` tool and `docker`
// program, fake time, recorded group signals and process registration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "services/devcontainer/devcontainer_manager_impl.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_map.hpp"
#include "support/core/json_value.hpp"
#include "support/process/process_handle.hpp"
#include "testing/on_leaving.hpp"
#include "testing/services/devcontainer/manager_world.hpp"

namespace rirorer::services::devcontainer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Fixture for runs, waits and rebuilds. Its managers are configured but not activated, so no build
// thread competes with the test, and the record fields a run depends on, such as container_up, are
// set by hand. The rebuild test that needs a background build makes its own manager instead.
class BackgroundRunsTest : public ::testing::Test, public ManagerWorld {
 protected:
  BackgroundRunsTest() {
    docker->services = {{.name = "api"}, {.name = "web"}};
    time.signals.awaits_end_after(SIGTERM);
  }

  // Configured, no image build started; `up` marks the listed containers up.
  std::unique_ptr<DevContainerManagerImpl> configured(std::vector<std::string> names = {"api", "web"},
                                                      std::vector<std::string> up = {"api"}) {
    auto manager = this->manager(std::move(names));
    manager->generate_configs();
    for (const auto& name : up)
      manager->get_state(name)->update([](RepoContainerFields& fields) { fields.container_up = true; });
    return manager;
  }
  // Waits (in real time) until the run's child has ended, unreaped.
  static void await_end(DevContainerManagerImpl& manager, const std::string& handle_id) {
    // Leaves the child unreaped so that the manager's own wait can still collect the exit code.
    // The handle must still be registered: call this before wait_for_run or kill_run, after which
    // the id is unknown.
    ASSERT_TRUE(process::ProcessHandle::open(manager.handle_registry().get(handle_id)->pid()).wait(10s));
  }
};

TEST_F(BackgroundRunsTest, ARunIsRegisteredTwiceAndItsLongCommandRunsWhole) {
  auto manager = configured();
  const std::string long_text(130, 'x');

  const auto started = manager->start_in_repo("api", "echo " + long_text);

  EXPECT_THAT(started.handle_id, ::testing::MatchesRegex("h_[0-9a-f]{8}"));
  EXPECT_THAT(started.output_file, StartsWith(dir.str() + "/.pelverin/run_logs/api/bg-"));
  const auto run = manager->handle_registry().get(started.handle_id);
  ASSERT_TRUE(run);
  // The second registration is that of the child's pid, kept apart from the handle registry; both
  // must name the same process.
  EXPECT_THAT(registration.child_pids(), ElementsAre(run->pid()));
  await_end(*manager, started.handle_id);
  const auto waited = manager->wait_for_run(started.handle_id, 60);
  EXPECT_EQ(waited.exit_code, 0);
  EXPECT_EQ(waited.output_tail, long_text);
  // The log line shows the first 120 characters of the command: "echo " takes 5, which leaves 115
  // of the 130 x's. The output tail above holds all 130, so the cut touches the log line alone.
  EXPECT_TRUE(log.contains("start_in_repo: repo='api', command='echo " + std::string(115, 'x') + "'"));
  EXPECT_TRUE(log.contains("start_in_repo: registered handle " + started.handle_id + " ("));
  EXPECT_THAT(devcontainer.calls().back(), Contains("--workspace-folder"));
}

TEST_F(BackgroundRunsTest, APreparationFailureIsAnErrorAndNothingStarts) {
  auto manager = configured();
  // A failed build is written straight into the record; start_in_repo has to refuse on these
  // fields without running a build of its own.
  manager->get_state("web")->update([](RepoContainerFields& fields) {
    fields.build_failed = true;
    fields.build_failure_class = "devcontainer_build";
  });
  const struct {
    const char* repo;
    const char* message;
  } cases[] = {{"db", "No devcontainer config for repo 'db'. Available repos: ['api', 'web']"},
               {"web", "Devcontainer build failed for repo 'web'. This repo is unavailable."}};
  for (const auto& c : cases) {
    try {
      manager->start_in_repo(c.repo, "sleep 1000");
      FAIL() << c.repo;
    } catch (const core::RuntimeError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  // Both refusals come before anything is started, so there is no handle, no registered pid and no
  // call of the tool to undo.
  EXPECT_THAT(manager->handle_registry().list_handle_ids(), IsEmpty());
  EXPECT_THAT(registration.child_pids(), IsEmpty());
  EXPECT_THAT(devcontainer.calls(), IsEmpty());
}

TEST_F(BackgroundRunsTest, KillRunIsFalseForAnUnknownIdAndTheSecondTimeWhileThePidStaysRegistered) {
  auto manager = configured();
  const auto started = manager->start_in_repo("api", "sleep 1000");
  // Read before the kill, which takes the handle out of the registry.
  const pid_t pid = manager->handle_registry().get(started.handle_id)->pid();

  EXPECT_FALSE(manager->kill_run("h_00000000"));
  EXPECT_TRUE(manager->kill_run(started.handle_id));
  EXPECT_FALSE(manager->kill_run(started.handle_id));

  // Exactly one group was signalled, so neither the unknown id nor the repeated kill sent
  // anything.
  EXPECT_THAT(time.signals.groups(), ElementsAre(pid));
  EXPECT_THAT(registration.child_pids(), ElementsAre(pid));
  EXPECT_TRUE(log.contains("kill_run: handle_id=" + started.handle_id));
}

TEST_F(BackgroundRunsTest, ARunInANoDepsContainerGoesThroughDockerExec) {
  // The dependency on db is what leads to a no-deps container here. No container is marked up, so
  // start_in_repo has to bring it up first and enter its name in the record.
  docker->services = {{.name = "api", .depends_on = {{"db", "service_healthy"}}}};
  auto manager = configured({"api"}, {});

  const auto started = manager->start_in_repo("api", "pwd; echo done");
  await_end(*manager, started.handle_id);
  const auto waited = manager->wait_for_run(started.handle_id, 60);

  const auto state = manager->get_state("api");
  const std::string name = *state->fields().container_name;
  EXPECT_EQ(waited.exit_code, 0);
  EXPECT_EQ(waited.output_tail, repo("api") + "\ndone");
  // The command travels as a single argument to bash -c, so its semicolon is read by the shell in
  // the container. The environment mark is built from the run's output file, and kill_run later
  // looks for the command by that mark.
  EXPECT_THAT(docker_calls().back(),
              ElementsAre("exec", "-e", "PELVERIN_BACKGROUND_RUN=" + started.output_file, "-w",
                          state->workspace_folder, name, "bash", "-c", "pwd; echo done"));
  EXPECT_THAT(devcontainer.calls(), IsEmpty());
}

// The engine keeps an exec's command running after its client has ended; a
// command that leaves its process group stands for it here, and the kill
// finds it through `docker exec` into the container by the run's mark.
TEST_F(BackgroundRunsTest, KillRunEndsTheRunsCommandLeftRunningInTheContainer) {
  docker->services = {{.name = "api", .depends_on = {{"db", "service_healthy"}}}};
  auto manager = configured({"api"}, {});
  // Its first byte says the command runs; its end, that no process holds it.
  const std::string pipe = repo("api") + "/alive";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // O_NONBLOCK lets the read end open before there is a writer, and O_CLOEXEC keeps the children
  // from inheriting it. With the reader in place, the command's own opening of the pipe does not
  // block.
  const int read_end = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(read_end, 0);

  // setsid takes the command out of the run's process group, and the final & lets the run's shell
  // end while it goes on. Descriptor 3 survives the exec into sleep, so the pipe stays open for
  // writing for as long as the command lives.
  const auto started =
      manager->start_in_repo("api", "setsid sh -c 'exec 3>alive; printf r >&3; exec sleep 600' >/dev/null 2>&1 &");
  pollfd sign{.fd = read_end, .events = POLLIN};
  ASSERT_EQ(::poll(&sign, 1, 60'000), 1) << "the command never ran";
  char byte = 0;
  ASSERT_EQ(::read(read_end, &byte, 1), 1);
  // With the run's own child ended, a signal to its group can no longer reach the command; the
  // kill has to find it by the mark.
  await_end(*manager, started.handle_id);

  EXPECT_TRUE(manager->kill_run(started.handle_id));
  sign = {.fd = read_end, .events = POLLIN};
  // The poll now wakes for the hang-up, as no further byte is written. A read of 0 bytes then
  // means that the last writer has closed the pipe, hence that sleep is gone.
  ASSERT_EQ(::poll(&sign, 1, 60'000), 1) << "the command still runs";
  EXPECT_EQ(::read(read_end, &byte, 1), 0);
  ::close(read_end);
  const std::string name = *manager->get_state("api")->fields().container_name;
  // After the script, which is left open here, "sh" becomes $0 and the mark $1. The exec runs as
  // user 0.
  EXPECT_THAT(docker_calls(), Contains(ElementsAre("exec", "-u", "0", name, "sh", "-c", ::testing::_, "sh",
                                                   "PELVERIN_BACKGROUND_RUN=" + started.output_file)));
}

// ---- waits ----

TEST_F(BackgroundRunsTest, AnUnknownHandleIsTheFixedAnswer) {
  auto manager = configured();
  // Comparing the dumped text fixes the key order too, and shows that exit_code is left out where
  // there is none, while a completed run carries it.
  EXPECT_EQ(core::to_dict(manager->wait_for_run("h_12345678", 60)).dump(),
            R"({"status":"unknown_handle","handle_id":"h_12345678","output_file":"","output_tail":"",)"
            R"("total_lines":0,"output_truncated":false})");
  EXPECT_TRUE(log.contains("wait_for_run: handle_id=h_12345678, timeout=60s"));
}

TEST_F(BackgroundRunsTest, AnEndedRunIsCompletedAtOnceWithItsTailThenUnknown) {
  auto manager = configured();
  const auto started = manager->start_in_repo("api", "echo one; echo two; exit 3");
  // The run has ended before the wait starts, so the wait must answer without a single pause, as
  // the check of the sleeper confirms.
  await_end(*manager, started.handle_id);

  const auto waited = manager->wait_for_run(started.handle_id, 60);

  // A non-zero exit code still counts as completed. The log holds "one\ntwo\n": the final newline
  // opens no third line and is cut from the tail.
  EXPECT_EQ(core::to_dict(waited).dump(),
            R"({"status":"completed","handle_id":")" + started.handle_id + R"(","output_file":")" +
                started.output_file + R"(","output_tail":"one\ntwo","total_lines":2,"output_truncated":false,)"
                R"("exit_code":3})");
  EXPECT_THAT(time.sleeper.pauses(), IsEmpty());
  // The first wait has taken the handle out of the registry, so a result can be fetched once.
  EXPECT_EQ(manager->wait_for_run(started.handle_id, 60).status, RunStatus::UNKNOWN_HANDLE);
}

TEST_F(BackgroundRunsTest, ARunStillGoingAtItsTimeOutIsKilledWithWhatItWrote) {
  auto manager = configured();
  // The run blocks reading the pipe once it has written its line; opening
  // the pipe's other end waits for that.
  const std::string pipe = (dir.path() / "hold").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto started = manager->start_in_repo("api", "echo before; cat " + pipe);
  std::ofstream holder;
  // The hook acts on the first 2 s pause, the one between polls. Opening the pipe for writing
  // blocks until cat opens it for reading, and by then "before" is in the log. The holder then
  // stays open, so cat sees no end of file and the run cannot finish by itself.
  time.sleeper.on_sleep([&](core::Seconds pause) {
    if (pause.count() == 2.0 && !holder.is_open()) holder.open(pipe);
  });

  const auto waited = manager->wait_for_run(started.handle_id, 4);

  EXPECT_EQ(waited.status, RunStatus::TIMEOUT);
  EXPECT_EQ(waited.exit_code, std::nullopt);
  EXPECT_EQ(waited.output_tail, "before");
  // A limit of 4 s at 2 s a poll makes two pauses before the kill.
  EXPECT_THAT(time.sleeper.pauses(), Contains(2.0).Times(2));
  EXPECT_THAT(time.signals.sent(), ElementsAre(SIGTERM));
}

TEST_F(BackgroundRunsTest, ATimeOutOfZeroKillsWithoutPolling) {
  auto manager = configured();
  const auto started = manager->start_in_repo("api", "sleep 1000");
  // The limit is already used up when the wait begins, so the run is killed at once and its handle
  // dropped, as after any other time-out.
  const auto waited = manager->wait_for_run(started.handle_id, 0);
  EXPECT_EQ(waited.status, RunStatus::TIMEOUT);
  EXPECT_THAT(time.signals.sent(), ElementsAre(SIGTERM));
  EXPECT_THAT(manager->handle_registry().list_handle_ids(), IsEmpty());
}

TEST_F(BackgroundRunsTest, TheTailIsTheLastTwoHundredLinesOfTheLog) {
  // The two sides of the limit: 200 lines fit whole, while 201 lose the first, so the tail starts
  // at 2. The newline in the expected start keeps "1" from matching 10 or 100. total_lines counts
  // the whole log, so it is 201 in the second case.
  const struct {
    int lines;
    bool truncated;
    const char* first_of_tail;
  } cases[] = {{200, false, "1\n"}, {201, true, "2\n"}};
  auto manager = configured();
  for (const auto& c : cases) {
    const auto started = manager->start_in_repo("api", "seq 1 " + std::to_string(c.lines));
    await_end(*manager, started.handle_id);
    const auto waited = manager->wait_for_run(started.handle_id, 60);
    EXPECT_EQ(waited.total_lines, c.lines);
    EXPECT_EQ(waited.output_truncated, c.truncated);
    EXPECT_THAT(waited.output_tail, StartsWith(c.first_of_tail));
    EXPECT_THAT(waited.output_tail, ::testing::EndsWith("\n" + std::to_string(c.lines)));
  }
}

TEST_F(BackgroundRunsTest, ALogThatIsGoneGivesAnEmptyTailAndTheRegistrysStatus) {
  auto manager = configured();
  const auto started = manager->start_in_repo("api", "echo gone");
  await_end(*manager, started.handle_id);
  // Removed after the child has ended, so nothing can write to it any more. The status then has to
  // come from the registry, while the text and the line count fall back to empty and 0.
  fs::remove(started.output_file);

  const auto waited = manager->wait_for_run(started.handle_id, 60);

  EXPECT_EQ(waited.status, RunStatus::COMPLETED);
  EXPECT_EQ(waited.output_file, started.output_file);
  EXPECT_EQ(waited.output_tail, "");
  EXPECT_EQ(waited.total_lines, 0);
}

// ---- rebuild ----

TEST_F(BackgroundRunsTest, ARebuildOfAnUnknownRepositoryTouchesNothing) {
  auto manager = configured();
  // The snapshot is compared whole afterwards, so a change to any field of either repository would
  // show. Unlike start_in_repo, the rebuild reports the unknown name in its result instead of
  // throwing.
  const auto before = manager->repo_statuses();
  const auto result = manager->rebuild_repo("db");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output_tail, "No devcontainer config for repo 'db'. Available repos: ['api', 'web']");
  EXPECT_EQ(manager->repo_statuses(), before);
  EXPECT_TRUE(log.contains("rebuild_repo: repo 'db' not found in configs"));
}

TEST_F(BackgroundRunsTest, ARebuildLogsUnderItsOwnNameAndMarksTheContainerDown) {
  // Line count and outcome change together: 200 lines with exit 0 fit the tail, 201 with exit 1
  // are cut.
  const struct {
    int lines;
    int exit;
    bool truncated;
    const char* status;
  } cases[] = {{200, 0, false, "passed"}, {201, 1, true, "failed"}};
  for (const auto& c : cases) {
    Json played = Json::array();
    for (int i = 1; i <= c.lines; ++i) played.push_back({{"text", std::to_string(i)}});
    devcontainer.set_scenario({{"build", {{"lines", played}, {"exit", c.exit}}}});
    auto manager = configured();
    // Gives the record a container name, so that the check for none below proves that the rebuild
    // cleared it; the container is already marked up.
    manager->get_state("api")->update([](RepoContainerFields& fields) { fields.container_name = "abc"; });

    const auto result = manager->rebuild_repo("api");

    EXPECT_EQ(result.exit_code, c.exit);
    EXPECT_THAT(result.output_file, StartsWith(dir.str() + "/.pelverin/run_logs/api/rebuild-"));
    EXPECT_EQ(result.total_lines, c.lines);
    EXPECT_EQ(result.output_truncated, c.truncated);
    // Stays empty even for exit code 1, because the tool ran to its end. The tests of the time-out
    // and of the refused copy expect "failure" here.
    EXPECT_EQ(result.failure_reason, std::nullopt);
    const auto status = manager->repo_statuses().at(0);
    EXPECT_EQ(status.build_status, c.status);
    EXPECT_TRUE(status.build_complete);
    EXPECT_FALSE(status.container_up);
    EXPECT_EQ(status.container_name, std::nullopt);
  }
  EXPECT_TRUE(all.contains("[REBUILD - api] 1"));
  EXPECT_TRUE(log.contains("Rebuilding devcontainer for 'api'..."));
  EXPECT_TRUE(log.contains("Rebuild for 'api' finished with exit_code=1 ("));
}

TEST_F(BackgroundRunsTest, ARebuildThatTimesOutIsMarkedFailedAndComplete) {
  devcontainer.set_scenario({{"build", silent_build()}});
  auto manager = configured();
  auto rebuild = std::async(std::launch::async, [&] { return manager->rebuild_repo("api", 5); });
  // The tick waits until the rebuild is blocked on its first event, so the time-out is reached
  // without 5 real seconds passing.
  time.event(0).await_waiting(1);
  time.event(0).tick_last();

  const auto result = rebuild.get();

  // The time-out comes back as a result with code 124, not as an exception. Its message serves as
  // tail and is written to the log file, but it is not counted as output, hence 0 lines.
  EXPECT_EQ(result.exit_code, 124);
  EXPECT_EQ(result.output_tail, "Rebuild timed out after 5s");
  EXPECT_EQ(result.total_lines, 0);
  EXPECT_FALSE(result.output_truncated);
  EXPECT_EQ(result.failure_reason, "failure");
  EXPECT_EQ(file_text(result.output_file), "Rebuild timed out after 5s\n");
  const auto status = manager->repo_statuses().at(0);
  EXPECT_EQ(status.build_status, "failed");
  EXPECT_EQ(status.build_failure_class, "devcontainer_build_exception");
  EXPECT_TRUE(status.build_complete);
  EXPECT_FALSE(status.container_up);
}

TEST_F(BackgroundRunsTest, AnErrorBeforeTheBuildStillCompletesTheRecord) {
  // The ignore-file copy is refused before the build starts.
  dir.write("app/pelverin/api/Dockerfile", "FROM node:20\n");
  // The link opens, but its first read, at unmapped address 0, fails for root too; the rebuild
  // thus breaks off before it calls the tool.
  fs::create_symlink("/proc/self/mem", dir.path() / "app/pelverin/api/Dockerfile.dockerignore");
  docker->services = {{.name = "api", .build = utils::ComposeBuild{.context = "api"}}, {.name = "web"}};
  auto manager = configured();

  const auto result = manager->rebuild_repo("api");

  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(result.output_tail, StartsWith("Cannot read "));
  EXPECT_EQ(result.failure_reason, "failure");
  EXPECT_THAT(devcontainer.calls(), IsEmpty());
  const auto status = manager->repo_statuses().at(0);
  EXPECT_EQ(status.build_status, "failed");
  EXPECT_TRUE(status.build_complete) << "nobody waits for a rebuild that never began";
}

TEST_F(BackgroundRunsTest, ARebuildWaitsForTheBackgroundBuildWithinItsTimeOut) {
  devcontainer.set_scenario({{build_key("api"), silent_build()}});
  auto manager = this->manager();
  manager->activate();
  ASSERT_TRUE(all.wait_for("[BUILD - api] started"));
  // Counted before the rebuild starts, because the running background build may have blocked on
  // the clock already; one block more is then the rebuild's own wait.
  const auto blocks = clock->blocks();
  auto rebuild = std::async(std::launch::async, [&] { return manager->rebuild_repo("api", 100); });
  // Its wait goes by the manual clock; the worker's exit ends it too.
  const testing::OnLeaving end_the_wait{[&] { exit.request_stop(); }};
  ASSERT_TRUE(clock->await_blocks(blocks + 1));
  // Uses up the rebuild's whole limit while it still waits for the background build. The rebuild
  // gives up with the time-out result, and the record stays with the build that is running.
  clock->advance(core::Seconds(100));

  const auto result = rebuild.get();

  EXPECT_EQ(result.exit_code, 124);
  EXPECT_EQ(result.output_tail, "Rebuild timed out after 100s");
  EXPECT_THAT(built(), ElementsAre(repo("api"))) << "no second build of the repository";
  EXPECT_EQ(manager->get_state("api")->fields().build_status, "running") << "the background build goes on";
}

// ---- clean-up ----

class CleanupTest : public BackgroundRunsTest {
 protected:
  // The third repository gives the clean-up more than one container to take down and needs a
  // directory of its own.
  CleanupTest() {
    fs::create_directories(dir.path() / "repos" / "db");
    docker->services = {{.name = "api"}, {.name = "web"}, {.name = "db"}};
  }
  // Over the real docker command line, whose children are the fake program's.
  std::unique_ptr<DevContainerManagerImpl> over_docker_program() {
    auto options = this->options();
    // With no factory given, the manager drives the docker command line itself, so the clean-up's
    // commands arrive at docker_program and can be read from docker_calls().
    options.make_docker = nullptr;
    auto manager = std::make_unique<DevContainerManagerImpl>(
        paths(), std::vector<RepoLocation>{location("api"), location("web"), location("db")}, std::move(options));
    dir.write("app/pelverin/docker-compose.yml", "services: {}\n");
    docker_program.answer({"compose", "-f", paths().compose_path(), "config", "--format", "json"},
                          {.out = R"({"services": {"api": {}, "web": {}, "db": {}}})"});
    manager->generate_configs();
    // Forgets what the configuration step logged, so that a test can match the clean-up's docker
    // lines exactly.
    docker_log.clear();
    docker_program.answer({"compose", "-f", paths().compose_path(), "down", "--remove-orphans"}, {});
    return manager;
  }
  // Overwrites the three container fields in one update, the name included: passing std::nullopt
  // clears it.
  static void mark(DevContainerManagerImpl& manager, const std::string& repo, bool up, bool no_deps,
                   std::optional<std::string> name) {
    manager.get_state(repo)->update([&](RepoContainerFields& fields) {
      fields.container_up = up;
      fields.no_deps = no_deps;
      fields.container_name = name;
    });
  }
  std::vector<std::vector<std::string>> downs() const {
    std::vector<std::vector<std::string>> found;
    for (const auto& call : docker_calls())
      if (std::find(call.begin(), call.end(), "down") != call.end()) found.push_back(call);
    return found;
  }
  testing::LogCapture docker_log{"rirorer.utils.docker_cli"};
};

TEST_F(CleanupTest, RunsLeftBehindAreReapedWithAWarning) {
  auto manager = over_docker_program();
  mark(*manager, "api", true, false, "abc");
  const auto first = manager->start_in_repo("api", "sleep 1000");
  const auto second = manager->start_in_repo("api", "sleep 1000");

  manager->cleanup();

  // The ids stand in the order in which the runs were started. The whole WARNING list is compared,
  // so the two runs must share one line.
  EXPECT_THAT(log.messages(logging::WARNING),
              ElementsAre("cleanup(): reaping 2 background run(s) the agent never killed: ['" + first.handle_id +
                          "', '" + second.handle_id + "']. Likely a PRE_BUILD completion-contract violation."));
  EXPECT_THAT(time.signals.sent(), ElementsAre(SIGTERM, SIGTERM));
  EXPECT_THAT(manager->handle_registry().list_handle_ids(), IsEmpty());
}

TEST_F(CleanupTest, EveryUpContainerIsTakenDownAndEveryRecordReset) {
  auto manager = over_docker_program();
  for (const char* name : {"api", "web", "db"}) mark(*manager, name, true, false, std::string("id-") + name);
  manager->get_state("web")->update([](RepoContainerFields& fields) { fields.build_status = "passed"; });

  manager->cleanup();

  EXPECT_THAT(log.messages(logging::WARNING), IsEmpty());
  EXPECT_TRUE(log.contains("Cleaning up 3 devcontainer(s)..."));
  const std::vector<std::string> down = {"compose", "-f", paths().compose_path(), "down", "--remove-orphans"};
  // One identical down for each container marked up, although all three belong to the same compose
  // project.
  EXPECT_THAT(downs(), ElementsAre(down, down, down));
  for (const auto& status : manager->repo_statuses()) {
    EXPECT_FALSE(status.container_up);
    EXPECT_EQ(status.container_name, std::nullopt);
  }
  // The reset covers the container fields alone; the outcome of web's build outlives the clean-up.
  EXPECT_EQ(manager->repo_statuses().at(1).build_status, "passed");
  EXPECT_THAT(log.messages(), Contains(::testing::MatchesRegex("Cleanup complete \\([0-9]+\\.[0-9]{2}s\\)")));
}

TEST_F(CleanupTest, NoDepsContainersAreRemovedByNameUpOrNot) {
  auto manager = over_docker_program();
  const std::string project = manager->compose_project_name();
  mark(*manager, "api", true, true, "rirorer-nodeps-" + project + "-api");
  // With neither the up mark nor a name left, the no_deps flag alone still has to lead to the
  // removal. The expected name shows that it is formed from the project and the repository, not
  // read from the record.
  mark(*manager, "web", false, true, std::nullopt);  // rebuilt since

  manager->cleanup();

  EXPECT_THAT(docker_calls(), Contains(ElementsAre("rm", "-f", "rirorer-nodeps-" + project + "-api")));
  EXPECT_THAT(docker_calls(), Contains(ElementsAre("rm", "-f", "rirorer-nodeps-" + project + "-web")));
  // The count follows the up marks: api gives one down, web none, although both are removed by
  // name.
  EXPECT_EQ(downs().size(), 1u) << "only the container that was up";
  EXPECT_TRUE(log.contains("Cleaning up 1 devcontainer(s)..."));
  for (const auto& state : manager->repo_states()) EXPECT_FALSE(state->fields().no_deps);
}

// What the road's teardown at the end of a run asks before it cleans up.
TEST_F(CleanupTest, ACleanUpIsNeededWhileAContainerIsUpOrARunRegistered) {
  auto manager = over_docker_program();
  EXPECT_FALSE(manager->needs_cleanup()) << "nothing up";
  mark(*manager, "web", true, false, "id-web");
  EXPECT_TRUE(manager->needs_cleanup());
  manager->cleanup();
  EXPECT_FALSE(manager->needs_cleanup()) << "every record down, no run left";

  // The container is marked up just long enough to start a run in it. Marked down again, it leaves
  // the registered run as the sole reason for a clean-up.
  mark(*manager, "api", true, false, "abc");
  manager->start_in_repo("api", "sleep 1000");
  mark(*manager, "api", false, false, std::nullopt);  // rebuilt since
  EXPECT_TRUE(manager->needs_cleanup()) << "a run still registered";
  manager->cleanup();
  EXPECT_FALSE(manager->needs_cleanup());
}

// The worker's exit ends builds and waits, not the teardown: a run stopped
// by a signal is still taken down.
TEST_F(CleanupTest, AfterTheExitRequestTheTeardownStillRuns) {
  auto manager = over_docker_program();
  mark(*manager, "api", true, false, "abc");
  // Asked for before the clean-up, so the down below shows that the teardown does not go by this
  // stop.
  exit.request_stop();
  ASSERT_TRUE(manager->needs_cleanup());
  manager->cleanup();
  EXPECT_THAT(downs(), ElementsAre(ElementsAre("compose", "-f", paths().compose_path(), "down", "--remove-orphans")));
  EXPECT_FALSE(manager->needs_cleanup());
}

TEST_F(CleanupTest, NothingUpSkipsTheTeardownAndASecondCleanUpDoesNothing) {
  auto manager = over_docker_program();
  manager->cleanup();
  // The repeated call finds the same state as the first, so each log line appears twice and still
  // no command reaches docker.
  manager->cleanup();

  EXPECT_THAT(log.messages(), Contains("Cleaning up 0 devcontainer(s)...").Times(2));
  EXPECT_THAT(docker_log.messages(), ElementsAre("compose_down: no repos to tear down, skipping",
                                                 "compose_down: no repos to tear down, skipping"));
  EXPECT_THAT(downs(), IsEmpty());
  EXPECT_THAT(docker_calls(), Not(Contains(Contains("rm"))));
}

}  // namespace
}  // namespace rirorer::services::devcontainer
