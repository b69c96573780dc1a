#include "helper/script_runner/script_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "helper/script_runner/script_runner_factory.hpp"
#include "support/core/clock.hpp"
#include "support/core/errors.hpp"
#include "support/logging/logging.hpp"
#include "support/process/proc_info.hpp"
#include "support/process/process_handle.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/utils/worker_credential_canaries.hpp"

namespace rirorer::helper::script_runner {

// Reaches the graceful tree kill, which nothing on the stop path uses.
struct ScriptRunnerInternals {
  static void kill_process_tree(ScriptRunner& runner, pid_t pid) { runner.kill_process_tree_(pid); }
};

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The lines the runner writes through the root logger (the process layer's
// own lines, which pass through the root too, are left out).
class RootLines {
 public:
  std::vector<std::string> lines() const { return capture_.lines_of("root"); }
  // Waits until a line holds `fragment` (the runner logs from its own thread).
  bool wait_for(const std::string& fragment) {
    return capture_.wait_for([&](const logging::LogRecord& record) {
      return record.logger_name == "root" && (record.levelname + " " + record.message).find(fragment) != std::string::npos;
    });
  }

 private:
  testing::LogCapture capture_;
};

// A named pipe through which a child tells the test that its processes are
// all started (or the test lets a child go on).
class Fifo {
 public:
  explicit Fifo(std::string path) : path_(std::move(path)) { EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0); }
  const std::string& path() const { return path_; }
  // One line written by a child, waiting at most 10 seconds.
  std::string read_line() const {
    int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) break;
      char buffer[256];
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
  }
  // Blocks until a child opens the pipe for reading, then writes a line.
  void write_line(const std::string& line) const {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string text = line + "\n";
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }

 private:
  std::string path_;
};

std::string pid_text(const ScriptRunner& runner) { return std::to_string(runner.get_pid().value_or(-1)); }

class ScriptRunnerTest : public ::testing::Test {
 protected:
  std::string log_path() const { return (dir.path() / "script.log").string(); }

  testing::TempDir dir;
  RootLines root;
};

TEST_F(ScriptRunnerTest, LogFileGetsTheOutputUnchangedWhileOwnLinesHideTheToken) {
  // Raw bytes, a NUL, an invalid UTF-8 byte, CR LF, and both streams in order.
  std::string command = R"(printf 'out\r\n\000\377'; echo "quorvelta run --token s3cr3t-value" >&2; printf 'end')"
                        " # --token s3cr3t-value";
  ScriptRunner runner(command, std::nullopt, log_path());
  runner.run();

  EXPECT_EQ(dir.read("script.log"), std::string("out\r\n\0\xff", 7) + "quorvelta run --token s3cr3t-value\nend");
  std::string shown = R"(printf 'out\r\n\000\377'; echo "quorvelta run --token [REDACTED] >&2; printf 'end')"
                      " # --token [REDACTED]";
  EXPECT_THAT(root.lines(),
              ElementsAre("DEBUG Running command " + shown, "DEBUG Started process with PID: " + pid_text(runner),
                          "DEBUG Script started with PID: " + pid_text(runner), "DEBUG Script " + shown + " finished"));
  for (const auto& line : root.lines()) EXPECT_THAT(line, Not(HasSubstr("s3cr3t")));
  EXPECT_FALSE(runner.is_alive());
  EXPECT_EQ(runner.exit_status(10s), (process::ExitStatus{0, std::nullopt}));
}

TEST_F(ScriptRunnerTest, TheCommandReachesBashAsOneArgumentInItsWorkingFolder) {
  // Single quotes and a "$" would break a command pasted between quotes.
  std::string command = R"(printf '%s|%s\n' "it's" "$PWD")";
  ScriptRunner runner(command, dir.str(), log_path());
  EXPECT_EQ(runner.child_argv(), (std::vector<std::string>{"bash", "-c", command}));
  runner.run();
  EXPECT_EQ(dir.read("script.log"), "it's|" + dir.str() + "\n");
}

TEST_F(ScriptRunnerTest, ArgumentVectorRunsWithoutAShell) {
  ScriptRunner runner({"printf", "%s\\n", "$(id); rm -rf x", "a b"}, "printf shown", std::nullopt, log_path());
  runner.run();
  EXPECT_EQ(dir.read("script.log"), "$(id); rm -rf x\na b\n");
  EXPECT_EQ(root.lines().front(), "DEBUG Running command printf shown");
}

// What a runner runs is the customer's (a start script, the test runner):
// none of the worker's credentials reach it, under any name; the operator's
// other variables do.
TEST_F(ScriptRunnerTest, TheChildGetsNoneOfTheWorkersCredentials) {
  testing::WorkerCredentialCanaries credentials("runner");
  testing::ScopedEnv kept("RUNNER_TEST_GREETING", "kept");
  // Through bash, and as an argument vector.
  std::vector<std::unique_ptr<ScriptRunner>> runners;
  runners.push_back(std::make_unique<ScriptRunner>("env", std::nullopt, log_path()));
  runners.push_back(std::make_unique<ScriptRunner>(std::vector<std::string>{"env"}, "env", std::nullopt, log_path()));
  for (const auto& runner : runners) {
    runner->run();
    const std::string env = dir.read("script.log");
    EXPECT_THAT(credentials.found_in(env), IsEmpty()) << runner->child_argv().front();
    EXPECT_THAT(env, HasSubstr("RUNNER_TEST_GREETING=kept\n"));
    EXPECT_THAT(env, HasSubstr("PATH=" + std::string(std::getenv("PATH")) + "\n"));
  }
}

TEST_F(ScriptRunnerTest, RunEndsWhenTheOutputEndsNotWhenTheChildExits) {
  Fifo go((dir.path() / "go").string());
  // bash exits at once; the grandchild keeps the output open until the test lets it go.
  ScriptRunner runner("echo early; (read line < " + go.path() + "; echo late) &", std::nullopt, log_path());
  std::thread worker([&] { runner.run(); });
  go.write_line("go");  // returns once the grandchild is waiting: bash may well be gone by then
  worker.join();
  EXPECT_EQ(dir.read("script.log"), "early\nlate\n");
  EXPECT_FALSE(runner.is_alive());
}

TEST_F(ScriptRunnerTest, StopKillsTheChildAndItsDescendantsAtOnce) {
  Fifo ready((dir.path() / "ready").string());
  ScriptRunner runner("sleep 300 & (sleep 301 & echo started > " + ready.path() + "; wait) & wait", std::nullopt,
                      log_path());
  runner.set_timeout(std::chrono::minutes(10));  // the stop must not wait for a loop wake-up
  std::thread worker([&] { runner.run(); });
  ASSERT_EQ(ready.read_line(), "started\n");
  ASSERT_TRUE(root.wait_for("Script started with PID"));

  pid_t pid = *runner.get_pid();
  std::vector<process::ProcessHandle> tree;
  for (pid_t descendant : process::list_descendants(pid)) tree.push_back(process::ProcessHandle::open(descendant));
  ASSERT_GE(tree.size(), 3u);  // sleep 300, the subshell and its sleep 301 (a grandchild)

  runner.stop();
  worker.join();
  for (auto& process : tree) EXPECT_TRUE(process.wait(10s)) << "process " << process.pid() << " survived";
  EXPECT_TRUE(runner.stopped());
  EXPECT_FALSE(runner.is_alive());
  EXPECT_EQ(runner.exit_status(10s)->signal, SIGKILL);

  auto lines = root.lines();
  for (auto& process : tree)
    EXPECT_THAT(lines, ::testing::Contains("DEBUG Killed child process " + std::to_string(process.pid())));
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr("DEBUG Setting stop flag for script sleep 300")));
  // The run's thread logs its end as soon as the leader is gone, while the
  // stop may still be logging the kills of the descendants.
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr(" finished")));
  EXPECT_THAT(lines, Not(::testing::Contains(HasSubstr("Stopping script"))));
}

// A stop that comes while the run's thread is on its way to starting the
// child (the registry's clean-up of a signal during the start wait) ends the
// child as soon as it is there, not at the loop's first wake-up: the
// registry would wait that long for the run.
TEST_F(ScriptRunnerTest, StopBeforeTheStartEndsTheChildAsSoonAsItIsStarted) {
  ScriptRunner runner("sleep 300", std::nullopt, log_path());
  runner.set_timeout(std::chrono::minutes(10));
  runner.stop();  // nothing runs yet: only the flag is set
  EXPECT_THAT(root.lines(), ElementsAre("DEBUG Setting stop flag for script sleep 300. Script will be stopped "
                                        "after current iteration."));
  std::thread worker([&] { runner.run(); });
  const bool ended = root.wait_for("Script sleep 300 finished");
  // Ends a run that waits for its wake-up, so that the test fails rather than hangs.
  if (!ended) runner.stop();
  worker.join();
  ASSERT_TRUE(ended) << "the stop waited for the loop's wake-up";

  auto lines = root.lines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[4], "DEBUG Stopping script sleep 300");
  EXPECT_EQ(lines[5], "DEBUG Script sleep 300 stopped");
  EXPECT_EQ(lines[6], "DEBUG Script sleep 300 finished");
  EXPECT_EQ(runner.exit_status(10s)->signal, SIGKILL);
}

TEST_F(ScriptRunnerTest, StopAfterTheEndOnlySetsTheFlag) {
  ScriptRunner runner("true", std::nullopt, log_path());
  runner.run();
  auto before = root.lines().size();
  runner.stop();
  EXPECT_TRUE(runner.stopped());
  EXPECT_EQ(root.lines().size(), before + 1);
  EXPECT_EQ(runner.exit_status(10s), (process::ExitStatus{0, std::nullopt}));
}

// A restart runs the same runner again after its stop and a clear_stop():
// the new run goes on past its wake-ups until its output ends.
TEST_F(ScriptRunnerTest, AClearedStopOfAnEarlierRunDoesNotEndTheNextRun) {
  Fifo go((dir.path() / "go").string());
  ScriptRunner runner("read line < " + go.path() + "; echo ended", std::nullopt, log_path());
  std::thread first([&] { runner.run(); });
  go.write_line("go");
  first.join();
  runner.stop();
  runner.clear_stop();

  runner.set_timeout(50ms);
  std::thread second([&] { runner.run(); });
  ASSERT_TRUE(root.wait_for(" running..."));  // a wake-up that looked at the flag
  go.write_line("go");
  second.join();
  EXPECT_EQ(dir.read("script.log"), "ended\n");
  EXPECT_EQ(runner.exit_status(10s), (process::ExitStatus{0, std::nullopt}));
  EXPECT_THAT(root.lines(), Not(::testing::Contains(HasSubstr("Stopping script"))));
}

TEST_F(ScriptRunnerTest, WaitFinishPollsOncePerSecondAndGivesUpWithoutKilling) {
  rirorer::testing::RecordingSleeper sleeper;
  ScriptRunner idle("true", std::nullopt, std::nullopt, sleeper);
  idle.wait_finish();  // never ran
  EXPECT_THAT(sleeper.pauses(), IsEmpty());

  Fifo ready((dir.path() / "ready").string());
  ScriptRunner runner("echo started > " + ready.path() + "; sleep 300", std::nullopt, log_path(), sleeper);
  std::thread worker([&] { runner.run(); });
  ASSERT_EQ(ready.read_line(), "started\n");
  ASSERT_TRUE(root.wait_for("Script started with PID"));
  runner.wait_finish();
  EXPECT_EQ(sleeper.pauses(), std::vector<double>(10, 1.0));
  EXPECT_TRUE(runner.is_alive());

  runner.stop();
  worker.join();
  auto pauses = sleeper.pauses().size();
  runner.wait_finish();  // ended: returns at once
  EXPECT_EQ(sleeper.pauses().size(), pauses);
}

class NoLogFileTest : public ScriptRunnerTest, public ::testing::WithParamInterface<std::optional<std::string>> {};

TEST_P(NoLogFileTest, RunsTheChildAndRecordsNothing) {
  ScriptRunner runner("echo unrecorded", dir.str(), GetParam());
  runner.run();
  EXPECT_EQ(runner.get_log_file_path(), GetParam());
  EXPECT_EQ(runner.exit_status(10s), (process::ExitStatus{0, std::nullopt}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(UnsetOrEmpty, NoLogFileTest, ::testing::Values(std::nullopt, std::string()));

TEST_F(ScriptRunnerTest, EachRunStartsAFreshLogFile) {
  ScriptRunnerFactory factory(log_path());
  factory.create_command_runner("echo first run with more text")->run();
  factory.create_command_runner("echo second")->run();
  EXPECT_EQ(dir.read("script.log"), "second\n");
}

TEST_F(ScriptRunnerTest, GetPidIsUnsetBeforeTheStart) {
  ScriptRunner runner("true", std::nullopt, log_path());
  EXPECT_EQ(runner.get_pid(), std::nullopt);
  EXPECT_EQ(runner.exit_status(0s), std::nullopt);
  runner.run();
  ASSERT_TRUE(runner.get_pid().has_value());
  EXPECT_THAT(root.lines(), ::testing::Contains("DEBUG Started process with PID: " + pid_text(runner)));
}

TEST_F(ScriptRunnerTest, AStartThatFailsLeavesAnEmptyLogFile) {
  dir.write("script.log", "old content");
  ScriptRunner runner("true", (dir.path() / "missing").string(), log_path());
  EXPECT_THROW(runner.run(), core::OSError);
  EXPECT_TRUE(runner.start_failed());
  EXPECT_FALSE(runner.is_alive());
  EXPECT_EQ(runner.get_pid(), std::nullopt);
  EXPECT_EQ(dir.read("script.log"), "");

  ScriptRunner missing_program({"no-such-program-here"}, "no-such-program-here", std::nullopt, log_path());
  EXPECT_THROW(missing_program.run(), process::ProgramNotFoundError);
  EXPECT_TRUE(missing_program.start_failed());
}

TEST_F(ScriptRunnerTest, ALogFileThatCannotBeOpenedStartsNothing) {
  ScriptRunner runner("true", std::nullopt, (dir.path() / "missing" / "script.log").string());
  EXPECT_THROW(runner.run(), core::FileNotFoundError);
  EXPECT_FALSE(runner.start_failed());
  EXPECT_EQ(runner.get_pid(), std::nullopt);
  EXPECT_THAT(root.lines(), ElementsAre("DEBUG Running command true"));
}

TEST_F(ScriptRunnerTest, GracefulTreeKillEndsDescendantsThenTheParent) {
  Fifo ready((dir.path() / "ready").string());
  // Once its children are gone the shell becomes a third sleep, so that it is
  // still there for its own SIGTERM.
  ScriptRunner runner("sleep 300 & sleep 301 & echo started > " + ready.path() + "; wait; exec sleep 302", std::nullopt,
                      log_path());
  std::thread worker([&] { runner.run(); });
  ASSERT_EQ(ready.read_line(), "started\n");
  ASSERT_TRUE(root.wait_for("Script started with PID"));
  pid_t pid = *runner.get_pid();
  auto descendants = process::list_descendants(pid);
  ASSERT_EQ(descendants.size(), 2u);

  ScriptRunnerInternals::kill_process_tree(runner, pid);
  worker.join();
  auto lines = root.lines();
  for (pid_t descendant : descendants)
    EXPECT_THAT(lines, ::testing::Contains("DEBUG Killing child process " + std::to_string(descendant)));
  EXPECT_THAT(lines, Not(::testing::Contains(HasSubstr("Force killing"))));
  EXPECT_EQ(runner.exit_status(10s)->signal, SIGTERM);

  ScriptRunnerInternals::kill_process_tree(runner, 1 << 30);
  EXPECT_EQ(root.lines().back(), "DEBUG Process 1073741824 no longer exists");
}

// ---- Factory ----

// Reaches the two forms, so that the Windows one can be checked here too.
class ExposedFactory : public ScriptRunnerFactory {
 public:
  using ScriptRunnerFactory::create_bash_script_runner_;
  using ScriptRunnerFactory::create_windows_script_runner_;
  using ScriptRunnerFactory::ScriptRunnerFactory;
};

TEST(ScriptRunnerFactoryTest, BashFormKeepsTheScriptPathAndSharesTheLogFile) {
  ScriptRunnerFactory factory("/logs/application.log");
  auto script = factory.create_script_runner("/w/app/run.sh", "/w/app");
  auto command = factory.create_command_runner("/w/app/run.sh", "/w/app");
  for (const auto& runner : {script, command}) {
    EXPECT_EQ(runner->command(), "/w/app/run.sh");
    EXPECT_EQ(runner->work_dir(), "/w/app");
    EXPECT_EQ(runner->get_log_file_path(), "/logs/application.log");
    EXPECT_FALSE(runner->is_alive());
  }
  // A script file reaches bash as an argument of its own; a command line stays command text.
  EXPECT_EQ(script->child_argv(), (std::vector<std::string>{"bash", "-c", "exec \"$0\"", "/w/app/run.sh"}));
  EXPECT_EQ(command->child_argv(), (std::vector<std::string>{"bash", "-c", "/w/app/run.sh"}));
  EXPECT_NE(script, command);
  EXPECT_NE(factory.create_script_runner("/w/app/run.sh"), factory.create_script_runner("/w/app/run.sh"));
  EXPECT_EQ(factory.create_script_runner("run.sh")->work_dir(), std::nullopt);
}

TEST(ScriptRunnerFactoryTest, WindowsFormRunsThroughCmd) {
  ExposedFactory factory("/logs/retest.log");
  auto runner = factory.create_windows_script_runner_("C:\\app\\run.bat", "C:\\app");
  EXPECT_EQ(runner->command(), "cmd.exe /c C:\\app\\run.bat");
  EXPECT_EQ(runner->work_dir(), "C:\\app");
  EXPECT_EQ(runner->get_log_file_path(), "/logs/retest.log");
  EXPECT_EQ(factory.create_bash_script_runner_("/app/run.sh", std::nullopt)->command(), "/app/run.sh");
}

TEST(ScriptRunnerFactoryTest, WithoutALogFileRunnersRecordNothing) {
  ScriptRunnerFactory factory;
  EXPECT_EQ(factory.create_command_runner("echo")->get_log_file_path(), std::nullopt);
  auto argv_runner = factory.create_command_runner({"quorvelta", "--token", "t"}, "quorvelta --token t");
  EXPECT_EQ(argv_runner->child_argv(), (std::vector<std::string>{"quorvelta", "--token", "t"}));
  EXPECT_EQ(argv_runner->command(), "quorvelta --token t");
}

}  // namespace
}  // namespace rirorer::helper::script_runner
