// The container pre-warmer over the shared fake manager: the worker count
// and its bound, the lines in the order the bring-ups end, the failure
// entries, and the failed step a failure becomes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "support/core/errors.hpp"
#include "testing/fakes/services/devcontainer/fake_devcontainer_manager.hpp"
#include "testing/log_capture.hpp"
#include "testing/on_leaving.hpp"
#include "workflow/node_action/devcontainer/container_prewarmer.hpp"
#include "workflow/process_registry.hpp"

namespace rirorer::workflow::node_action {
namespace {

using data::FailureClass;
using services::devcontainer::ExecResult;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Both tests that compare log lines capture by this logger name, so it has to stay equal to the
// name the pre-warmer logs under, or they would find no lines.
constexpr const char* prewarmer_logger_name = "rirorer.workflow.node_action.devcontainer.container_prewarmer";

// Builds the full expected line, so the tests compare whole messages and not fragments. For
// example, "CONTAINER READY repo=api" becomes "Node Action: ---PRE-BUILD VALIDATION: CONTAINER
// READY repo=api---".
std::string marker(const std::string& label) { return "Node Action: ---PRE-BUILD VALIDATION: " + label + "---"; }

// Returns a shared pointer so that a test can hand the manager to the pre-warmer and still set its
// hooks and read its recorded calls afterwards.
std::shared_ptr<rirorer::testing::FakeDevContainerManager> manager_of(const std::vector<std::string>& names) {
  auto manager = std::make_shared<rirorer::testing::FakeDevContainerManager>();
  for (const auto& name : names) manager->add_repo(name);
  return manager;
}

struct CountCase {
  const char* name;
  std::vector<std::string> repos;
  int concurrency;
  // Holds only the label; the test wraps it with marker before comparing.
  const char* first_line;
  friend std::ostream& operator<<(std::ostream& os, const CountCase& c) { return os << c.name; }
};

class PrewarmCountTest : public ::testing::TestWithParam<CountCase> {};

// Expects one opening line plus one line for each repo, and one manager call for each repo: three
// names give four lines and three calls. The empty list still logs its opening line, so a single
// line and no call is right there.
TEST_P(PrewarmCountTest, LogsTheCountAndTheWorkerCount) {
  const auto& c = GetParam();
  auto manager = manager_of(c.repos);
  rirorer::testing::LogCapture log(prewarmer_logger_name, logging::DEBUG_UI);
  EXPECT_TRUE(ContainerPrewarmer(manager, c.concurrency, 600).prewarm(c.repos).empty());
  // Stops the test here if nothing was logged, because front on an empty list is undefined
  // behaviour.
  ASSERT_FALSE(log.messages().empty());
  EXPECT_EQ(log.messages().front(), marker(c.first_line));
  EXPECT_EQ(log.messages().size(), c.repos.size() + 1);
  EXPECT_EQ(manager->calls().size(), c.repos.size());
}

// The worker count is the smaller of the bound and the number of names, but at least one. Three
// names with a bound of 2 give 2, one name gives 1, and both an empty list and a bound of 0 are
// raised to 1.
INSTANTIATE_TEST_SUITE_P(
    Counts, PrewarmCountTest,
    ::testing::Values(CountCase{"empty_list", {}, 2, "BRINGING UP 0 containers (concurrency=1)"},
                      CountCase{"one_name", {"api"}, 2, "BRINGING UP 1 containers (concurrency=1)"},
                      CountCase{"three_names", {"api", "web", "db"}, 2, "BRINGING UP 3 containers (concurrency=2)"},
                      CountCase{"concurrency_zero", {"api", "web"}, 0, "BRINGING UP 2 containers (concurrency=1)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds every bring-up until the test lets them go, counting how many run at once.
class BringUpGate {
 public:
  // Runs on a worker thread and blocks it until the gate opens. Once open, the gate stays open, so
  // a later bring-up passes straight through but is still counted in the peak.
  void enter(const std::string& repo) {
    std::unique_lock lock(mutex_);
    entered_.push_back(repo);
    most_at_once_ = std::max(most_at_once_, ++running_);
    // Wakes the test thread in wait_until_running. Both kinds of waiter share this one condition
    // variable, so waking a single thread could pick another held worker and leave the test
    // waiting.
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    // The wait returns with the mutex held again, so this change is guarded like the increment.
    --running_;
  }
  // Returns false after ten seconds instead of hanging the test run. While the gate is shut no
  // worker leaves, so the number can only climb and a count once reached stays until another
  // worker enters.
  bool wait_until_running(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return running_ == count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int most_at_once() const {
    std::lock_guard lock(mutex_);
    return most_at_once_;
  }
  std::vector<std::string> entered() const {
    std::lock_guard lock(mutex_);
    return entered_;
  }

 private:
  // Mutable so that the const readers can lock it too; the workers may still be writing while the
  // test thread reads.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int running_ = 0;
  int most_at_once_ = 0;
  std::vector<std::string> entered_;
};

TEST(ContainerPrewarmer, ThreeNamesNeverBringUpMoreThanTwoAtOnce) {
  auto manager = manager_of({"api", "web", "db"});
  BringUpGate gate;
  manager->on_ensure_container_ready = [&](const std::string& repo) { gate.enter(repo); };
  // prewarm returns only when the bring-ups have ended, and these are held by the gate, so it
  // needs a thread of its own while the test watches.
  auto done = std::async(std::launch::async, [&] {
    return ContainerPrewarmer(manager, 2, 600).prewarm({"api", "web", "db"});
  });
  // Declared after the future, so it is destroyed first. If the assertion below leaves the test
  // early, the gate opens before the destructor of the future waits for the thread; in the other
  // order that wait would never end.
  const rirorer::testing::OnLeaving open_the_gate{[&] { gate.open(); }};
  ASSERT_TRUE(gate.wait_until_running(2));
  // The first two of the list, in whichever order their threads got there.
  EXPECT_THAT(gate.entered(), UnorderedElementsAre("api", "web"));
  gate.open();
  EXPECT_TRUE(done.get().empty());
  // Read after the run has ended, so the peak also covers the third bring-up, which starts only
  // when one of the first two has finished.
  EXPECT_EQ(gate.most_at_once(), 2);
  EXPECT_THAT(manager->calls(), UnorderedElementsAre("ensure_container_ready api 600.0",
                                                     "ensure_container_ready web 600.0",
                                                     "ensure_container_ready db 600.0"));
}

TEST(ContainerPrewarmer, LinesComeInTheOrderTheBringUpsEnd) {
  auto manager = manager_of({"api", "web"});
  manager->readiness_failures["web"] = ExecResult{};  // an empty answer is a failure too
  std::mutex mutex;
  std::condition_variable api_may_finish;
  bool web_logged = false;
  // Only api waits, and it comes first in the list. The test therefore needs two workers: with
  // one, api would hold it and web would never start.
  manager->on_ensure_container_ready = [&](const std::string& repo) {
    if (repo != "api") return;
    std::unique_lock lock(mutex);
    // The flag is checked before sleeping, so a notification sent before api gets here is not
    // lost.
    api_may_finish.wait(lock, [&] { return web_logged; });
  };
  rirorer::testing::LogCapture log(prewarmer_logger_name, logging::DEBUG_UI);
  // Called on the normal path and again when the scope is left. The second call changes nothing,
  // as the flag is already set.
  const auto let_api_finish = [&] {
    {
      std::lock_guard lock(mutex);
      web_logged = true;
    }
    api_may_finish.notify_all();
  };
  auto done = std::async(std::launch::async, [&] { return ContainerPrewarmer(manager, 2, 600).prewarm({"api", "web"}); });
  const rirorer::testing::OnLeaving finish_api_on_leaving{let_api_finish};
  // Waits for the logged line and not just for the end of the bring-up, since the order of the
  // lines is what is tested. Releasing api any earlier could let its line come first.
  ASSERT_TRUE(log.wait_for([](const logging::LogRecord& record) {
    return record.message.find("CONTAINER START FAILED repo=web") != std::string::npos;
  }));
  let_api_finish();
  const PrewarmFailures failures = done.get();
  EXPECT_THAT(log.messages(), ElementsAre(marker("BRINGING UP 2 containers (concurrency=2)"),
                                          marker("CONTAINER START FAILED repo=web (during bring-up)"),
                                          marker("CONTAINER READY repo=api")));
  ASSERT_EQ(failures.size(), 1u);
  // The entry keeps exit code 0 as it came. The change to 124 belongs to prewarm_failure_result,
  // which the exit_zero_becomes_124 case covers.
  EXPECT_EQ(failures.at("web"), PrewarmFailure{.exit_code = 0});
}

// The exception message becomes the output tail, with exit code 124 and a fixed reason. The single
// worker goes on to web after the throw, so api is the only entry.
TEST(ContainerPrewarmer, ARaisingBringUpBecomesTheFourKeyFailure) {
  auto manager = manager_of({"api", "web"});
  manager->on_ensure_container_ready = [](const std::string& repo) {
    if (repo == "api") throw core::RuntimeError("docker daemon went away");
  };
  const PrewarmFailures failures = ContainerPrewarmer(manager, 1, 600).prewarm({"api", "web"});
  ASSERT_EQ(failures.size(), 1u);
  const PrewarmFailure& failure = failures.at("api");
  EXPECT_EQ(failure, (PrewarmFailure{.exit_code = 124,
                                     .output_tail = "docker daemon went away",
                                     .failure_reason = "devcontainer_up_failed",
                                     .output_file = ""}));
  // The step result has no reason member; the reason survives only in the failure class it leads
  // to, here ENV_BLOCKED.
  EXPECT_EQ(prewarm_failure_result("api", failure),
            (data::RepoStepResult{.repo_name = "api",
                                  .outcome = "fail",
                                  .command = "(container startup)",
                                  .exit_code = 124,
                                  .output_tail = "docker daemon went away",
                                  .output_file = "",
                                  .failure_class = FailureClass::ENV_BLOCKED}));
}

// An ExitRequest is not turned into a failure entry but reaches the caller. It is thrown by the
// first of three names on a single worker, so the count of three calls proves that the remaining
// bring-ups ran before it was passed on.
TEST(ContainerPrewarmer, AnExitRequestPassesOnceEveryBringUpEnded) {
  auto manager = manager_of({"api", "web", "db"});
  manager->on_ensure_container_ready = [](const std::string& repo) {
    if (repo == "api") throw ExitRequest{.signal = 2};
  };
  EXPECT_THROW(ContainerPrewarmer(manager, 1, 600).prewarm({"api", "web", "db"}), ExitRequest);
  EXPECT_EQ(manager->calls().size(), 3u);
}

struct FailureResultCase {
  const char* name;
  PrewarmFailure failure;
  FailureClass failure_class;
  // The expected code of the step, kept apart from the one inside the failure because 0 is
  // replaced by 124.
  int exit_code;
  friend std::ostream& operator<<(std::ostream& os, const FailureResultCase& c) { return os << c.name; }
};

class PrewarmFailureResultTest : public ::testing::TestWithParam<FailureResultCase> {};

TEST_P(PrewarmFailureResultTest, IsAFailedBuildStepOfTheContainerStartup) {
  const auto& c = GetParam();
  const data::RepoStepResult result = prewarm_failure_result("api", c.failure);
  EXPECT_EQ(result.repo_name, "api");
  EXPECT_EQ(result.outcome, "fail");
  EXPECT_EQ(result.command, "(container startup)");
  EXPECT_EQ(result.failure_class, c.failure_class);
  EXPECT_EQ(result.exit_code, c.exit_code);
  EXPECT_EQ(result.output_tail, c.failure.output_tail);
  EXPECT_EQ(result.output_file, c.failure.output_file);
  EXPECT_FALSE(result.output_file_missing);
}

// A known reason decides the class whatever the tail says: "ok" with devcontainer_build_failed is
// still ENV_BLOCKED. Without a reason, the tail about an unavailable repo leads to the same class.
// The other entries, the empty one included, become RECIPE_ERROR, and a nonzero code such as 3 is
// kept.
INSTANTIATE_TEST_SUITE_P(
    Entries, PrewarmFailureResultTest,
    ::testing::Values(
        FailureResultCase{"build_wait_failed", {.exit_code = 124, .failure_reason = "build_wait_failed"},
                          FailureClass::ENV_BLOCKED, 124},
        FailureResultCase{"devcontainer_build_failed_any_tail",
                          {.exit_code = 1, .output_tail = "ok", .failure_reason = "devcontainer_build_failed",
                           .output_file = "/w/.pelverin/run_logs/api/up.log"},
                          FailureClass::ENV_BLOCKED, 1},
        FailureResultCase{"up_failed", {.exit_code = 124, .failure_reason = "devcontainer_up_failed"},
                          FailureClass::ENV_BLOCKED, 124},
        FailureResultCase{"unavailable_tail_without_reason",
                          {.exit_code = 1,
                           .output_tail = "Devcontainer build failed for repo 'api'. This repo is unavailable."},
                          FailureClass::ENV_BLOCKED, 1},
        FailureResultCase{"no_record_is_recipe_error",
                          {.exit_code = 1,
                           .output_tail = "No devcontainer config for repo 'api'. Available repos: ['web']",
                           .failure_reason = "failure"},
                          FailureClass::RECIPE_ERROR, 1},
        FailureResultCase{"exit_zero_becomes_124", {.exit_code = 0, .failure_reason = "failure"},
                          FailureClass::RECIPE_ERROR, 124},
        FailureResultCase{"absent_exit_becomes_124", {}, FailureClass::RECIPE_ERROR, 124},
        FailureResultCase{"exit_passes_unchanged", {.exit_code = 3}, FailureClass::RECIPE_ERROR, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rirorer::workflow::node_action
