// The public program's console goes away while it works, as a `| tee` that
// ends or an ssh session that drops leaves it: its standard output and
// error are one pipe (a FIFO) whose reader the test closes, once a given
// line of the claimed task has come, or before the program's first line.
// The demo's task still runs to its one "SUCCESS", the program ends with
// status 0, and the run's log file has every line: the console's lines up
// to the close, then the rest up to the last one the program logs.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_run.hpp"
#include "support/process/unique_fd.hpp"
#include "testing/fake_agent_program.hpp"
#include "testing/locations.hpp"

namespace rirorer::cli {
namespace {

namespace fs = std::filesystem;
using testing_support::DemoRoad;
using testing_support::DemoRun;
using testing_support::DemoWorker;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The lines of `text` in the log's format ("<time> - <LEVEL> - ..."): what
// the program logs, both to its console and to its log file.
std::vector<std::string> logged_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(" - INFO - ") != std::string::npos || line.find(" - DEBUG - ") != std::string::npos ||
        line.find(" - WARNING - ") != std::string::npos || line.find(" - ERROR - ") != std::string::npos)
      lines.push_back(line);
  return lines;
}

// The program's console: a FIFO whose reader the test holds until it closes it.
class ConsolePipe {
 public:
  explicit ConsolePipe(const fs::path& path) : path_(path.string()) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    reader_.reset(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!reader_) throw std::runtime_error("cannot open the console's reader");
  }

  // Standard output into the FIFO, standard error with it.
  void connect(process::SpawnOptions& options) const {
    options.stdout_mode = process::OutputMode::File;
    options.output_file = path_;
    options.stderr_mode = process::OutputMode::Merge;
  }

  // Reads until a whole line holding `text` has come; false when `limit`
  // passed first or every writer closed the pipe.
  bool read_until(const std::string& text, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const std::size_t found = read_.find(text);
      if (found != std::string::npos && read_.find('\n', found) != std::string::npos) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      pollfd ready{reader_.get(), POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(reader_.get(), buffer, sizeof buffer);
      if (n == 0) return false;
      if (n > 0) read_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // The console's reader goes away: every later write to it fails.
  void close_reader() { reader_.reset(); }

  // What the console showed up to the last whole line read.
  std::string shown() const { return read_.substr(0, read_.rfind('\n') + 1); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  process::UniqueFd reader_;
  std::string read_;
};

class ClosedConsole : public ::testing::Test, public DemoWorker {
 protected:
  // The stand-in agent program carries out the demo's fix in the implementation step.
  DemoRoad road() {
    fake_.set_scenario({{"steps", testing_support::demo_fix_steps(workdir())}});
    std::map<std::string, std::string> env = fake_.env();
    env.erase("PATH");
    return {.real_prompts = {"IMPLEMENT_PROMPT"},
            .agent_folder = rirorer::testing::fake_program_dir("fake_claude"),
            .env = env};
  }

  // The run ended by itself, as the full road's run ends.
  void expect_whole_run(process::Process& worker, DemoRun& run) {
    const auto status = worker.wait(900s);
    ASSERT_TRUE(status) << "the worker did not end";
    EXPECT_FALSE(status->signal) << "the worker died by " << status->describe();
    run.result.exit_code = status->code.value_or(-1);
    run.log = read_log();
    expect_road(run, testing_support::kDemoRoad);
    // The command's own last line, then the clean-up at exit, up to its last line.
    const std::vector<std::string> log_lines = logged_lines(run.log);
    ASSERT_FALSE(log_lines.empty());
    EXPECT_THAT(run.log, HasSubstr(" - Log file: " + log_file().string() + "\n"));
    EXPECT_THAT(log_lines.back(), HasSubstr(" - Process cleanup completed"));
  }

  ConsolePipe console_{env_.home() / "console"};
  rirorer::testing::FakeAgentProgram fake_{rirorer::testing::fake_program_dir("fake_claude")};
};

TEST_F(ClosedConsole, MidTaskTheTaskRunsToItsOutcomeAndTheLogFileHasEveryLine) {
  DemoRun run;
  process::Process worker = start_demo(road(), run, [this](process::SpawnOptions& o) { console_.connect(o); });
  ASSERT_TRUE(console_.read_until("Search Related Commits", 600s)) << console_.shown();
  console_.close_reader();

  expect_whole_run(worker, run);
  // Every line the console showed is in the log file, in its order, and
  // the log goes on past them.
  const std::vector<std::string> shown = logged_lines(console_.shown());
  const std::vector<std::string> logged = logged_lines(run.log);
  ASSERT_FALSE(shown.empty());
  ASSERT_GT(logged.size(), shown.size());
  EXPECT_EQ(std::vector<std::string>(logged.begin(), logged.begin() + static_cast<std::ptrdiff_t>(shown.size())),
            shown);
}

// The reader is gone before the program writes anything: `sh` opens the
// console for the program, waits at a gate until the test has closed the
// reader, then becomes the program.
TEST_F(ClosedConsole, GoneBeforeTheStartTheTaskRunsToItsOutcomeWithItsLogFile) {
  const fs::path gate = env_.home() / "gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  DemoRun run;
  process::Process worker = start_demo(road(), run, [&](process::SpawnOptions& o) {
    console_.connect(o);
    o.argv.insert(o.argv.begin(), {"/bin/sh", "-c", "read go < \"$0\" && exec \"$@\"", gate.string()});
  });
  console_.close_reader();
  {
    // Blocks until `sh` opens the gate.
    process::UniqueFd opener(::open(gate.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(opener);
    ASSERT_EQ(::write(opener.get(), "go\n", 3), 3);
  }

  expect_whole_run(worker, run);
}

}  // namespace
}  // namespace rirorer::cli
