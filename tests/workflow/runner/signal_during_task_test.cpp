// SIGTERM while a task runs, in a process of its own: the registry's signal
// thread cleans up and asks the main thread to stop; the executor sends the
// finish report it holds; the program leaves with exit status 0 and the
// exit-time clean-up runs once more.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <stop_token>

#include <gtest/gtest.h>

#include "support/logging/logging.hpp"
#include "task_loop_doubles.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/process_registry.hpp"
#include "workflow/runner/execution/single_task_executor.hpp"
#include "workflow/runner/execution/task_execution_context.hpp"
#include "workflow/runner/orchestration/task_loop_runner.hpp"
#include "workflow/runner/orchestration/task_poller.hpp"

namespace rirorer::workflow::runner {
namespace {

using test_doubles::chain;
using test_doubles::FixTaskState;
using test_doubles::make_task;
using test_doubles::ScriptedDeadline;

// Prints each report on standard error, where the test reads it.
void print_reports(const rirorer::testing::PlatformCall& call) {
  if (call.op == "finish_rirorer_task")
    std::fprintf(stderr, "FINISH %s %s\n", call.task_id.c_str(), call.detail.c_str());
  if (call.op == "refuse_rirorer_task") std::fprintf(stderr, "REFUSE %s\n", call.task_id.c_str());
  std::fflush(stderr);
}

// What main() does around the task loop, with a graph whose one long step
// receives SIGTERM while a child process of the task is running.
[[noreturn]] void run_program_receiving_sigterm() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ProcessRegistry& registry = process_registry();
  logging::configure_root(logging::DEBUG, {std::make_shared<logging::StreamHandler>(std::cerr)});
  registry.register_child_pid(child);

  rirorer::testing::TempDir dir;
  auto path_manager = std::make_shared<const PathManager>(dir.str(), dir.str() + "/logs/run.log");
  ExecutionContextFactory factory(
      path_manager, std::make_shared<WorkflowConfig>(), "rirorer-token", "suite-token",
      [](const std::string&, const std::string&, const std::string&) {
        auto api = std::make_shared<rirorer::testing::FakeQuorveltaApiService>();
        api->on_call = print_reports;
        return api;
      },
      [](const std::string&, const std::string&, const std::string&) { return CliServicePtr(); },
      std::make_shared<test_doubles::RecordingResolver>(path_manager), nullptr);

  auto graph = chain({{"long_step",
                       [&registry](const FixTaskState&) {
                         ::kill(::getpid(), SIGTERM);
                         registry.wait_for_exit_token();
                         return FixTaskState{};
                       }},
                      {"never", [](const FixTaskState&) -> FixTaskState {
                         std::fprintf(stderr, "NEVER RAN\n");
                         return {};
                       }}});
  SingleTaskExecutor executor([graph](const FixTaskWorkflowRequest&) { return graph; },
                                         [](const std::shared_ptr<const data::RirorerTask>&) {
                                           return state::FixIssueGraphState{};
                                         });
  auto fetcher = std::make_shared<test_doubles::ScriptedFetcher>();
  fetcher->available.push_back(make_task("task-1", "NEW"));
  TaskPoller poller(fetcher, 300, std::make_shared<ScriptedDeadline>(), TaskAcquisition::FETCH_ONCE, registry);
  try {
    run_loop_task(poller, factory, executor);
  } catch (const ExitRequest& request) {
    std::fprintf(stderr, "EXIT REQUEST %d\n", request.signal);
    int status = 0;
    const bool child_gone = ::waitpid(child, &status, WNOHANG) == child || ::kill(child, 0) != 0;
    std::fprintf(stderr, "CHILD %s\n", child_gone ? "GONE" : "ALIVE");
    std::fflush(stderr);
    std::filesystem::remove_all(dir.path());  // std::exit does not unwind
    std::exit(ExitRequest::exit_status());
  }
  std::fprintf(stderr, "LOOP RETURNED\n");
  std::exit(3);
}

TEST(SignalDuringTask, SigtermSendsTheHeldFailureReportCleansUpAndExitsZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_program_receiving_sigterm(), ::testing::ExitedWithCode(0),
              "Received signal 15, cleaning up processes\\.\\.\\."
              ".*Starting process cleanup\\.\\.\\."
              ".*Terminating child process: [0-9]+"
              ".*Process cleanup completed"
              ".*FINISH task-1 \\{\"status\":\"FAILURE\"\\}"
              ".*EXIT REQUEST 15"
              ".*CHILD GONE"
              ".*Starting process cleanup\\.\\.\\."  // the exit-time clean-up, once more
              ".*Process cleanup completed");
}

}  // namespace
}  // namespace rirorer::workflow::runner
