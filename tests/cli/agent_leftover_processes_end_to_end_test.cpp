// A process the coding agent leaves behind does not outlive its agent run:
// the public program claims the demo's task, whose repository is reached
// with the task's token over loopback smart HTTP, and the stand-in agent
// program's shell detaches a daemon with `setsid -f` before it writes the
// fix and ends. The daemon holds a lock while it lives. The remote, at each
// request as it arrives, looks whether the lock is held, and if so asks the
// daemon to read the environment of every process of its user while git
// waits for the answer, noting each that holds the token's header (as git's
// transfers carry it): a daemon left running meets the transfer for
// certain, not by its timing.
//
//   what is shown                          how
//   it ran during the agent run            it wrote its id, holding its lock
//   it ended with that run, before the     the remote, at each request as it
//   worker's next git transfer              arrives, finds the lock free
//   it saw no token's header               it noted no environment
//   nothing of it outlives the worker      no process of it runs, the lock is
//                                          free after the worker's exit
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_run.hpp"
#include "cli/token_road.hpp"
#include "cli/worker_processes.hpp"
#include "support/core/json_value.hpp"
#include "support/process/process_handle.hpp"
#include "testing/leftover_processes.hpp"
#include "testing/services/git/smart_http_server.hpp"

namespace rirorer::cli {
namespace {
// Its own names: the test programs' sources are compiled in batches.
namespace agent_leftovers {

namespace fs = std::filesystem;
using Json = core::Json;
using rirorer::testing::RecordedRequest;
using testing_support::DemoRun;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kGitToken = "canary-git-token-83b1f2";
// base64 of "git:<the token>", as the token's header carries it.
constexpr const char* kGitTokenHeader = "Z2l0OmNhbmFyeS1naXQtdG9rZW4tODNiMWYy";

// Whether a process holds the lock at `path` (false while there is none).
bool lock_held(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

class AgentLeftoverProcesses : public testing_support::TokenRoadTest {
 protected:
  AgentLeftoverProcesses() : TokenRoadTest({.token = kGitToken, .clone_address_is_the_remote = true}) {
    // The agent's shell detaches the daemon and goes on once it runs.
    agent_.set_scenario({{"steps", testing_support::demo_fix_steps(workdir(), Json::array({{{"shell", daemon()}}}))}});
    remote_.on_request([this](const RecordedRequest& request) {
      if (!lock_held(lock())) return;
      std::lock_guard guard(mutex_);
      met_the_daemon_.push_back(request.method + " " + request.target);
      ask_the_daemon_to_look(met_the_daemon_.size());
    });
  }

  ~AgentLeftoverProcesses() override {
    if (ask_ >= 0) ::close(ask_);
  }

  // While git waits for the answer to its request, the daemon reads the
  // environment of every process of its user; its answer names the request.
  // Bounded, so that a daemon that has gone costs a wait, not a hang.
  void ask_the_daemon_to_look(std::size_t request) const {
    const std::string line = std::to_string(request) + "\n";
    if (::write(ask_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return;
    testing_support::eventually(
        [&] { return fs::exists(answers()) && testing_support::read_text(answers()).find(line) != std::string::npos; },
        std::chrono::seconds(20));
  }

  fs::path lock() const { return env_.home() / "daemon.lock"; }
  fs::path ids() const { return env_.home() / "daemon.ids"; }
  fs::path sightings() const { return env_.home() / "daemon.saw"; }
  fs::path questions() const { return env_.home() / "daemon.ask"; }
  fs::path answers() const { return env_.home() / "daemon.answered"; }
  // The daemon's name on its command line.
  fs::path daemon_name() const { return env_.home() / "agent-daemon"; }

  // The agent's shell step: the daemon detached, then on once it runs.
  std::string daemon() const {
    return "setsid -f sh '" + daemon_name().string() + "'; while [ ! -s '" + ids().string() +
           "' ]; do sleep 0.01; done";
  }

  void write_daemon() const {
    std::ofstream(daemon_name()) << "exec 9> '" << lock().string() << "'\n"
                                 << "flock 9\n"
                                 << "echo $$ >> '" << ids().string() << "'\n"
                                 << "while read -r n; do\n"
                                 << "  for e in /proc/[0-9]*/environ; do\n"
                                 << "    grep -qa " << kGitTokenHeader << " \"$e\" 2>/dev/null && echo \"$e\" >> '"
                                 << sightings().string() << "'\n"
                                 << "  done\n"
                                 << "  echo \"$n\" >> '" << answers().string() << "'\n"
                                 << "done < '" << questions().string() << "'\n";
  }

  // The daemon's questions: a pipe this test holds open for writing
  // throughout, so that the daemon's read waits for the next question.
  void open_questions() {
    if (::mkfifo(questions().c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    ask_ = ::open(questions().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (ask_ < 0) throw std::runtime_error("the daemon's questions cannot be opened");
  }

  testing_support::DemoRoad road() {
    return token_road([this](const DemoRun&) {
      write_daemon();
      open_questions();
    });
  }

  std::vector<pid_t> daemon_ids() const {
    std::vector<pid_t> found;
    std::ifstream in(ids());
    for (long id = 0; in >> id;) found.push_back(static_cast<pid_t>(id));
    return found;
  }

  std::vector<std::string> met_the_daemon() {
    std::lock_guard guard(mutex_);
    return met_the_daemon_;
  }

  // Whatever of the daemon still runs (on a failure), ended here.
  void end_what_is_left() const {
    for (pid_t id : daemon_ids()) {
      try {
        process::kill_tree(id, std::chrono::nanoseconds::zero());
      } catch (const std::exception&) {
      }
    }
  }

  std::mutex mutex_;
  std::vector<std::string> met_the_daemon_;
  int ask_ = -1;
};

TEST_F(AgentLeftoverProcesses, ADetachedDaemonEndsWithItsAgentRunBeforeThePushAndSeesNoToken) {
  const DemoRun run = run_demo(road());
  const std::vector<pid_t> daemons = daemon_ids();
  const std::vector<std::string> left_running = rirorer::testing::processes_naming(daemon_name());
  const bool lock_left = lock_held(lock());
  end_what_is_left();

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(task_platform_.status(), "SUCCESS") << run.log;
  // The daemon ran while the agent did.
  ASSERT_FALSE(daemons.empty()) << "the agent's shell did not start the daemon\n" << run.log;
  for (pid_t daemon : daemons) {
    EXPECT_NE(run.log.find("Ending processes the agent program left: " + std::to_string(daemon)), std::string::npos)
        << "no line names the end of daemon " << daemon;
  }
  // The push went to the remote, and no request of it met the daemon.
  const std::string branch = testing_support::pushed_branch(run.origin, "demo-task-1");
  EXPECT_FALSE(branch.empty()) << run.log;
  std::vector<std::string> pushes;
  for (const RecordedRequest& request : remote_.requests())
    if (request.target.find("git-receive-pack") != std::string::npos) pushes.push_back(request.target);
  EXPECT_THAT(pushes, Not(IsEmpty()));
  EXPECT_THAT(met_the_daemon(), IsEmpty()) << "the daemon still ran at these requests of the worker's git";
  // It saw no token's header, and nothing of it outlived the worker.
  EXPECT_FALSE(fs::exists(sightings())) << testing_support::read_text(sightings());
  EXPECT_THAT(left_running, IsEmpty());
  EXPECT_FALSE(lock_left) << "the daemon's lock is still held after the worker's exit";
  expect_nothing_left(run);
}

}  // namespace agent_leftovers
}  // namespace
}  // namespace rirorer::cli
