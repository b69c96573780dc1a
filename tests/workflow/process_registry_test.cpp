/*
 * Drives a process registry through registration, clean-up and exit requests. Fake managers, fake
 * runners and a fake port killer append to one shared event list, which shows the order across
 * kinds, while the children are real processes whose end status tells which signal reached them.
 * Captured log lines are the second record. Many tests register first and start the log capture
 * just before cleanup_all(), so that registration lines stay out of the expected text. Tests
 * outside the fixture use the default options, the process-wide registry or the helper program.
 */
#include "workflow/process_registry.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/logging/logging.hpp"
#include "support/process/proc_info.hpp"
#include "support/process/process.hpp"
#include "testing/run_folder_test_support.hpp"
#include "testing/locations.hpp"

namespace rirorer::workflow {
namespace {

using namespace std::chrono_literals;
using run_folder_test::LoggedLine;
using run_folder_test::RootLogCapture;

// What happened, across all fakes, in order.
using Events = std::shared_ptr<std::vector<std::string>>;

// Each stop is recorded before it may fail, so the event list also shows failed attempts. Stopping
// leaves thread_alive as it was; a test sets it by hand.
class FakeAppManager : public RegisteredAppManager {
 public:
  FakeAppManager(Events events, std::string name, bool compose) : events_(events), name_(name), compose_(compose) {}
  std::string name() const override { return name_; }
  bool is_compose_mode() const override { return compose_; }
  bool is_thread_alive() const override { return thread_alive; }
  void stop() override {
    events_->push_back("stop app " + name_);
    // Counts down the stops that still have to fail: with 1, the first stop throws and the next
    // one succeeds without the test touching the manager again.
    if (failures_left > 0) {
      --failures_left;
      throw std::runtime_error("cannot stop " + name_);
    }
  }
  int failures_left = 0;
  // False by default, which keeps the manager out of the running-processes info but does not keep
  // a clean-up from stopping it.
  bool thread_alive = false;

 private:
  Events events_;
  std::string name_;
  bool compose_;
};

class FakeScriptRunner : public RegisteredScriptRunner {
 public:
  FakeScriptRunner(Events events, std::string command, bool alive)
      : events_(events), command_(command), alive_(alive) {}
  std::string command() const override { return command_; }
  bool is_alive() const override { return alive_; }
  void stop() override {
    events_->push_back("stop runner " + command_);
    // Throws before alive_ is cleared, so a runner that could not be stopped still counts as alive
    // and the registry has a reason to try it again.
    if (fail) throw std::runtime_error("stuck");
    alive_ = false;
  }
  // Returns at once and only leaves a trace, which lets a test see that the registry waits for a
  // runner after stopping it.
  void wait_finish() override { events_->push_back("wait runner " + command_); }
  bool fail = false;

 private:
  Events events_;
  std::string command_;
  bool alive_;
};

// A child that ends on SIGTERM, or one that ignores it.
process::Process start_child(bool ignores_term) {
  // exec puts sleep in place of bash under the same process id, so the id a test registers is that
  // of the sleeping program. A signal ignored through the empty trap stays ignored across exec, so
  // sleep ignores SIGTERM as well.
  std::string script = ignores_term ? "trap '' TERM; exec sleep 30" : "exec sleep 30";
  auto child = process::spawn({.argv = {"bash", "-c", script},
                               .stdout_mode = process::OutputMode::Null,
                               .stderr_mode = process::OutputMode::Null});
  // Once it runs "sleep", the trap (when set) is in place.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // Until exec has happened the process still goes by another name. Returning earlier would let a
  // SIGTERM arrive before the trap is set, and the child meant to ignore it would die from it.
  for (;;) {
    auto info = process::process_info(child.pid());
    if (info && info->name == "sleep") break;
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the child did not start");
    std::this_thread::sleep_for(1ms);
  }
  return child;
}

class ProcessRegistryTest : public ::testing::Test {
 protected:
  // Children that end on SIGTERM end at once, so the grace is only ever
  // used up by one that ignores it.
  ProcessRegistry make_registry(std::chrono::milliseconds grace = 10s) {
    ProcessRegistry::Options options;
    options.terminate_grace = grace;
    // The lambda reads events and kill_ports_fails through this at each call, so a test can switch
    // the failure on or off after the registry was made. The registry must therefore not free
    // ports once the fixture is gone.
    options.kill_ports = [this](const std::vector<int>& ports) {
      // Ports are written in the order received: 8081 and 8080 give "kill ports 8081 8080", so the
      // comparison also covers their order.
      std::string text = "kill ports";
      for (int port : ports) text += " " + std::to_string(port);
      events->push_back(text);
      if (kill_ports_fails) throw std::runtime_error("boom");
    };
    // Handed back as a temporary, so the registry is built directly in the caller's variable and
    // needs no copy or move.
    return ProcessRegistry(std::move(options));
  }

  // Returns the concrete fake, so that a test can keep the pointer and set failures_left or
  // thread_alive on an object the registry also holds.
  std::shared_ptr<FakeAppManager> manager(const std::string& name, bool compose) {
    return std::make_shared<FakeAppManager>(events, name, compose);
  }
  std::shared_ptr<FakeScriptRunner> runner(const std::string& command, bool alive = true) {
    return std::make_shared<FakeScriptRunner>(events, command, alive);
  }

  Events events = std::make_shared<std::vector<std::string>>();
  bool kill_ports_fails = false;
};

// The registrations come in a different order from the expected stops, which shows that the
// clean-up goes by kind. Within the ports the order of registration stays: 8081 comes before 8080,
// unsorted.
TEST_F(ProcessRegistryTest, CleanupStopsManagersThenRunnersThenChildrenThenPorts) {
  ProcessRegistry registry = make_registry();
  auto child = start_child(false);
  registry.register_port(8081);
  registry.register_child_pid(child.pid());
  registry.register_script_runner(runner("./start.sh"));
  registry.register_app_manager(manager("http://localhost:3000", false));
  registry.register_port(8080);
  RootLogCapture logs;

  registry.cleanup_all();

  EXPECT_EQ(*events, (std::vector<std::string>{"stop app http://localhost:3000", "stop runner ./start.sh",
                                                "wait runner ./start.sh", "kill ports 8081 8080"}));
  const std::string pid = std::to_string(child.pid());
  EXPECT_EQ(logs.lines(), (std::vector<LoggedLine>{
                              {logging::INFO, "Starting process cleanup..."},
                              {logging::INFO, "Stopping app manager: http://localhost:3000"},
                              {logging::INFO, "Stopping script runner: ./start.sh"},
                              {logging::INFO, "Terminating child process: " + pid},
                              {logging::INFO, "Killing processes on ports: [8081, 8080]"},
                              {logging::INFO, "Process cleanup completed"},
                          }));
  // The child's status can still be collected after the clean-up. SIGTERM in it shows that the
  // child ended on the first request and not by the kill that follows the grace.
  auto status = child.wait(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGTERM);

  // Everything was released: a second clean-up has nothing to do.
  logs.clear();
  // Clears the vector in place. The fakes hold the same shared vector, so pointing events at a new
  // one would cut them off from what the test reads.
  events->clear();
  registry.cleanup_all();
  EXPECT_TRUE(events->empty());
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{"Starting process cleanup...", "Process cleanup completed"}));
}

// end_registered_processes() handles only runners and children, and without the starting and
// completed lines that frame a full clean-up.
TEST_F(ProcessRegistryTest, EndingTheRegisteredProcessesLeavesManagersAndPortsForTheCleanup) {
  ProcessRegistry registry = make_registry();
  auto child = start_child(false);
  registry.register_app_manager(manager("http://localhost:3000", false));
  registry.register_script_runner(runner("./start.sh"));
  registry.register_child_pid(child.pid());
  registry.register_port(8080);
  RootLogCapture logs;

  registry.end_registered_processes();

  EXPECT_EQ(*events, (std::vector<std::string>{"stop runner ./start.sh", "wait runner ./start.sh"}));
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{"Stopping script runner: ./start.sh",
                                                       "Terminating child process: " + std::to_string(child.pid())}));
  auto status = child.wait(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGTERM);

  // The manager and the port are still the clean-up's.
  events->clear();
  // The runner and the child were released by the first call, so the full clean-up adds no second
  // stop for the runner and reaches only the manager and the port.
  registry.cleanup_all();
  EXPECT_EQ(*events, (std::vector<std::string>{"stop app http://localhost:3000", "kill ports 8080"}));
}

TEST_F(ProcessRegistryTest, AChildThatIgnoresTerminationIsKilledAfterTheGrace) {
  // A child that ignores SIGTERM uses up the whole grace, so a short one keeps the test quick; the
  // fixture's default would cost ten seconds here.
  ProcessRegistry registry = make_registry(200ms);
  auto child = start_child(true);
  registry.register_child_pid(child.pid());
  RootLogCapture logs;

  registry.cleanup_all();

  const std::string pid = std::to_string(child.pid());
  EXPECT_TRUE(logs.contains(logging::INFO, "Terminating child process: " + pid));
  EXPECT_TRUE(logs.contains(logging::WARNING, "Process " + pid + " did not terminate, killing..."));
  auto status = child.wait(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGKILL);
}

// To kill(), 0 means the caller's own process group and -1 every process it may signal, so passing
// either through would hit the test run itself. The test's own id names a live process that is no
// child and must be left alone too.
TEST_F(ProcessRegistryTest, ChildIdsThatAreGoneOrNoChildAreOnlyLogged) {
  ProcessRegistry registry = make_registry();
  auto child = start_child(false);
  const pid_t gone = child.pid();
  child.kill_tree(0s);  // ended and reaped: the id names no process any more
  registry.register_child_pid(gone);
  registry.register_child_pid(0);
  registry.register_child_pid(-1);
  registry.register_child_pid(::getpid());
  RootLogCapture logs;

  registry.cleanup_all();

  // The capture began after the registrations, so the four debug lines come from the clean-up, one
  // for each id in order of registration.
  const auto debug = logs.messages_at(logging::DEBUG);
  ASSERT_EQ(debug.size(), 4u);
  const std::vector<pid_t> ids = {gone, 0, -1, ::getpid()};
  // rfind with position 0 tests whether the line starts with the text. The reason after the colon
  // is left unchecked.
  for (std::size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(debug[i].rfind("Process " + std::to_string(ids[i]) + " already terminated or inaccessible: ", 0), 0u)
        << debug[i];
  EXPECT_TRUE(logs.messages_at(logging::WARNING).empty());
  EXPECT_TRUE(registry.get_running_processes_info().child_pids.empty());
}

// Without duplicate handling, a second "Terminating child process" line would appear here for the
// same id.
TEST_F(ProcessRegistryTest, TheSameChildTwiceIsEndedOnce) {
  ProcessRegistry registry = make_registry();
  auto child = start_child(false);
  registry.register_child_pid(child.pid());
  registry.register_child_pid(child.pid());
  RootLogCapture logs;
  registry.cleanup_all();
  EXPECT_EQ(logs.messages_at(logging::INFO),
            (std::vector<std::string>{"Starting process cleanup...", "Terminating child process: " +
                                                                          std::to_string(child.pid()),
                                      "Process cleanup completed"}));
}

// The descriptors this process holds open.
std::size_t open_descriptors() {
  std::size_t count = 0;
  // The iterator's own descriptor for the directory is counted too. It adds the same amount at
  // each call, so it cancels out when two counts are compared.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A registered child is pinned while it runs; once it has ended, the next
// registration lets its descriptor go, so a long run does not pile them up.
TEST_F(ProcessRegistryTest, AnEndedChildHoldsNoDescriptorOnceAnotherRegistrationCame) {
  ProcessRegistry registry = make_registry();
  auto child = start_child(false);
  // Counted after the child has started, so that the descriptors opened for starting it are
  // already included and the registration alone accounts for the one extra.
  const std::size_t before = open_descriptors();
  registry.register_child_pid(child.pid());
  EXPECT_EQ(open_descriptors(), before + 1) << "the running child is pinned";
  child.kill_tree(0s);
  ASSERT_TRUE(child.wait(5s).has_value());
  const std::size_t reaped = open_descriptors();  // the child's own Process may have let its descriptors go

  // This id names no process, so registering it opens no lasting descriptor and the count changes
  // only by the one let go. With 11 open at the reaped count, 10 must remain; a registry still
  // holding the ended child would leave 11.
  registry.register_child_pid(999'999'999);

  EXPECT_EQ(open_descriptors(), reaped - 1);
  RootLogCapture logs;
  registry.cleanup_all();
  EXPECT_EQ(logs.messages_at(logging::INFO),
            (std::vector<std::string>{"Starting process cleanup...", "Process cleanup completed"}));
}

// The id of a registered child that has ended and been reaped may go to an
// unrelated process; the clean-up must leave that one alone. The helper makes
// the reuse certain: in a user and PID namespace of its own it starts a new
// process with exactly the reaped child's id before it cleans up.
TEST(ProcessRegistryReusedIdTest, ANewProcessGivenTheIdOfAReapedRegisteredChildIsNotSignalled) {
  // Success alone would not show that the new process was spared, so the helper's output must also
  // report it as ALIVE and must hold no line about terminating a child.
  auto result = process::run({.argv = {rirorer::testing::test_program("registry_signal_child"), "reused-id"}}, 60s);
  const std::string output = result.stdout_text + result.stderr_text;
  ASSERT_TRUE(result.ok()) << output;
  EXPECT_NE(result.stdout_text.find(" ALIVE\n"), std::string::npos) << output;
  EXPECT_EQ(result.stdout_text.find("Terminating child process"), std::string::npos) << output;
}

// allowHttps holds back compose-mode managers and the ports, nothing else;
// a later clean-up without it releases them.
TEST_F(ProcessRegistryTest, AllowHttpsHoldsBackComposeManagersAndPortsUntilALaterCleanup) {
  // One registry goes through three clean-ups: with the flag set, again with it set, and with it
  // off. What the flag holds back has to stay registered throughout, or the last one would find
  // nothing to release.
  ProcessRegistry registry = make_registry();
  auto child = start_child(false);
  auto compose = manager("docker-http://localhost:8443", true);
  registry.register_app_manager(compose);
  registry.register_app_manager(manager("http://localhost:3000", false));
  registry.register_child_pid(child.pid());
  registry.register_port(8443);
  registry.set_allow_https(true);
  RootLogCapture logs;

  registry.cleanup_all();

  EXPECT_EQ(*events, std::vector<std::string>{"stop app http://localhost:3000"});
  EXPECT_EQ(logs.messages_at(logging::INFO),
            (std::vector<std::string>{"Starting process cleanup...",
                                      "Skipping docker compose stop (allowHttps): docker-http://localhost:8443",
                                      "Stopping app manager: http://localhost:3000",
                                      "Terminating child process: " + std::to_string(child.pid()),
                                      "Skipping port cleanup (allowHttps is set)", "Process cleanup completed"}));
  EXPECT_TRUE(child.wait(5s).has_value());  // children end whatever the flag says
  // A snapshot taken after the first clean-up: the port is still registered, while the child is
  // gone from the list.
  auto held = registry.get_running_processes_info();
  EXPECT_EQ(held.registered_ports, std::vector<std::string>{"8443"});
  EXPECT_TRUE(held.child_pids.empty());

  // The flag holds until the next task sets it: another clean-up keeps the same.
  events->clear();
  // Nothing is recorded this time, because the plain manager was released before and the compose
  // manager and the port are still held back.
  registry.cleanup_all();
  EXPECT_TRUE(events->empty());

  registry.set_allow_https(false);
  registry.cleanup_all();
  EXPECT_EQ(*events, (std::vector<std::string>{"stop app docker-http://localhost:8443", "kill ports 8443"}));
  EXPECT_TRUE(registry.get_running_processes_info().registered_ports.empty());
}

TEST_F(ProcessRegistryTest, SetAllowHttpsLogsTheValue) {
  ProcessRegistry registry = make_registry();
  RootLogCapture logs;
  registry.set_allow_https(true);
  registry.set_allow_https(false);
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{"Process registry allowHttps set to True",
                                                       "Process registry allowHttps set to False"}));
}

// A manager, a runner and the port killer all fail in one clean-up. Each failure is logged on its
// own, the later steps still run, and the closing line is still written.
TEST_F(ProcessRegistryTest, FailuresAreLoggedAndTheFailedEntriesRetried) {
  ProcessRegistry registry = make_registry();
  auto failing = manager("http://localhost:3000", false);
  failing->failures_left = 1;
  auto stuck = runner("./stuck.sh");
  stuck->fail = true;
  registry.register_app_manager(failing);
  registry.register_script_runner(stuck);
  registry.register_port(9000);
  kill_ports_fails = true;
  RootLogCapture logs;

  registry.cleanup_all();

  EXPECT_TRUE(logs.contains(logging::ERROR, "Error stopping app manager: http://localhost:3000"));
  EXPECT_TRUE(logs.contains(logging::ERROR, "Error stopping script runner: ./stuck.sh"));
  EXPECT_TRUE(logs.contains(logging::ERROR, "Error killing ports: boom"));
  EXPECT_EQ(logs.messages().back(), "Process cleanup completed");

  // The manager's failure count has run down to 0 by itself, while the runner and the port killer
  // have to be switched back. The retry then follows the usual order, which shows that the failed
  // entries stayed registered.
  events->clear();
  stuck->fail = false;
  kill_ports_fails = false;
  registry.cleanup_all();
  EXPECT_EQ(*events, (std::vector<std::string>{"stop app http://localhost:3000", "stop runner ./stuck.sh",
                                                "wait runner ./stuck.sh", "kill ports 9000"}));
}

// A runner that is no longer alive gets neither a stop nor a wait. The two messages are the
// starting and completed lines.
TEST_F(ProcessRegistryTest, ADeadScriptRunnerIsDroppedWithoutStop) {
  ProcessRegistry registry = make_registry();
  registry.register_script_runner(runner("./done.sh", false));
  RootLogCapture logs;
  registry.cleanup_all();
  EXPECT_TRUE(events->empty());
  EXPECT_EQ(logs.messages().size(), 2u);
  registry.cleanup_all();
  EXPECT_TRUE(events->empty());
}

TEST_F(ProcessRegistryTest, RegistrationsAreHeldOnceAndLogged) {
  ProcessRegistry registry = make_registry();
  auto app = manager("http://localhost:3000", false);
  auto script = runner("./start.sh");
  RootLogCapture logs;
  registry.register_app_manager(app);
  registry.register_app_manager(app);
  registry.register_script_runner(script);
  registry.register_script_runner(script);
  // The repeated 3000 is reported as already registered while 3001 is still taken, so a duplicate
  // does not end the loop over the list. The empty list that follows logs nothing.
  registry.register_ports({3000, 3001, 3000});
  registry.register_ports({});
  registry.register_child_pid(999'999'999);  // above any pid_max: names no process
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{
                                 "Registered app manager: http://localhost:3000",
                                 "App manager already registered: http://localhost:3000",
                                 "Registered script runner: ./start.sh",
                                 "Script runner already registered: ./start.sh",
                                 "Registered port for cleanup: 3000",
                                 "Registered port for cleanup: 3001",
                                 "Port 3000 already registered",
                                 "Registered child PID: 999999999",
                             }));
  // Each entry is handled once in spite of the double registrations, and the ports arrive as 3000
  // and 3001.
  registry.cleanup_all();
  EXPECT_EQ(*events, (std::vector<std::string>{"stop app http://localhost:3000", "stop runner ./start.sh",
                                                "wait runner ./start.sh", "kill ports 3000 3001"}));
}

// Entries that are not running are left out: the manager without a live thread, the dead runner
// and the id that names no process. The port is listed although the test starts nothing on it.
TEST_F(ProcessRegistryTest, RunningProcessesInfo) {
  ProcessRegistry registry = make_registry();
  EXPECT_EQ(registry.get_running_processes_info().to_text(),
            "{'app_managers': [], 'script_runners': [], 'child_pids': [], 'registered_ports': []}");

  auto child = start_child(false);
  auto live = manager("http://a", false);
  live->thread_alive = true;
  registry.register_app_manager(live);
  registry.register_app_manager(manager("docker-http://b", true));
  registry.register_script_runner(runner("./run.sh"));
  registry.register_script_runner(runner("./old.sh", false));
  registry.register_child_pid(child.pid());
  registry.register_child_pid(999'999'999);
  registry.register_port(8080);
  EXPECT_EQ(registry.get_running_processes_info().to_text(),
            "{'app_managers': ['http://a'], 'script_runners': ['./run.sh'], 'child_pids': ['" +
                std::to_string(child.pid()) + "'], 'registered_ports': ['8080']}");
  // Asking for the info only reads; no manager or runner was stopped by it.
  EXPECT_TRUE(events->empty());
}

// A manager whose stop cleans up again (the start-script runner does) finds
// only what the outer clean-up is not handling, and nothing is lost.
TEST_F(ProcessRegistryTest, ACleanupFromInsideAStopDoesNotDisturbTheOuterOne) {
  // Here stop() calls back into the registry while a clean-up is under way. A registry that held a
  // plain mutex across stop() would hang at the nested cleanup_all().
  ProcessRegistry registry = make_registry();
  class Reentrant : public FakeAppManager {
   public:
    Reentrant(Events events, ProcessRegistry& registry) : FakeAppManager(events, "inner", false), registry_(registry) {}
    void stop() override {
      FakeAppManager::stop();
      registry_.register_port(7000);
      registry_.cleanup_all();
    }

   private:
    ProcessRegistry& registry_;
  };
  registry.register_app_manager(std::make_shared<Reentrant>(events, registry));
  registry.register_app_manager(manager("second", false));
  registry.cleanup_all();
  // The outer clean-up stops "inner", whose nested clean-up frees port 7000 but leaves "second" to
  // the outer one. Port 7000 is released by then, so no other "kill ports" follows at the end.
  EXPECT_EQ(*events, (std::vector<std::string>{"stop app inner", "kill ports 7000", "stop app second"}));
}

// The clean-up frees the registered ports through utils::kill_ports and its
// lines on the root logger; a port nothing holds costs only a listing.
TEST(ProcessRegistryPortsTest, CleanupStopsTheChildOnARegisteredPortWithTheKillLines) {
  auto listener = process::spawn({.argv = {rirorer::testing::test_program("registry_signal_child"), "listen"}});
  ASSERT_TRUE(listener.expect("PORT ", 20s));
  // The first expect() consumed the text up to and including "PORT ", so what comes before the
  // newline is just the number.
  auto line = listener.expect("\n", 20s);
  ASSERT_TRUE(line);
  const int port = std::stoi(line.before);
  ProcessRegistry registry;
  registry.register_port(port);
  // Nothing can listen on port 0, since binding to it means asking for some free port. Its
  // presence must not keep the real port from being freed.
  registry.register_port(0);
  RootLogCapture logs;

  registry.cleanup_all();

  auto status = listener.wait(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGTERM);
  const std::string pid = std::to_string(listener.pid());
  EXPECT_TRUE(logs.contains(logging::INFO, "Terminating child process " + pid + " on port " + std::to_string(port)));
  EXPECT_TRUE(logs.contains(logging::INFO, "Child process " + pid + " on port " + std::to_string(port) +
                                               " terminated successfully."));
}

// ---- exit requests ----

TEST_F(ProcessRegistryTest, ASignalGoesToTheExitRequestScopeAfterTheCleanup) {
  ProcessRegistry registry = make_registry();
  registry.register_port(8080);
  std::vector<int> handed;
  std::vector<std::string> seen_at_handover;
  RootLogCapture logs;
  {
    // The scope ends with this block, while the checks below still find the request: it is kept by
    // the registry and not by the scope.
    ExitRequestScope scope(registry, [&](int signum) {
      handed.push_back(signum);
      // Copies the events at the moment of the handover. Looking at them only afterwards could not
      // show that the ports were freed before the callback ran.
      seen_at_handover = *events;  // the clean-up already ran
    });
    EXPECT_FALSE(registry.exit_requested());
    EXPECT_NO_THROW(registry.throw_if_exit_requested());

    // Called directly, without raising a signal. True means that a scope took over the request, so
    // the process is not left to end by the signal.
    EXPECT_TRUE(registry.handle_signal(SIGTERM));
  }
  EXPECT_EQ(handed, std::vector<int>{SIGTERM});
  EXPECT_EQ(seen_at_handover, std::vector<std::string>{"kill ports 8080"});
  EXPECT_TRUE(registry.exit_requested());
  EXPECT_TRUE(registry.exit_token().stop_requested());
  EXPECT_EQ(registry.exit_signal(), SIGTERM);
  EXPECT_EQ(logs.messages().front(), "Received signal 15, cleaning up processes...");
  // The std::exception handler stands first on purpose: were ExitRequest derived from it, that
  // handler would catch the request and fail the test. Code that swallows ordinary errors would
  // then also swallow a request to exit.
  try {
    registry.throw_if_exit_requested();
    ADD_FAILURE() << "no exit request";
  } catch (const std::exception&) {
    ADD_FAILURE() << "the exit request must pass handlers of std::exception";
  } catch (const ExitRequest& request) {
    EXPECT_EQ(request.signal, SIGTERM);
    EXPECT_EQ(ExitRequest::exit_status(), 0);
  }

  // A scope made after the request hears of it at once.
  std::vector<int> late;
  // The callback runs during construction, so a signal that arrives before a task sets up its
  // scope is not lost.
  ExitRequestScope scope(registry, [&](int signum) { late.push_back(signum); });
  EXPECT_EQ(late, std::vector<int>{SIGTERM});
}

TEST_F(ProcessRegistryTest, WithoutAScopeTheSignalIsLeftToEndTheProcess) {
  ProcessRegistry registry = make_registry();
  std::atomic<int> stopped{0};
  // A stop_callback runs inside the call that requests the stop. Code that holds only the token
  // therefore hears of the signal even though no scope exists.
  std::stop_callback on_stop(registry.exit_token(), [&] { stopped = 1; });
  EXPECT_FALSE(registry.handle_signal(SIGINT));
  EXPECT_EQ(stopped.load(), 1);
  EXPECT_EQ(registry.exit_signal(), SIGINT);
}

// The port registered through the first reference is read back through the second, so both the
// address and the state are shown to be shared.
TEST(ProcessRegistrySingletonTest, IsTheSameObjectEveryTime) {
  ProcessRegistry& first = process_registry();
  first.register_port(65000);
  ProcessRegistry& second = process_registry();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(second.get_running_processes_info().registered_ports, std::vector<std::string>{"65000"});
  second.cleanup_all();  // leaves nothing for the clean-up at exit
}

}  // namespace
}  // namespace rirorer::workflow
