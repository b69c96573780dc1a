// A worker in miniature for the process registry's signal tests.
//
//   registry_signal_child between-tasks   registers a child process and the
//                                         port of a listening child, leaves a
//                                         process of an agent run's (in a
//                                         session of its own, carrying the
//                                         worker's agent marker), prints
//                                         "READY <child> <listener> <port>
//                                         <leftover>" and waits for a signal
//   registry_signal_child during-task     the same, then plays a task that
//                                         holds an exit-request scope: woken by
//                                         the signal, it leaves through
//                                         ExitRequest, printing
//                                         "FINISH REPORT SENT" on the way and
//                                         "EXIT REQUEST <signal>" in main
//   registry_signal_child during-task-on-token
//                                         the same, the task leaving on the
//                                         program's exit token, as a step
//                                         holding only that token does
//   registry_signal_child listen          listens on a free loopback port,
//                                         prints "PORT <n>" and waits
//   registry_signal_child reused-id       in a user and PID namespace of its
//                                         own (where it may choose a new
//                                         child's id): registers child A, kills
//                                         and reaps it, starts B with A's id,
//                                         runs the clean-up and prints
//                                         "B <id> ALIVE" or "B <id> ENDED
//                                         <signal>"; ends B in any case
//
// Log lines go to standard output as "<LEVEL> <message>".
#include <arpa/inet.h>
#include <linux/sched.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "support/agent_sdk/agent_run_marker.hpp"
#include "support/logging/logging.hpp"
#include "support/process/process.hpp"
#include "testing/support/process/detached_process.hpp"
#include "utils/process_registration.hpp"
#include "workflow/exit_request.hpp"
#include "workflow/process_registry.hpp"

namespace {

using namespace rirorer;
using namespace std::chrono_literals;

[[noreturn]] void wait_forever() {
  for (;;) std::this_thread::sleep_for(1s);
}

[[noreturn]] void listen_on_a_free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("listen");
    std::exit(3);
  }
  std::cout << "PORT " << ntohs(address.sin_port) << std::endl;
  wait_forever();
}

// ---- reused-id ----

[[noreturn]] void pause_forever() {
  for (;;) ::pause();
}

void log_to_stdout() {
  auto handler = std::make_shared<logging::StreamHandler>(std::cout);
  handler->set_formatter(std::make_shared<logging::Formatter>("%(levelname)s %(message)s"));
  logging::configure_root(logging::DEBUG, {handler});
}

// A child with exactly the id `pid`, which waits for a signal; -1 when the
// kernel refuses. Choosing the id needs CAP_SYS_ADMIN (or
// CAP_CHECKPOINT_RESTORE) over the PID namespace, which its first process
// has in a user namespace of its own.
pid_t start_with_id(pid_t pid) {
  clone_args args{};
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<std::uintptr_t>(&pid);
  args.set_tid_size = 1;
  const long child = ::syscall(SYS_clone3, &args, sizeof args);
  if (child == 0) pause_forever();
  return static_cast<pid_t>(child);
}

// Runs as process 1 of the new PID namespace.
int signal_a_reused_id() {
  log_to_stdout();
  const pid_t a = ::fork();
  if (a < 0) {
    std::cout << "NO CHILD: fork: " << std::strerror(errno) << std::endl;
    return 3;
  }
  if (a == 0) pause_forever();
  workflow::ProcessRegistry::Options options;
  options.terminate_grace = 1s;
  workflow::ProcessRegistry registry(std::move(options));
  registry.register_child_pid(a);
  ::kill(a, SIGKILL);
  ::waitpid(a, nullptr, 0);  // reaped: its id is free

  const pid_t b = start_with_id(a);
  if (b < 0) {
    std::cout << "NO REUSE: clone3 with the id " << a << ": " << std::strerror(errno) << std::endl;
    return 3;
  }
  registry.cleanup_all();  // what it signals it waits for: B has ended by now if it was reached
  int status = 0;
  if (::waitpid(b, &status, WNOHANG) == 0) {
    std::cout << "B " << b << " ALIVE" << std::endl;
    ::kill(b, SIGKILL);
    ::waitpid(b, nullptr, 0);
  } else {
    std::cout << "B " << b << " ENDED " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << std::endl;
  }
  return 0;
}

// A child enters the namespaces (it is one thread, as unshare demands) and
// runs the check in their first process; this process waits in the
// namespaces it started in. The two in the new ones end by _exit: the leak
// check at exit cannot work where the ids and /proc disagree.
int reused_id() {
  std::cout.flush();
  const pid_t outer = ::fork();
  if (outer < 0) {
    std::cout << "NO NAMESPACE: fork: " << std::strerror(errno) << std::endl;
    return 3;
  }
  if (outer == 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
      std::cout << "NO NAMESPACE: unshare: " << std::strerror(errno) << std::endl;
      ::_exit(3);
    }
    const pid_t first = ::fork();
    if (first < 0) {
      std::cout << "NO NAMESPACE: fork: " << std::strerror(errno) << std::endl;
      ::_exit(3);
    }
    if (first == 0) {
      const int code = signal_a_reused_id();
      std::cout.flush();
      ::_exit(code);
    }
    int status = 0;
    ::waitpid(first, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 4);
  }
  int status = 0;
  ::waitpid(outer, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
}

struct Started {
  process::Process sleeper;
  process::Process listener;
  int port = 0;
};

// A child registered by id, and a listening child registered by its port only.
Started start_children(workflow::ProcessRegistry& registry) {
  auto sleeper = process::spawn({.argv = {"sleep", "30"},
                                 .stdout_mode = process::OutputMode::Null,
                                 .stderr_mode = process::OutputMode::Null});
  registry.register_child_pid(sleeper.pid());

  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  auto listener = process::spawn({.argv = {self, "listen"}, .stderr_mode = process::OutputMode::Inherit});
  if (!listener.expect("PORT ", 20s) ) throw std::runtime_error("the listener did not start");
  auto line = listener.expect("\n", 20s);
  if (!line) throw std::runtime_error("the listener gave no port");
  const int port = std::stoi(line.before);
  registry.register_port(port);
  // As an agent run leaves one: detached, carrying the worker's agent marker.
  const process::ProcessMarker& marker = agent_sdk::agent_marker();
  const pid_t leftover = testing::leave_detached_sleep({{marker.variable, marker.value}});
  std::cout << "READY " << sleeper.pid() << " " << listener.pid() << " " << port << " " << leftover << std::endl;
  return Started{std::move(sleeper), std::move(listener), port};
}

// What the executor does with a task: the scope hands it the exit request,
// the task's own handlers (for std::exception) let ExitRequest pass, and the
// closing block still sends its report.
int play_a_task(workflow::ProcessRegistry& registry, bool on_token) {
  std::mutex mutex;
  std::condition_variable woken;
  bool requested = false;
  workflow::ExitRequestScope scope(registry, [&](int) {
    std::lock_guard lock(mutex);
    requested = true;
    woken.notify_all();
  });
  struct ClosingBlock {
    ~ClosingBlock() { std::cout << "FINISH REPORT SENT" << std::endl; }
  } closing;
  try {
    std::unique_lock lock(mutex);
    woken.wait(lock, [&] { return requested; });
    lock.unlock();
    if (on_token) workflow::leave_if_exit_requested(utils::program_process_registration().exit_token());
    else registry.throw_if_exit_requested();
    std::cout << "NO EXIT REQUEST" << std::endl;
  } catch (const std::exception& error) {
    std::cout << "WRONG HANDLER " << error.what() << std::endl;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "listen") listen_on_a_free_port();
  if (mode == "reused-id") return reused_id();

  auto& registry = workflow::process_registry();  // first: the handlers are in place before any child starts
  log_to_stdout();

  Started children = start_children(registry);
  if (mode == "between-tasks") wait_forever();
  if (mode == "during-task" || mode == "during-task-on-token") {
    try {
      return play_a_task(registry, mode == "during-task-on-token");
    } catch (const workflow::ExitRequest& request) {
      std::cout << "EXIT REQUEST " << request.signal << std::endl;
      return workflow::ExitRequest::exit_status();
    }
  }
  std::cerr << "unknown mode: " << mode << std::endl;
  return 2;
}
