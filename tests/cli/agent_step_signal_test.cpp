// Signals to the worker while an agent step waits for its model, where a
// task spends most of its time: the demo's task up to its planning step,
// whose agent program is the stand-in (tests/programs/fake_claude.cpp) that
// answers the opening handshake, reads the prompt and then stays silent.
// The run ends as the signal's exit request ends every run: exit status 0,
// exactly one "FAILURE" finish (the testing command's counted at its mocked
// platform too), the signal's closing lines (the public
// command's "Log file: ...", then the exit-time clean-up's first and last
// line), the signal's clean-up and the exit-time one each once and one after
// the other, and no process left, the agent program included. Through the
// public command, the full program's run of a task by its id and the
// testing command, whose finish goes to its mocked platform, and whose
// agent-only run (on a checkout made beforehand) reports nothing at all;
// that run also in the dev-container check of its set-up, there also with
// the signal's clean-up held by a child that ignores SIGTERM. The program
// ends by the ordinary exit once the main thread has left the step, never
// from the signal's thread under it. The same after an
// agent program that exited leaving a process outside its session holding
// its output, whose step ends soon after the exit. And in the application's
// start wait, which the stop ends at once; and in a compose start's waits,
// through the program's own choice of their sleeper.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_run.hpp"
#include "cli/worker_processes.hpp"
#include "support/core/json_value.hpp"
#include "support/process/proc_info.hpp"
#include "testing/fake_agent_program.hpp"
#include "testing/fake_program.hpp"
#include "testing/leftover_processes.hpp"
#include "testing/locations.hpp"
#include "testing/support/process/output_holder.hpp"
#include "testing/utils/fake_docker_scenario.hpp"

namespace rirorer::cli {
namespace {

using Json = core::Json;
using testing_support::DemoCommand;
using testing_support::DemoRoad;
using testing_support::DemoRun;
using testing_support::DemoRunTest;
using namespace std::chrono_literals;

struct AgentStepSignal {
  std::string name;
  int signal;
  DemoCommand command = DemoCommand::SelfHosted;
};
void PrintTo(const AgentStepSignal& c, std::ostream* os) { *os << c.name; }

// The message of each line of the worker's standard output (the part after
// the time stamp, the level and the source), in order.
std::vector<std::string> messages(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::size_t at = 0;
    for (int field = 0; field < 3 && at != std::string::npos; ++field) {
      at = line.find(" - ", at);
      if (at != std::string::npos) at += 3;
    }
    lines.push_back(at == std::string::npos ? line : line.substr(at));
  }
  return lines;
}

// A demo run that a test signals, and the checks of how it ended.
class SignalEndTest : public DemoRunTest {
 protected:
  explicit SignalEndTest(const std::function<void(Json&)>& edit_task = {}) : DemoRunTest(edit_task) {}

  // Sends `signal` to the running `worker` of `command` and checks that the
  // run ended as the signal's exit request ends it.
  void expect_signal_ends_the_run(process::Process& worker, int signal, DemoCommand command, const DemoRun& run) {
    const auto descendants = testing_support::descendants_of(worker.pid());
    ASSERT_EQ(::kill(worker.pid(), signal), 0);
    const auto status = worker.wait(60s);
    ASSERT_TRUE(status) << "the worker did not end";
    EXPECT_EQ(status->code, 0) << status->describe() << "\n" << worker.stderr_text();
    // Looked at once, at the moment the worker is gone: it waits for what it ends.
    EXPECT_EQ(testing_support::still_running(descendants), std::vector<pid_t>{})
        << "left running after the worker's exit";

    // One outcome at the platform: the mark "IN_PROGRESS", then one finish,
    // "FAILURE"; the testing command's goes to its mock, if anywhere.
    const std::vector<Json> updates = bodies("PATCH", task_path_);
    if (command == DemoCommand::SelfHosted || command == DemoCommand::TaskRun) {
      ASSERT_EQ(updates.size(), 2u) << read_log();
      EXPECT_EQ(updates.front(), Json({{"status", "IN_PROGRESS"}}));
      EXPECT_EQ(updates.back().value("status", ""), "FAILURE");
    } else {
      EXPECT_THAT(updates, ::testing::IsEmpty());
    }
    EXPECT_TRUE(bodies("POST", task_path_ + "/refuse").empty());

    // The signal's own clean-up, the report, then the closing lines.
    const std::vector<std::string> lines = messages(worker.stdout_text());
    const std::string received = "Received signal " + std::to_string(signal) + ", cleaning up processes...";
    const auto signal_line = std::find(lines.begin(), lines.end(), received);
    ASSERT_NE(signal_line, lines.end()) << worker.stdout_text();
    const std::vector<std::string> after(signal_line + 1, lines.end());
    const std::string cleanup_start = "Starting process cleanup...";
    const std::string cleanup_end = "Process cleanup completed";
    std::vector<std::string> closing = {cleanup_start, cleanup_end};
    if (command == DemoCommand::SelfHosted) closing.insert(closing.begin(), "Log file: " + log_file().string());
    ASSERT_GE(after.size(), closing.size());
    EXPECT_EQ(std::vector<std::string>(after.end() - static_cast<std::ptrdiff_t>(closing.size()), after.end()),
              closing)
        << worker.stdout_text();
    // One way out: the signal's clean-up, then the exit-time one, neither
    // twice nor the two at once.
    std::vector<std::string> cleanups;
    std::copy_if(after.begin(), after.end(), std::back_inserter(cleanups),
                 [&](const std::string& line) { return line == cleanup_start || line == cleanup_end; });
    EXPECT_EQ(cleanups, (std::vector<std::string>{cleanup_start, cleanup_end, cleanup_start, cleanup_end}))
        << worker.stdout_text();
    // One finish, "FAILURE", and no refusal; the testing command's mocked
    // platform records each it is handed. The agent-only run reports nothing.
    const std::size_t finishes = command == DemoCommand::MockTaskAgentOnly ? 0 : 1;
    using ::testing::Contains;
    using ::testing::StartsWith;
    EXPECT_THAT(after, Contains(StartsWith("Task finished with status")).Times(finishes)) << worker.stdout_text();
    EXPECT_THAT(after, Contains("Task finished with status: FAILURE").Times(finishes));
    EXPECT_THAT(after, Contains(StartsWith("Mock refusing rirorer task")).Times(0));
    if (command == DemoCommand::MockTask) {
      EXPECT_THAT(after, Contains(StartsWith("Mock finishing rirorer task")).Times(1)) << worker.stdout_text();
    }

    EXPECT_TRUE(testing_support::eventually(
        [&] { return testing_support::live_members_of_session(worker.pid()).empty(); }, 10s));
    EXPECT_THAT(rirorer::testing::processes_naming(run.workdir), ::testing::IsEmpty());
  }
};

// The demo's road with the stand-in as the planning step's agent program.
DemoRoad agent_road(const rirorer::testing::FakeAgentProgram& fake, DemoCommand command) {
  std::map<std::string, std::string> env = fake.env();
  env.erase("PATH");
  return {.real_prompts = {"DEBUG_AND_PLAN_PROMPT"},
          .agent_folder = rirorer::testing::fake_program_dir("fake_claude"),
          .env = env,
          .command = command};
}

bool ended(pid_t pid) {
  const auto info = process::process_info(pid);
  return !info || info->state == 'Z';
}

class AgentStepSignalTest : public SignalEndTest, public ::testing::WithParamInterface<AgentStepSignal> {
 protected:
  // The agent program has answered the opening handshake and read the
  // prompt: the step waits for the model.
  bool agent_waits() const { return fake_.record().value("stdin", Json::array()).size() >= 2; }

  static bool ended(const process::Process& worker) { return cli::ended(worker.pid()); }

  DemoRoad road() const { return agent_road(fake_, GetParam().command); }

  rirorer::testing::FakeAgentProgram fake_{rirorer::testing::fake_program_dir("fake_claude")};
};

TEST_P(AgentStepSignalTest, EndsAsTheSignalsExitRequestWithOneFailureAndNothingLeft) {
  const AgentStepSignal& c = GetParam();
  fake_.set_scenario({{"steps", Json::array()}});
  DemoRun run;
  process::Process worker = start_demo(road(), run);
  testing_support::eventually([&] { return agent_waits() || ended(worker); }, 600s);
  ASSERT_TRUE(agent_waits()) << "the worker did not reach the agent step: " << worker.stderr_text() << read_log();
  const pid_t agent = fake_.record()["pid"].get<pid_t>();
  ASSERT_THAT(testing_support::still_running(testing_support::descendants_of(worker.pid())),
              ::testing::Contains(agent));
  expect_signal_ends_the_run(worker, c.signal, c.command, run);
  // The program ended by the ordinary exit, after the main thread had left
  // the agent step: the step's query was unwound (it puts back the umask it
  // set for the agent) before the exit-time clean-up began.
  const std::vector<std::string> lines = messages(worker.stdout_text());
  const auto signal_line = std::find(lines.begin(), lines.end(), "Received signal " + std::to_string(c.signal) + ", cleaning up processes...");
  ASSERT_NE(signal_line, lines.end());
  const auto cleanup_line = std::find(signal_line, lines.end(), "Process cleanup completed");
  ASSERT_NE(cleanup_line, lines.end());
  const auto restored = std::find(cleanup_line, lines.end(), "Restoring original umask");
  const auto exit_cleanup = std::find(cleanup_line, lines.end(), "Starting process cleanup...");
  EXPECT_TRUE(restored < exit_cleanup) << "the program ended before the main thread left the agent step:\n"
                                       << worker.stdout_text();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, AgentStepSignalTest,
    ::testing::Values(AgentStepSignal{"sigterm", SIGTERM}, AgentStepSignal{"sigint", SIGINT},
                      AgentStepSignal{"sighup", SIGHUP},
                      AgentStepSignal{"sigterm_task_run_by_id", SIGTERM, DemoCommand::TaskRun},
                      AgentStepSignal{"sigterm_mock_task", SIGTERM, DemoCommand::MockTask},
                      AgentStepSignal{"sigterm_mock_task_agent_only", SIGTERM, DemoCommand::MockTaskAgentOnly}),
    [](const auto& info) { return info.param.name; });

// The planning step's agent program answers the opening handshake, reads
// the prompt, leaves a process outside its session holding its output and
// exits without a result. The step ends soon after the exit, while that
// process still runs, and the task goes on as after any agent that ended
// without a result; a signal meanwhile ends the run as every signal does.
// That process clears its environment, and so escapes the marker that ends
// what an agent run leaves: no descendant of the worker once the agent has
// gone, it is the one left; the test ends it.
class HeldAgentOutputTest : public SignalEndTest {
 protected:
  HeldAgentOutputTest() {
    fake_.set_scenario({{"steps", Json::array({{{"shell", holder_.shell_command()}}, {{"exit", 0}}})}});
  }

  // The agent program has left the holder and exited.
  bool agent_gone() const {
    const Json record = fake_.record();
    return record.contains("pid") && !holder_.pids().empty() && ended(record["pid"].get<pid_t>());
  }

  // Waits until the agent program has left the holder and exited, or the
  // worker ended first; whether it did, the holder still running.
  bool agent_left(const process::Process& worker) const {
    testing_support::eventually([&] { return agent_gone() || ended(worker.pid()); }, 600s);
    return agent_gone() && holder_.running();
  }

  rirorer::testing::FakeAgentProgram fake_{rirorer::testing::fake_program_dir("fake_claude")};
  rirorer::testing::OutputHolder holder_{rirorer::testing::OutputHolder::Kind::HoldsOutput, true};
};

// Through the agent-only run, which ends after its agent steps.
TEST_F(HeldAgentOutputTest, TheStepEndsSoonAfterTheAgentProgramAndTheRunGoesOn) {
  DemoRun run;
  process::Process worker = start_demo(agent_road(fake_, DemoCommand::MockTaskAgentOnly), run);
  ASSERT_TRUE(agent_left(worker)) << "the agent program did not leave the holder: " << worker.stderr_text()
                                  << read_log();
  // The step's error for an agent program that ended without a result; a
  // test-side bound, so that a wait for the holder fails here rather than
  // hang.
  const std::string step_error = "Error during debug and plan: No messages returned from Claude Code SDK.";
  const bool step_ended = testing_support::eventually(
      [&] { return worker.stdout_text().find(step_error) != std::string::npos; }, 60s);
  const bool held = holder_.running();
  holder_.kill();
  ASSERT_TRUE(step_ended) << "the planning step waited for the process holding the agent's output\n"
                          << worker.stdout_text();
  EXPECT_TRUE(held) << "the holder was not running when the step ended";
  const auto status = worker.wait(600s);
  ASSERT_TRUE(status) << "the worker did not end";
  EXPECT_EQ(status->code, 0) << worker.stderr_text();
  EXPECT_TRUE(testing_support::eventually(
      [&] { return testing_support::live_members_of_session(worker.pid()).empty(); }, 10s));
  EXPECT_THAT(rirorer::testing::processes_naming(run.workdir), ::testing::IsEmpty());
}

TEST_F(HeldAgentOutputTest, ASignalAfterTheAgentProgramsExitEndsTheRunAsTheSignalsExitRequest) {
  DemoRun run;
  process::Process worker = start_demo(agent_road(fake_, DemoCommand::SelfHosted), run);
  ASSERT_TRUE(agent_left(worker)) << "the agent program did not leave the holder: " << worker.stderr_text()
                                  << read_log();
  expect_signal_ends_the_run(worker, SIGTERM, DemoCommand::SelfHosted, run);
  EXPECT_TRUE(holder_.running()) << "the holder, no descendant of the worker, is left to the test";
}

// The agent-only run activates the task's dev container while it builds its
// graph, before any node: a signal while the activation's look for the
// dev-container tool waits (no `devcontainer` on PATH, and `npx` hangs)
// ends the run in the same way, although the signal's clean-up, which ends
// `npx`, is what fails the activation.
class AgentOnlySetUpSignalTest : public SignalEndTest {
 protected:
  AgentOnlySetUpSignalTest() : SignalEndTest([](Json& task) { task.erase("codeValidationStrategy"); }) {}

  // The agent-only testing command, its dev-container check going through
  // the stand-in `npx`, which answers with `npx_answer`.
  process::Process start_with_npx(const Json& npx_answer, DemoRun& run) {
    npx_.set_scenario({{"npx", npx_answer}});
    std::map<std::string, std::string> env = npx_.env();
    env.erase("PATH");
    return start_demo({.path_front = {rirorer::testing::fake_program_dir("fake_recorder")},
                       .env = env,
                       .command = DemoCommand::MockTaskAgentOnly},
                      run);
  }

  rirorer::testing::FakeProgram npx_{rirorer::testing::fake_program_dir("fake_recorder"), "FAKE_RECORDER"};
};

TEST_F(AgentOnlySetUpSignalTest, ASignalWhileTheDevContainerCheckWaitsEndsAsTheSignalsExitRequest) {
  DemoRun run;
  process::Process worker = start_with_npx({{"hang", true}}, run);
  ASSERT_TRUE(testing_support::wait_for_descendant_running(worker.pid(), "@devcontainers/cli"))
      << "the worker ended before the check: " << worker.stderr_text() << read_log();
  expect_signal_ends_the_run(worker, SIGTERM, DemoCommand::MockTaskAgentOnly, run);
}

// The same while a child of the check's program ignores SIGTERM, so that the
// signal's clean-up waits out its grace before it sends SIGKILL: the check
// fails as soon as its program has ended, long before that, and the run
// still leaves only once the clean-up is over, through the exit request.
TEST_F(AgentOnlySetUpSignalTest, ARunWhoseSignalsCleanupIsHeldLeavesOnlyOnceItIsOver) {
  DemoRun run;
  process::Process worker = start_with_npx({{"hang", true}, {"deaf_child", true}}, run);
  std::optional<process::ProcessHandle> stubborn;
  // Left behind only when the program ended under its own clean-up.
  struct EndStubborn {
    std::optional<process::ProcessHandle>& child;
    ~EndStubborn() {
      if (child && child->running()) child->kill();
    }
  } end_stubborn{stubborn};
  testing_support::eventually(
      [&] {
        for (const Json& record : npx_.records())
          if (record.contains("deaf_child")) stubborn = process::ProcessHandle::open(record["deaf_child"].get<pid_t>());
        const auto info = process::process_info(worker.pid());
        return stubborn || !info || info->state == 'Z';
      },
      600s);
  ASSERT_TRUE(stubborn) << "the worker ended before the check: " << worker.stderr_text() << read_log();
  ASSERT_TRUE(testing_support::wait_for_descendant_running(worker.pid(), "@devcontainers/cli"));
  expect_signal_ends_the_run(worker, SIGTERM, DemoCommand::MockTaskAgentOnly, run);
}

// A signal during the application's start wait: the demo's start script
// never listens, so the worker probes and pauses. The stop ends the pause
// at once, and the start leaves by the stop's road: no start-failure line
// after the signal, the phase left without a final status, one "FAILURE".
class StartWaitSignalTest : public SignalEndTest {
 protected:
  static DemoRoad road() { return {.origin_files = {{"run.sh", "#!/bin/sh\nexec sleep 600\n"}}}; }

  bool waits_for_the_application(const process::Process& worker) const {
    return worker.stdout_text().find("Waiting for application") != std::string::npos;
  }
};

TEST_F(StartWaitSignalTest, ASigtermDuringTheStartWaitEndsItAtOnceByTheStopsRoad) {
  DemoRun run;
  process::Process worker = start_demo(road(), run);
  testing_support::eventually([&] { return waits_for_the_application(worker) || ended(worker.pid()); }, 600s);
  ASSERT_TRUE(waits_for_the_application(worker)) << "the worker did not reach the start wait: "
                                                 << worker.stderr_text() << read_log();
  const auto signalled = std::chrono::steady_clock::now();
  expect_signal_ends_the_run(worker, SIGTERM, DemoCommand::SelfHosted, run);
  // expect_signal_ends_the_run has waited for the end of the worker first.
  // The log shows what the stop waited for (its lines carry their times).
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 2s) << "the stop sat out a wait of the start\n"
                                                              << read_log();

  const std::vector<std::string> lines = messages(worker.stdout_text());
  const auto signal_line = std::find(lines.begin(), lines.end(), "Received signal 15, cleaning up processes...");
  ASSERT_NE(signal_line, lines.end());
  for (auto line = signal_line; line != lines.end(); ++line)
    for (const char* failure : {"has failed to start", "Failed to start app", "Critical failure detected",
                                "Finished waiting for application"})
      EXPECT_EQ(line->find(failure), std::string::npos) << "after the signal: " << *line;
  // The start's phase was opened and is left without a final status.
  const std::vector<std::string> phases = task_platform_.phase_names();
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.back(), "Start Application") << read_log();
  const std::string start_phase = task_path_ + "/phases/phase-" + std::to_string(phases.size());
  for (const Json& update : bodies("PATCH", start_phase))
    EXPECT_FALSE(update.contains("status")) << update;
}

// A signal during a compose start's waits, on the stand-in docker: the
// program's own wiring gives those waits the sleeper that a stop ends, so
// the wait after the call that the signal's clean-up ends is cut short and
// the start leaves by the stop's road. A plain sleeper would wait it out and
// go on: the daemon restart's polls probe the daemon again (for up to a
// minute), and the compose runner's pause after a start goes on to the
// start wait.
struct ComposeStartStop {
  std::string name;
  // The start's attempt raises (its run log cannot be opened), so that the
  // daemon is restarted and polled.
  bool attempt_raises;
  // The docker call that hangs, the signal coming while it does: its
  // arguments, or with `tail` its last ones.
  std::vector<std::string> hanging;
  bool tail;
};
void PrintTo(const ComposeStartStop& c, std::ostream* os) { *os << c.name; }

class ComposeStartSignalTest : public SignalEndTest, public ::testing::WithParamInterface<ComposeStartStop> {
 protected:
  DemoRoad road() {
    const std::filesystem::path config = env_.home() / "compose_config.json";
    std::ofstream(config) << R"({"startup_strategy": "USING_DOCKER_COMPOSE"})";
    docker_.answer({"compose", "version"}, {.out = "Docker Compose version v2.29.7\n"});
    docker_.answer(GetParam().hanging, {.hang = true, .tail = GetParam().tail});
    docker_.answer({"build", "--progress", "plain", "--memory", "10g"}, {.out = "#1 built\n", .tail = true});
    docker_.answer({"up", "-d"}, {.out = "Started\n", .tail = true});
    std::map<std::string, std::string> env = docker_.env();
    env["FAKE_SUDO_CALLS"] = (env_.home() / "sudo.txt").string();
    const bool raises = GetParam().attempt_raises;
    return {.origin_files = {{"pelverin/docker-compose.yml",
                              "services:\n  main_app:\n    image: python:3\n    ports:\n      - \"8080:8080\"\n"}},
            .path_front = {rirorer::testing::fake_program_dir("fake_docker"),
                           rirorer::testing::fake_program_dir("fake_sudo")},
            .env = env,
            .workflow_config = config.string(),
            .before_start = [raises](const DemoRun& run) {
              if (raises) std::filesystem::create_directories(run.workdir / "application_logs" / "docker_run.log");
            }};
  }

  // How often the hanging call was made.
  std::size_t hanging_calls() const {
    const std::vector<std::string>& hanging = GetParam().hanging;
    std::size_t count = 0;
    for (const auto& call : docker_.calls())
      count += GetParam().tail ? call.argv.size() >= hanging.size() &&
                                     std::equal(hanging.rbegin(), hanging.rend(), call.argv.rbegin())
                               : call.argv == hanging;
    return count;
  }

  rirorer::testing::FakeDockerScenario docker_{rirorer::testing::fake_program_dir("fake_docker")};
};

TEST_P(ComposeStartSignalTest, TheStopEndsTheWaitAfterTheCallItEndsAndTheStartLeavesByTheStopsRoad) {
  DemoRun run;
  process::Process worker = start_demo(road(), run);
  testing_support::eventually([&] { return hanging_calls() > 0 || ended(worker.pid()); }, 600s);
  ASSERT_EQ(hanging_calls(), 1u) << "the worker did not reach the call: " << worker.stderr_text() << read_log();
  expect_signal_ends_the_run(worker, SIGTERM, DemoCommand::SelfHosted, run);
  EXPECT_EQ(hanging_calls(), 1u) << "the wait after the ended call went on\n" << read_log();

  const std::vector<std::string> lines = messages(worker.stdout_text());
  const auto signal_line = std::find(lines.begin(), lines.end(), "Received signal 15, cleaning up processes...");
  ASSERT_NE(signal_line, lines.end());
  for (auto line = signal_line; line != lines.end(); ++line)
    for (const char* going_on : {"Waiting for application", "Docker daemon", "Build attempt", "has failed to start",
                                 "Critical failure detected"})
      EXPECT_EQ(line->find(going_on), std::string::npos) << "after the signal: " << *line;
}

INSTANTIATE_TEST_SUITE_P(
    Waits, ComposeStartSignalTest,
    ::testing::Values(ComposeStartStop{"the_daemon_restarts_polls", true, {"version"}, false},
                      ComposeStartStop{"the_runners_pause_after_the_start", false, {"config", "--services"}, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::cli
