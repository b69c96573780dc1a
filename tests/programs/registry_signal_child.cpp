// A worker in miniature for the process registry's signal tests.
//
//   registry_signal_child between-tasks   registers a child process and the
//                                         port of a listening child, prints
//                                         "READY <child> <listener> <port>"
//                                         and waits for a signal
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
//
// Log lines go to standard output as "<LEVEL> <message>".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "support/logging/logging.hpp"
#include "support/process/process.hpp"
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
  std::cout << "READY " << sleeper.pid() << " " << listener.pid() << " " << port << std::endl;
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

  auto& registry = workflow::process_registry();  // first: the handlers are in place before any child starts
  auto handler = std::make_shared<logging::StreamHandler>(std::cout);
  handler->set_formatter(std::make_shared<logging::Formatter>("%(levelname)s %(message)s"));
  logging::configure_root(logging::DEBUG, {handler});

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
