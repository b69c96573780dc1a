// Preparing a repository's container and running commands in it: the fake
// `devcontainer` tool and `docker` program run what the children run, the
// shared fake docker interface answers the container lookups, the waits go
// by a manual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "services/devcontainer/detail/failure_result.hpp"
#include "services/devcontainer/detail/remaining_timeout.hpp"
#include "services/devcontainer/devcontainer_manager_impl.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_map.hpp"
#include "support/core/json_value.hpp"
#include "testing/on_leaving.hpp"
#include "testing/services/devcontainer/manager_world.hpp"
#include "utils/timer.hpp"

namespace rirorer::services::devcontainer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Runs a real manager over the fakes of ManagerWorld. A run first makes sure the container is up,
// through `devcontainer up` or a `docker compose run --no-deps` fallback, and then executes the
// command in it. The helpers are public because the lambdas in the failure table call them through
// a reference to this class.
class ContainerRunsTest : public ::testing::Test, public ManagerWorld {
 public:
  // Tests about dependencies replace this list before they call `configured`, so that the manager
  // is set up from their services.
  ContainerRunsTest() { docker->services = {{.name = "api"}, {.name = "web"}}; }

  // Configured, no image build started.
  std::unique_ptr<DevContainerManagerImpl> configured(std::vector<std::string> names = {"api", "web"}) {
    // `this->` is needed: the new variable hides the method of the same name within its own
    // initializer.
    auto manager = this->manager(std::move(names));
    manager->generate_configs();
    return manager;
  }
  std::string run_logs(const std::string& repo) const { return dir.str() + "/.pelverin/run_logs/" + repo; }
  // The subcommand of every call of the `devcontainer` tool, in order.
  std::vector<std::string> tool_calls() const {
    std::vector<std::string> subcommands;
    for (const auto& call : devcontainer.calls()) subcommands.push_back(call.at(0));
    return subcommands;
  }
  // The exact argument list of the fallback, used both to script the fake docker program and to
  // check its calls. The checkout is mounted on the workspace folder, and the entrypoint `sleep`
  // with the argument `infinity` keeps the container alive for later execs. The options must stand
  // before the service name, since what follows it is passed to the container.
  std::vector<std::string> compose_run(DevContainerManagerImpl& manager, const std::string& repo) const {
    const auto state = manager.get_state(repo);
    return {"compose", "-f", paths().compose_path(), "run", "-d", "--no-deps", "--name", no_deps_name(manager, repo),
            "--entrypoint", "sleep", "-v", state->repo_path + ":" + state->workspace_folder, "-w",
            state->workspace_folder, state->service.name, "infinity"};
  }
  // The name holds the compose project and the service, not the repository, whose name may differ
  // from its service's.
  std::string no_deps_name(DevContainerManagerImpl& manager, const std::string& repo) const {
    return "rirorer-nodeps-" + manager.compose_project_name() + "-" + manager.get_state(repo)->service.name;
  }
  void set_up(DevContainerManagerImpl& manager, const std::string& repo, bool no_deps = false,
              std::optional<std::string> name = std::nullopt) {
    // Writes the record a finished bring-up would leave, so that a run goes straight to its exec
    // and makes no `up` call.
    manager.get_state(repo)->update([&](RepoContainerFields& fields) {
      fields.container_up = true;
      fields.no_deps = no_deps;
      fields.container_name = name;
    });
  }
};

TEST_F(ContainerRunsTest, AForegroundRunBringsTheContainerUpOnceAndAnswersItsOutput) {
  // The lookup is keyed by label and checkout folder. The record keeps the full id of 20
  // characters; the log line shows its first 12, "0123456789ab".
  docker->labelled_containers["devcontainer.local_folder=" + repo("api")] = "0123456789abcdef0123";
  auto manager = configured();

  const auto first = manager->run_in_repo("api", "echo hi; echo there");
  const auto second = manager->run_in_repo("api", "pwd");

  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.repo, "api");
  EXPECT_EQ(first.output_tail, "hi\nthere");
  EXPECT_EQ(first.total_lines, 2);
  EXPECT_FALSE(first.output_truncated);
  EXPECT_EQ(first.failure_reason, std::nullopt);
  EXPECT_THAT(first.output_file, StartsWith(run_logs("api") + "/run-"));
  EXPECT_NE(first.output_file, second.output_file);
  EXPECT_EQ(file_text(first.output_file), "hi\nthere\n");
  EXPECT_EQ(second.output_tail, repo("api")) << "the command runs in the checkout";
  // One `up` for two runs: the second finds `container_up` set and goes straight to its exec.
  EXPECT_THAT(tool_calls(), ElementsAre("up", "exec", "exec"));
  const auto fields = manager->get_state("api")->fields();
  EXPECT_TRUE(fields.container_up);
  EXPECT_FALSE(fields.no_deps);
  EXPECT_EQ(fields.container_name, "0123456789abcdef0123");
  EXPECT_TRUE(log.contains("Container for 'api' is up (id=0123456789ab)"));
  EXPECT_TRUE(log.contains("run_in_repo: repo='api', command='echo hi; echo there', timeout=300s"));
  EXPECT_TRUE(log.contains("run_in_repo: repo='api' finished with exit_code=0 ("));
}

TEST_F(ContainerRunsTest, TheTailHoldsTheLastTwoHundredLines) {
  // 200 lines just fit; with 201 the first is dropped and the tail starts at "2", though
  // `total_lines` still says 201. The line feed in the expected start keeps "2" from matching a
  // tail that begins with "20".
  const struct {
    int lines;
    bool truncated;
    const char* first_of_tail;
  } cases[] = {{200, false, "1\n"}, {201, true, "2\n"}};
  auto manager = configured();
  set_up(*manager, "api");
  for (const auto& c : cases) {
    const auto result = manager->run_in_repo("api", "seq 1 " + std::to_string(c.lines));
    EXPECT_EQ(result.total_lines, c.lines);
    EXPECT_EQ(result.output_truncated, c.truncated) << c.lines;
    EXPECT_THAT(result.output_tail, StartsWith(c.first_of_tail)) << c.lines;
  }
}

// One row of the failure table. `call` returns an optional so that `run_in_repo`, which answers a
// result in every case, and `ensure_container_ready`, which answers nothing when the container is
// ready, fit the same table.
struct FailureCase {
  const char* name;
  std::function<std::optional<ExecResult>(ContainerRunsTest&)> call;
  int exit_code;
  std::string tail;
  std::string failure_reason;
  // When false, the result must name no output file at all.
  bool file_holds_message;
};

TEST_F(ContainerRunsTest, EveryFailureIsAResultWithItsTextAndReason) {
  // The rows also fix the order of the checks: "db" has no record, yet with a deadline already
  // passed it is the time-out that is reported, not the missing record. Passed deadlines and
  // failed bring-ups answer 124, missing records and failed builds 1.
  const FailureCase cases[] = {
      {"no record",
       [](ContainerRunsTest& t) { return t.configured()->run_in_repo("db", "true"); }, 1,
       "No devcontainer config for repo 'db'. Available repos: ['api', 'web']", "failure", false},
      {"no record at all",
       [](ContainerRunsTest& t) { return t.configured({})->run_in_repo("db", "true"); }, 1,
       "No devcontainer config for repo 'db'. Available repos: []", "failure", false},
      {"deadline passed before the image build",
       [](ContainerRunsTest& t) { return t.configured()->ensure_container_ready("api", 0); }, 124,
       "Container readiness for 'api' timed out during image build", "build_wait_failed", true},
      {"deadline passed, even without a record",
       [](ContainerRunsTest& t) { return t.configured()->ensure_container_ready("db", -1); }, 124,
       "Container readiness for 'db' timed out during image build", "build_wait_failed", true},
      {"build failed without a class",
       [](ContainerRunsTest& t) {
         auto manager = t.configured();
         // The flag is set without a class, so the reason falls back to
         // "devcontainer_build_failed"; a recorded class would be given instead.
         manager->get_state("api")->update([](RepoContainerFields& fields) { fields.build_failed = true; });
         return manager->run_in_repo("api", "true");
       },
       1, "Devcontainer build failed for repo 'api'. This repo is unavailable.", "devcontainer_build_failed", true},
      {"bring-up failed",
       [](ContainerRunsTest& t) {
         t.devcontainer.set_scenario({{"up", ManagerWorld::build_answer({"no daemon"}, 1)}});
         auto manager = t.configured();
         // Both ways up have to fail before the readiness does. The text reported is the
         // fallback's, with the line feed at the end of its error output trimmed. The answer is
         // set after `configured` because its argument list holds the manager's project name.
         t.docker_program.answer(t.compose_run(*manager, "api"), {.err = "no such service: api\n", .exit = 1});
         return manager->ensure_container_ready("api");
       },
       124, "docker compose run --no-deps failed for service 'api' (exit=1): no such service: api",
       "devcontainer_up_failed", true},
  };
  for (const auto& c : cases) {
    const auto result = c.call(*this);
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->exit_code, c.exit_code) << c.name;
    EXPECT_EQ(result->output_tail, c.tail) << c.name;
    EXPECT_EQ(result->failure_reason, c.failure_reason) << c.name;
    // The tail holds a message, not output of a command, so no lines are counted.
    EXPECT_EQ(result->total_lines, 0) << c.name;
    EXPECT_FALSE(result->output_truncated) << c.name;
    if (c.file_holds_message)
      EXPECT_EQ(file_text(result->output_file), c.tail + "\n") << c.name;
    else
      EXPECT_EQ(result->output_file, "") << c.name;
  }
}

TEST_F(ContainerRunsTest, AFailedImageBuildRefusesEveryRunWithItsClass) {
  devcontainer.set_scenario({{build_key("api"), build_answer({"boom"}, 1)}});
  auto manager = this->manager();
  // `activate` starts the image builds that `configured` leaves out; waiting for them makes sure
  // that the run below meets a finished, failed build.
  manager->activate();
  manager->wait_for_build();

  const auto result = manager->run_in_repo("api", "true");

  EXPECT_EQ(result.exit_code, 1);
  // The class that the build recorded becomes the reason of the refused run.
  EXPECT_EQ(result.failure_reason, "devcontainer_build");
  EXPECT_EQ(file_text(result.output_file), "Devcontainer build failed for repo 'api'. This repo is unavailable.\n");
  EXPECT_TRUE(log.contains("run_in_repo: repo 'api' build failed, container unavailable"));
  EXPECT_THAT(tool_calls(), ::testing::Not(Contains("up")));
}

TEST_F(ContainerRunsTest, ACommandPastItsTimeOutAnswers124WithoutAReason) {
  time.signals.awaits_end_after(SIGTERM);
  auto manager = configured();
  // With the container marked as up no `up` call takes the first event, so event 0 is the limit of
  // the command itself.
  set_up(*manager, "api");
  auto run = std::async(std::launch::async, [&] { return manager->run_in_repo("api", "sleep 1000", 5); });
  time.event(0).await_waiting(1);
  time.event(0).tick_last();

  const auto result = run.get();

  EXPECT_EQ(result.exit_code, 124);
  EXPECT_EQ(result.output_tail, "Command timed out after 5s");
  // A command that ran out of time carries no reason. That sets it apart from a container that was
  // not ready in time, which answers 124 as well but with a reason.
  EXPECT_EQ(result.failure_reason, std::nullopt);
  EXPECT_THAT(result.output_file, StartsWith(run_logs("api") + "/run-"));
}

TEST_F(ContainerRunsTest, ANoDepsRecordWithoutANameRunsThroughTheTool) {
  auto manager = configured();
  // `docker exec` needs a container name. The record has none, so the run goes through the tool's
  // `exec` in spite of `no_deps`.
  set_up(*manager, "api", /*no_deps=*/true);

  const auto result = manager->run_in_repo("api", "pwd");

  EXPECT_EQ(result.output_tail, repo("api"));
  EXPECT_THAT(tool_calls(), ElementsAre("exec"));
  EXPECT_THAT(docker_calls(), IsEmpty());
}

TEST_F(ContainerRunsTest, AServiceWaitingOnAHealthyOneComesUpAloneAndRunsThroughDockerExec) {
  // One dependency on "service_healthy" is enough to skip `devcontainer up`. "cache" has merely to
  // be started and so is missing from the services named in the log line.
  docker->services = {{.name = "api", .depends_on = {{"cache", "service_started"}, {"db", "service_healthy"}}}};
  auto manager = configured({"api"});
  const std::string name = no_deps_name(*manager, "api");

  const auto result = manager->run_in_repo("api", "pwd");

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output_tail, repo("api")) << "the mounted checkout";
  EXPECT_THAT(tool_calls(), IsEmpty()) << "devcontainer up never runs";
  const auto workspace = manager->get_state("api")->workspace_folder;
  // The removal comes first because docker refuses a name that is still in use, as by a container
  // left from an earlier run. Then the container is started, and the command runs in it by name.
  EXPECT_THAT(docker_calls(), ElementsAre(std::vector<std::string>{"rm", "-f", name}, compose_run(*manager, "api"),
                                          std::vector<std::string>{"exec", "-w", workspace, name, "bash", "-c", "pwd"}));
  const auto fields = manager->get_state("api")->fields();
  EXPECT_TRUE(fields.container_up);
  EXPECT_TRUE(fields.no_deps);
  EXPECT_EQ(fields.container_name, name);
  EXPECT_TRUE(log.contains(
      "Container for 'api' waits on healthy service(s) ['db']; bringing up via --no-deps (validation needs an exec "
      "target, not the live stack)"));
  EXPECT_TRUE(log.contains("Container for 'api' up via --no-deps (name=" + name + ", runtime deps skipped)"));
  EXPECT_TRUE(log.contains("Container for 'api' ready via --no-deps ("));
}

// ---- bring-up ----

TEST_F(ContainerRunsTest, ADeadlineAlreadyPassedStartsNoChildAndNamesBothPhases) {
  auto manager = configured();
  try {
    // A deadline equal to the present moment has already passed. The `up` phase fails on it first
    // and is logged as a warning; the fallback then fails on the same deadline, and its error is
    // the one that leaves this call. `ensure_container_ready` would answer such an error as a
    // result.
    manager->bring_container_up(*manager->get_state("api"), nullptr, clock->now());
    FAIL() << "no error";
  } catch (const detail::ReadinessTimeoutError& error) {
    EXPECT_STREQ(error.what(), "Container readiness for 'api' timed out during no-deps container startup");
  }
  EXPECT_THAT(log.messages(logging::WARN_UI),
              ElementsAre("devcontainer up failed for 'api' (Container readiness for 'api' timed out during "
                          "devcontainer startup); retrying with --no-deps (skipping runtime dependencies for "
                          "validation)"));
  EXPECT_THAT(tool_calls(), IsEmpty());
  EXPECT_THAT(docker_calls(), IsEmpty());
  EXPECT_FALSE(manager->get_state("api")->fields().container_up);
}

TEST(RemainingTimeoutTest, NothingWithoutADeadlineTheSecondsLeftOrItsError) {
  core::ManualWaitClock clock;
  const auto now = clock.now();
  EXPECT_EQ(detail::remaining_timeout(std::nullopt, clock, "api", "image build"), std::nullopt);
  EXPECT_EQ(detail::remaining_timeout(now + 500ms, clock, "api", "image build"), 0.5);
  // With exactly no time left the helper throws instead of returning 0, just as for a deadline one
  // second in the past.
  for (const auto deadline : {now, now - 1s}) {
    try {
      detail::remaining_timeout(deadline, clock, "api", "container startup lock");
      FAIL() << "no error";
    } catch (const core::TimeoutError& error) {
      EXPECT_STREQ(error.what(), "Container readiness for 'api' timed out during container startup lock");
    }
  }
}

TEST_F(ContainerRunsTest, DevcontainerUpGetsTheTimeLeftCappedAtItsOwnLimit) {
  const struct {
    const char* name;
    std::optional<double> timeout;
    double expected;
  } cases[] = {{"no deadline", std::nullopt, static_cast<double>(UP_TIMEOUT())},
                 {"50 s left", 50, 50},
                 {"more left", 90000, static_cast<double>(UP_TIMEOUT())}};
  // Events are numbered through the whole test, not per manager: the three `up` calls have their
  // wall-clock limits at 0, 2 and 4.
  std::size_t event = 0;
  for (const auto& c : cases) {
    // A new manager per case has no container up yet, so `up` runs again.
    auto manager = configured();
    EXPECT_EQ(manager->ensure_container_ready("api", c.timeout), std::nullopt) << c.name;
    EXPECT_THAT(time.event(event).waits(), ElementsAre(c.expected)) << c.name;
    event += 2;  // the wall-clock limit's event, then the watchdog's
  }
}

TEST_F(ContainerRunsTest, AnUpWithoutALabelledContainerIsUpWithoutAName) {
  auto manager = configured();
  EXPECT_EQ(manager->ensure_container_ready("api"), std::nullopt);
  const auto fields = manager->get_state("api")->fields();
  // No labelled container is scripted, so the lookup finds none. That costs the container name,
  // not the readiness: the call still succeeds.
  EXPECT_TRUE(fields.container_up);
  EXPECT_FALSE(fields.no_deps);
  EXPECT_EQ(fields.container_name, std::nullopt);
  EXPECT_TRUE(log.contains("Container for 'api' is up but ID lookup failed; commit-on-container disabled for this repo"));
  EXPECT_THAT(docker->calls(), Contains("find_container_id_by_label devcontainer.local_folder=" + repo("api")));
}

TEST_F(ContainerRunsTest, OtherDependencyConditionsFallBackOnlyWhenUpFails) {
  docker->services = {{.name = "api", .depends_on = {{"db", "service_started"}}}};
  {
    auto manager = configured({"api"});
    EXPECT_EQ(manager->ensure_container_ready("api"), std::nullopt);
    // A "service_started" condition doesn't bar `devcontainer up`, and as long as that works
    // docker is not called.
    EXPECT_THAT(tool_calls(), ElementsAre("up"));
    EXPECT_THAT(docker_calls(), IsEmpty());
  }
  devcontainer.set_scenario({{"up", build_answer({"no daemon"}, 1)}});
  auto manager = configured({"api"});
  docker_program.answer(compose_run(*manager, "api"), {});

  EXPECT_EQ(manager->ensure_container_ready("api"), std::nullopt) << "exit 0 with an empty tail is up";

  // The fake tool's calls add up over the test: the first "up" belongs to the block above, the
  // second is the one that fails.
  EXPECT_THAT(tool_calls(), ElementsAre("up", "up"));
  EXPECT_THAT(docker_calls().back(), compose_run(*manager, "api"));
  EXPECT_TRUE(manager->get_state("api")->fields().no_deps);
  // The error of `up` is quoted inside the warning about it, hence the doubled beginning.
  EXPECT_THAT(log.messages(logging::WARN_UI),
              ElementsAre(StartsWith("devcontainer up failed for 'api' (devcontainer up failed for 'api' (exit=1, log=")));
}

TEST_F(ContainerRunsTest, AFailedFallbackOfAHealthyWaiterIsNotTriedAgain) {
  docker->services = {{.name = "api", .depends_on = {{"db", "service_healthy"}}}};
  auto manager = configured({"api"});
  docker_program.answer(compose_run(*manager, "api"), {.err = "boom\n", .exit = 3});

  const auto result = manager->ensure_container_ready("api");

  ASSERT_TRUE(result);
  EXPECT_EQ(result->output_tail, "docker compose run --no-deps failed for service 'api' (exit=3): boom");
  const auto calls = docker_calls();
  // Counted, not compared as a whole list, because the point is that the fallback isn't repeated.
  // A service that skipped `up` has no second way to fall back on.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), compose_run(*manager, "api")), 1);
  EXPECT_THAT(tool_calls(), IsEmpty());
  EXPECT_FALSE(manager->get_state("api")->fields().container_up);
}

TEST_F(ContainerRunsTest, AReadinessFailureAndItsUpOutputLieInTwoFiles) {
  devcontainer.set_scenario({{"up", build_answer({"pulling layers", "no daemon"}, 1)}});
  auto manager = configured();
  docker_program.answer(compose_run(*manager, "api"), {.err = "no such service: api\n", .exit = 1});

  const auto result = manager->ensure_container_ready("api");

  ASSERT_TRUE(result);
  // Three files share the prefix "up-": the failure message named by the result, the output of
  // `devcontainer up`, and the fallback's output.
  EXPECT_THAT(result->output_file, StartsWith(run_logs("api") + "/up-"));
  EXPECT_EQ(file_text(result->output_file), result->output_tail + "\n");
  std::vector<std::string> up_logs;
  for (const auto& entry : fs::directory_iterator(run_logs("api")))
    if (entry.path().filename().string().starts_with("up-") && entry.path() != result->output_file)
      up_logs.push_back(entry.path().string());
  ASSERT_EQ(up_logs.size(), 2u) << "the up output and the fallback's";
  // A directory iterator gives its entries in no fixed order; sorting makes the pair the same in
  // every run.
  std::sort(up_logs.begin(), up_logs.end());
  // Picks the file whose name lacks "up-nodeps-", whichever place it has, and so the tool's own
  // output.
  const std::string up_output = file_text(up_logs[0].find("up-nodeps-") != std::string::npos ? up_logs[1] : up_logs[0]);
  EXPECT_EQ(up_output, "pulling layers\nno daemon\n");
}

// ---- one bring-up at a time ----

// Holds the first container lookup (the end of a successful `devcontainer
// up`) until let go.
struct HeldLookup {
  explicit HeldLookup(testing::FakeDockerCli& docker) {
    docker.on_call = [this](const std::string& call) {
      // The exchange lets just the first lookup through to the wait; later lookups and other calls
      // return at once. It also keeps the promise and the future below to a single use, as a
      // second one would throw.
      if (!call.starts_with("find_container_id_by_label") || held.exchange(true)) return;
      entered.set_value();
      release.get_future().wait();
    };
  }
  // A future can be taken from a promise just once, so this may be called once per object.
  void await_entered() { ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready); }
  // Once, whether by the test's own step or on its way out.
  void let_go() {
    // The test's own step and its guard both call this, and setting the promise a second time
    // would throw.
    if (!let_gone.exchange(true)) release.set_value();
  }

  std::atomic<bool> held{false};
  std::atomic<bool> let_gone{false};
  std::promise<void> entered;
  std::promise<void> release;
};

TEST_F(ContainerRunsTest, TwoThreadsStartOneBringUp) {
  // Declared first so that it outlives the manager and the threads, whose lookups run the callback
  // that points to it.
  HeldLookup lookup(*docker);
  auto manager = configured();
  auto first = std::async(std::launch::async, [&] { return manager->ensure_container_ready("api"); });
  lookup.await_entered();
  // Read before the second thread starts: one more block on the clock then means that this thread
  // has reached its wait for the lock.
  const auto blocks = clock->blocks();
  auto second = std::async(std::launch::async, [&] { return manager->run_in_repo("api", "echo second"); });
  // The bring-up holds the lock until its lookup is let go.
  const testing::OnLeaving let_the_lookup_go{[&] { lookup.let_go(); }};
  // If this fails the test returns at once. The guard, declared after the futures, then frees the
  // lookup before their destructors wait for the threads.
  ASSERT_TRUE(clock->await_blocks(blocks + 1)) << "the second waits for the lock";
  lookup.let_go();

  EXPECT_EQ(first.get(), std::nullopt);
  EXPECT_EQ(second.get().output_tail, "second");
  // The waiting thread finds the container up once it has the lock and makes no "up" of its own.
  EXPECT_THAT(tool_calls(), ElementsAre("up", "exec"));
}

TEST_F(ContainerRunsTest, AfterAFailedBringUpTheWaitingThreadTriesItself) {
  devcontainer.set_scenario({{"up", {{"lines", {{{"text", "starting"}}}}, {"silent", true}}}});
  time.signals.awaits_end_after(SIGTERM);
  auto manager = configured();
  docker_program.answer(compose_run(*manager, "api"), {.err = "no such service: api\n", .exit = 1});
  // Declared before the guard and filled after it: on an early return the guard asks for the exit
  // first, and the futures then wait for threads that can end.
  std::future<std::optional<ExecResult>> first;
  std::future<std::optional<ExecResult>> second;
  // The first `up` is silent and its limits wait for the test; the worker's
  // exit ends it, and the second's wait for the lock.
  const testing::OnLeaving end_the_bring_ups{[&] { exit.request_stop(); }};
  first = std::async(std::launch::async, [&] { return manager->ensure_container_ready("api"); });
  // The first `up` must have taken its silent answer before the scenario is replaced below, or it
  // would get the failing one meant for the second thread.
  ASSERT_TRUE(all.wait_for("[UP - api] starting"));
  devcontainer.set_scenario({{"up", build_answer({"no daemon"}, 1)}});
  const auto blocks = clock->blocks();
  second = std::async(std::launch::async, [&] { return manager->ensure_container_ready("api"); });
  ASSERT_TRUE(clock->await_blocks(blocks + 1));
  time.event(0).tick_last();  // the first `up` reaches its limit

  EXPECT_EQ(first.get()->failure_reason, "devcontainer_up_failed");
  EXPECT_EQ(second.get()->failure_reason, "devcontainer_up_failed");
  // A failed bring-up isn't passed on to the thread behind it: once that thread has the lock it
  // runs `up` again and fails by its own attempt.
  EXPECT_THAT(tool_calls(), ElementsAre("up", "up"));
}

TEST_F(ContainerRunsTest, AWaiterWithADeadlineGivesUpBehindALongBringUp) {
  HeldLookup lookup(*docker);
  auto manager = configured();
  auto first = std::async(std::launch::async, [&] { return manager->ensure_container_ready("api"); });
  lookup.await_entered();
  const auto blocks = clock->blocks();
  auto second = std::async(std::launch::async, [&] { return manager->ensure_container_ready("api", 100); });
  // The bring-up holds the lock until its lookup is let go.
  const testing::OnLeaving let_the_lookup_go{[&] { lookup.let_go(); }};
  // The waiter must have set its deadline before the clock moves; a call that began after the
  // advance would count its 100 seconds from the later time.
  ASSERT_TRUE(clock->await_blocks(blocks + 1));
  // Exactly the 100 seconds allowed: reaching the deadline is enough to give up.
  clock->advance(core::Seconds(100));

  const auto late = second.get();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->exit_code, 124);
  EXPECT_EQ(late->output_tail, "Container readiness for 'api' timed out waiting for startup lock");
  EXPECT_EQ(late->failure_reason, "devcontainer_up_failed");
  // The waiter gave up without disturbing the thread that holds the lock, which is still in its
  // lookup.
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout) << "the bring-up goes on";
  lookup.let_go();
  EXPECT_EQ(first.get(), std::nullopt);
}

TEST_F(ContainerRunsTest, TheWorkersExitReleasesAThreadWaitingForTheLock) {
  HeldLookup lookup(*docker);
  auto manager = configured();
  auto first = std::async(std::launch::async, [&] { return manager->ensure_container_ready("api"); });
  lookup.await_entered();
  const auto blocks = clock->blocks();
  auto second = std::async(std::launch::async, [&] { return manager->run_in_repo("api", "true"); });
  // The bring-up holds the lock until its lookup is let go.
  const testing::OnLeaving let_the_lookup_go{[&] { lookup.let_go(); }};
  ASSERT_TRUE(clock->await_blocks(blocks + 1));
  exit.request_stop();

  // The lookup is still held at this point, so the answer can't come from getting the lock; it is
  // the exit that ended the wait.
  EXPECT_EQ(second.get().exit_code, 124) << "without waiting for the bring-up";
  lookup.let_go();
  // Just waited for: its result is left open, since the exit was requested while it ran.
  first.get();
}

// ---- output files the agent names ----

TEST_F(ContainerRunsTest, AnOutputFileOutsideTheAgentFolderIsRefusedWithNothingRunOrWritten) {
  fs::create_directories(dir.path() / ".pelverin");
  fs::create_directories(dir.path() / "elsewhere");
  // A link inside the agent folder that leads out of it: a path through it has the right prefix
  // but names a place elsewhere.
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / ".pelverin" / "link");
  const std::string root = dir.str() + "/.pelverin";
  // In turn: a foreign folder, a `pelverin` folder in the checkout, the folder above the root, the
  // root itself, and a path through the link.
  const std::string refused[] = {"/tmp/rirorer-refused.log", repo("api") + "/pelverin/out.log", dir.str() + "/out.log",
                                 root, root + "/link/out.log"};
  auto manager = configured();
  for (const auto& path : refused) {
    // Runs and rebuilds share the check, and a refused rebuild gives the same
    // "run_in_repo_exception" reason as a refused run.
    for (const auto& result : {manager->run_in_repo("api", "true", 300, path), manager->rebuild_repo("api", 60, path)}) {
      EXPECT_EQ(result.exit_code, 1) << path;
      EXPECT_EQ(result.output_file, "") << path;
      EXPECT_EQ(result.output_tail, "output_file_path must lie inside " + root + ": " + path);
      EXPECT_EQ(result.failure_reason, "run_in_repo_exception") << path;
    }
    // The root is an existing folder, so its absence can't be asked for.
    if (path != root) {
      EXPECT_FALSE(fs::exists(path)) << path;
    }
  }
  // Looks at the link's target directly, where a write through the link would have landed.
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere" / "out.log"));
  EXPECT_THAT(devcontainer.calls(), IsEmpty());

  // A path in the agent folder passes and is used as given, so the refusals above don't come from
  // naming a file as such.
  const std::string accepted = root + "/run_logs/mine.log";
  const auto result = manager->run_in_repo("api", "echo kept", 300, accepted);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output_file, accepted);
  EXPECT_EQ(file_text(accepted), "kept\n");
}

}  // namespace
}  // namespace rirorer::services::devcontainer

namespace rirorer::services::devcontainer {
namespace {

TEST(FailureResultTest, TheMessageReplacesTheFileWhereverItCanBeWritten) {
  testing::TempDir dir;
  // Neither folder exists yet; the file can be written just because they are created on the way.
  const std::string nested = dir.str() + "/new/folder/run.log";
  const auto first = detail::failure_result("api", nested, "first");
  // The second message replaces the first instead of being added to it. Its exit code is given,
  // while the first call falls back to 1 and both take the default reason "failure".
  const auto second = detail::failure_result("api", nested, "second", 124);
  EXPECT_EQ(ManagerWorld::file_text(nested), "second\n") << "one message and a line feed";
  EXPECT_EQ(first.exit_code, 1);
  EXPECT_EQ(second.exit_code, 124);
  EXPECT_EQ(second.failure_reason, "failure");

  // An empty path means that there is no file to write; the message is still in the result.
  const auto nowhere = detail::failure_result("api", "", "no file");
  EXPECT_EQ(nowhere.output_file, "");
  // `run.log` is a regular file, so no folder can be made there and the write fails. The error is
  // not passed on: the result keeps the message and still names the path.
  const std::string blocked = dir.str() + "/new/folder/run.log/inside.log";  // below a file
  const auto unwritable = detail::failure_result("api", blocked, "kept anyway", 1, "devcontainer_up_failed");
  // Comparing the dumped text fixes the order of the keys as well as their values.
  EXPECT_EQ(core::to_dict(unwritable).dump(),
            R"({"exit_code":1,"repo":"api","output_file":")" + blocked +
                R"(","output_tail":"kept anyway","total_lines":0,"output_truncated":false,)"
                R"("failure_reason":"devcontainer_up_failed"})");
  // An empty list of known repositories is shown as "[]" and not left out.
  EXPECT_EQ(detail::repo_error("db", {}).output_tail, "No devcontainer config for repo 'db'. Available repos: []");
}

}  // namespace
}  // namespace rirorer::services::devcontainer
