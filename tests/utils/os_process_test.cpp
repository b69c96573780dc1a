#include "utils/os_process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/process/proc_info.hpp"
#include "support/process/process.hpp"
#include "testing/log_capture.hpp"
#include "testing/locations.hpp"
#include "utils/start_marker.hpp"

namespace rirorer::utils {
namespace {

using namespace std::chrono_literals;

// A socket of this test program on `ip` (IPv4 or IPv6; loopback unless
// told); port 0 picks a free one.
class OwnSocket {
 public:
  OwnSocket(int type, int port, bool listen, const std::string& ip = "127.0.0.1") {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    const bool ipv6 = ip.find(':') != std::string::npos;
    if (ipv6) {
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(static_cast<std::uint16_t>(port));
      ::inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr);
      length = sizeof *v6;
    } else {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(static_cast<std::uint16_t>(port));
      ::inet_pton(AF_INET, ip.c_str(), &v4->sin_addr);
      length = sizeof *v4;
    }
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, type, 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        (listen && ::listen(fd_, 4) != 0) || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
      throw std::runtime_error("cannot open a socket on " + ip);
    port_ = ntohs(ipv6 ? v6->sin6_port : v4->sin_port);
  }
  ~OwnSocket() { ::close(fd_); }
  OwnSocket(const OwnSocket&) = delete;
  OwnSocket& operator=(const OwnSocket&) = delete;
  int port() const { return port_; }
  // A connection to `port`; its local port is then the one of this socket.
  void connect_to(int port) const {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot connect");
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// ---- find_free_port ----

TEST(FindFreePortTest, TakesTheFirstPortNothingListensOn) {
  const OwnSocket listener(SOCK_STREAM, 0, true);
  const int taken = listener.port();
  try {
    find_free_port(taken, taken + 1);
    ADD_FAILURE() << "a listening port was given";
  } catch (const core::RuntimeError& error) {
    EXPECT_STREQ(error.what(), "No free ports available");
  }
  EXPECT_GT(find_free_port(taken, 65536), taken);

  // A connected socket and a UDP socket do not make their port used.
  const OwnSocket client(SOCK_STREAM, 0, false);
  client.connect_to(taken);
  EXPECT_EQ(find_free_port(client.port(), client.port() + 1), client.port());
  const OwnSocket udp(SOCK_DGRAM, 0, false);
  EXPECT_EQ(find_free_port(udp.port(), udp.port() + 1), udp.port());
}

TEST(FindFreePortTest, AnEmptyRangeHasNoFreePort) {
  EXPECT_THROW(find_free_port(5000, 5000), core::RuntimeError);
  EXPECT_THROW(find_free_port(5001, 5000), core::RuntimeError);
}

// ---- kill_ports ----

struct Holder {
  process::Process child;
  std::vector<int> ports;
  pid_t holder = 0;  // the process that holds the sockets
};

// The start marker a port's holder runs under.
enum class Marker { None, ThisWorkers, AnotherWorkers };

// Starts port_holder with `args` and waits until its sockets are open.
Holder start_holder(const std::vector<std::string>& args, Marker marker = Marker::None) {
  std::vector<std::string> argv = {rirorer::testing::test_program("port_holder")};
  argv.insert(argv.end(), args.begin(), args.end());
  std::map<std::string, std::string> env;
  if (marker != Marker::None)
    env[START_MARKER_VARIABLE] = marker == Marker::ThisWorkers ? start_marker() : "0123456789abcdef0123456789abcdef";
  auto child = process::spawn({.argv = argv, .env = env, .group = process::GroupMode::NewGroup});
  auto ready = child.expect("READY ", 20s);
  auto rest = child.expect("\n", 20s);
  if (!ready || !rest) throw std::runtime_error("port_holder did not start");
  Holder holder{std::move(child), {}, static_cast<pid_t>(std::stoi(rest.before))};
  std::istringstream lines(ready.before);
  for (std::string word; lines >> word;)
    if (word != "PORT") holder.ports.push_back(std::stoi(word));
  return holder;
}

// ---- port_listeners (beside kill_ports: both use port_holder) ----

PortListener this_program() { return {::getpid(), process::process_info(::getpid())->name}; }

// The worker's probe goes to the entry point's address, while a start script
// binds its own: a listener on any address of the port is a holder.
class PortListenersAddressTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PortListenersAddressTest, AListenerOnAnyAddressHoldsThePort) {
  const OwnSocket listener(SOCK_STREAM, 0, true, GetParam());
  EXPECT_EQ(port_listeners(listener.port()), std::vector<PortListener>{this_program()});
}

INSTANTIATE_TEST_SUITE_P(Addresses, PortListenersAddressTest,
                         ::testing::Values("127.0.0.1", "0.0.0.0", "::1", "::"),
                         [](const auto& info) {
                           const std::string ip = info.param;
                           return ip == "127.0.0.1" ? "Loopback4" : ip == "0.0.0.0" ? "Any4"
                                                                  : ip == "::1"     ? "Loopback6"
                                                                                    : "Any6";
                         });

TEST(PortListenersTest, EachProcessOnceAndOnlyListeners) {
  // IPv4 and IPv6 listeners of one process on one port: that process once.
  const OwnSocket four(SOCK_STREAM, 0, true);
  const OwnSocket six(SOCK_STREAM, four.port(), true, "::1");
  EXPECT_EQ(port_listeners(four.port()), std::vector<PortListener>{this_program()});

  // Another program's listener, named by its own program.
  Holder holder = start_holder({"tcp"});
  EXPECT_EQ(port_listeners(holder.ports.front()),
            (std::vector<PortListener>{{holder.holder, process::process_info(holder.holder)->name}}));
  EXPECT_EQ(process::process_info(holder.holder)->name, "port_holder");

  // A connected socket and a UDP socket hold no listener.
  const OwnSocket client(SOCK_STREAM, 0, false);
  client.connect_to(four.port());
  EXPECT_TRUE(port_listeners(client.port()).empty());
  const OwnSocket udp(SOCK_DGRAM, 0, false);
  EXPECT_TRUE(port_listeners(udp.port()).empty());
}

// The listing tells which listeners started under this worker's marker;
// the judgement itself is start_marker_test.cpp's.
TEST(PortListenersTest, AListenerUnderThisWorkersStartMarkerIsMarkedSo) {
  for (const Marker marker : {Marker::None, Marker::ThisWorkers, Marker::AnotherWorkers}) {
    Holder holder = start_holder({"tcp"}, marker);
    EXPECT_EQ(port_listeners(holder.ports.front()),
              (std::vector<PortListener>{{holder.holder, "port_holder", marker == Marker::ThisWorkers}}))
        << static_cast<int>(marker);
  }
}

struct KillCase {
  const char* name;
  std::vector<std::string> holder_args;
  std::chrono::milliseconds grace;
  std::vector<std::string> lines;  // {pid} and {port} are filled in
  // Absent: the holder keeps running. A holder under "fork" is the
  // grandchild, whose parent ends with status 0 once it has ended.
  std::optional<int> end_signal;
  Marker marker = Marker::None;
};
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

std::string filled(std::string text, pid_t pid, int port) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{pid}", std::to_string(pid)},
                            std::pair<std::string, std::string>{"{port}", std::to_string(port)}})
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
      text.replace(at, key.size(), value);
  return text;
}

class KillPortsTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(KillPortsTest, StopsOnlyDirectChildrenOnThePort) {
  Holder holder = start_holder(GetParam().holder_args, GetParam().marker);
  const int port = holder.ports.front();
  testing::LogCapture log("root");
  kill_ports({port}, {.grace = GetParam().grace, .kill_wait = 10s});

  std::vector<std::string> expected;
  for (const std::string& line : GetParam().lines) expected.push_back(filled(line, holder.holder, port));
  EXPECT_EQ(log.lines_of("root"), expected);
  const bool grandchild = GetParam().holder_args.front() == "fork";
  if (GetParam().end_signal) {
    const auto status = holder.child.wait(10s);
    ASSERT_TRUE(status);
    if (grandchild)
      EXPECT_EQ(status->code, 0);
    else
      EXPECT_EQ(status->signal, GetParam().end_signal);
  } else {
    const auto info = process::process_info(holder.holder);
    ASSERT_TRUE(info);
    EXPECT_NE(info->state, 'Z');
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KillPortsTest,
    ::testing::Values(
        KillCase{"direct_child",
                 {"tcp"},
                 10s,
                 {"INFO Terminating child process {pid} on port {port}",
                  "INFO Child process {pid} on port {port} terminated successfully."},
                 SIGTERM},
        KillCase{"grandchild_left_alone",
                 {"fork", "tcp"},
                 10s,
                 {"INFO Skipping process {pid} on port {port}: it is not a child of this worker"},
                 std::nullopt},
        // What a start script of this worker detached: no child, but its own.
        KillCase{"grandchild_under_this_workers_start_marker",
                 {"fork", "tcp"},
                 10s,
                 {"INFO Process {pid} on port {port} is of an application start of this worker",
                  "INFO Terminating child process {pid} on port {port}",
                  "INFO Child process {pid} on port {port} terminated successfully."},
                 SIGTERM,
                 Marker::ThisWorkers},
        KillCase{"grandchild_under_another_workers_start_marker",
                 {"fork", "tcp"},
                 10s,
                 {"INFO Skipping process {pid} on port {port}: it is not a child of this worker"},
                 std::nullopt,
                 Marker::AnotherWorkers},
        KillCase{"ignores_terminate",
                 {"ignore-term", "tcp"},
                 200ms,
                 {"INFO Terminating child process {pid} on port {port}",
                  "WARNING Process {pid} did not terminate gracefully, forcing kill...",
                  "INFO Child process {pid} on port {port} killed forcefully."},
                 SIGKILL},
        KillCase{"two_sockets_stopped_once",
                 {"tcp", "udp-same"},
                 10s,
                 {"INFO Terminating child process {pid} on port {port}",
                  "INFO Child process {pid} on port {port} terminated successfully."},
                 SIGTERM},
        KillCase{"udp_socket_counts",
                 {"udp"},
                 10s,
                 {"INFO Terminating child process {pid} on port {port}",
                  "INFO Child process {pid} on port {port} terminated successfully."},
                 SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KillPortsOwnTest, ThisProgramsOwnSocketsAreSkippedOncePerSocket) {
  const OwnSocket tcp(SOCK_STREAM, 0, true);
  const OwnSocket udp(SOCK_DGRAM, tcp.port(), false);
  testing::LogCapture log("root");
  kill_ports({tcp.port()});
  const std::string line = "INFO Skipping process " + std::to_string(::getpid()) + ": it is this worker's own process";
  EXPECT_EQ(log.lines_of("root"), (std::vector<std::string>{line, line}));

  log.clear();
  kill_ports({});
  EXPECT_TRUE(log.lines_of("root").empty());
}

}  // namespace
}  // namespace rirorer::utils
