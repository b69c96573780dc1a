/*
 * Checks what the process and socket listings say about things the tests set up themselves: this
 * program, children it spawns and sockets it binds to loopback. Each test creates its subject,
 * asks the listing for it and compares the answer with what the system calls report. The listings
 * cover the whole machine, so the checks look for the test's own process ids and ports among
 * whatever else is running. Where a child's state takes time to settle, the test waits for it
 * before it compares.
 */
#include "support/process/proc_info.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "process_test_util.hpp"
#include "support/process/process.hpp"
#include "support/process/sockets.hpp"
#include "support/process/unique_fd.hpp"

namespace rirorer::process {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::first_pid;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

TEST(ProcessInfoTest, DescribesThisProgram) {
  auto info = process_info(::getpid());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->pid, ::getpid());
  EXPECT_EQ(info->ppid, ::getppid());
  EXPECT_EQ(info->pgid, ::getpgrp());
  EXPECT_EQ(info->sid, ::getsid(0));
  // The process is running while it reads its own entry, so the state can only be R.
  EXPECT_EQ(info->state, 'R');
  EXPECT_EQ(info->exe, std::filesystem::read_symlink("/proc/self/exe").string());
  ASSERT_FALSE(info->cmdline.empty());
  // Linux keeps at most 15 bytes of a process's name, so a longer program name is compared by its
  // first 15.
  EXPECT_EQ(info->name, std::filesystem::path(info->exe).filename().string().substr(0, 15));
}

TEST(ProcessInfoTest, MissingProcessGivesNothing) {
  SpawnOptions options;
  options.argv = {"true"};
  auto child = spawn(options);
  // The wait must come first: a child that has ended but was not waited for still has an entry as
  // a zombie.
  ASSERT_TRUE(child.wait(test::kPatience));
  EXPECT_FALSE(process_info(child.pid()));
}

TEST(ProcessTreeTest, ListsChildrenDescendantsAndGroupMembers) {
  SpawnOptions options;
  // The shell prints the id of its background sleep and then waits, which keeps it alive as the
  // sleep's parent while the test looks at the tree.
  options.argv = {"bash", "-c", "sleep 30 & echo $!; wait"};
  // The child leads a new group, so the group's id is the child's own pid; the group checks below
  // rely on that.
  options.group = GroupMode::NewGroup;
  auto child = spawn(options);
  auto line = child.expect("\n", test::kPatience);
  ASSERT_TRUE(line);
  pid_t grandchild = first_pid(line.before);
  // Between the fork and the exec the new process still carries the shell's name and arguments, so
  // the test polls until it has become sleep.
  ASSERT_TRUE(eventually([&] {
    auto info = process_info(grandchild);
    return info && info->name == "sleep";
  }));

  EXPECT_THAT(list_children(::getpid()), Contains(child.pid()));
  // Only direct children are listed here; the sleep belongs to the shell.
  EXPECT_THAT(list_children(::getpid()), Not(Contains(grandchild)));
  EXPECT_THAT(list_children(child.pid()), ElementsAre(grandchild));
  auto descendants = list_descendants(::getpid());
  auto at_child = std::find(descendants.begin(), descendants.end(), child.pid());
  auto at_grandchild = std::find(descendants.begin(), descendants.end(), grandchild);
  ASSERT_NE(at_child, descendants.end());
  ASSERT_NE(at_grandchild, descendants.end());
  EXPECT_LT(at_child, at_grandchild);  // breadth first
  // The sleep inherits the shell's group, so the group has exactly these two members.
  EXPECT_THAT(list_group_members(child.pid()), ::testing::UnorderedElementsAre(child.pid(), grandchild));
  EXPECT_THAT(list_pids(), Contains(grandchild));

  auto info = process_info(grandchild);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->ppid, child.pid());
  EXPECT_EQ(info->pgid, child.pid());
  EXPECT_THAT(info->cmdline, ElementsAre("sleep", "30"));
  EXPECT_EQ(std::filesystem::path(info->exe).filename(), "sleep");
}

// A socket of this program (TCP unless told), bound to the loopback address on a free port.
struct Socket {
  UniqueFd fd;
  std::uint16_t port = 0;
};

// Returns a socket with an empty descriptor when the family cannot be used, for example where IPv6
// is turned off, so that callers can skip or fail as they see fit. A stream socket is bound but
// not yet listening.
Socket bound_socket(int family, int type = SOCK_STREAM) {
  Socket s;
  s.fd.reset(::socket(family, type | SOCK_CLOEXEC, 0));
  if (!s.fd) return s;
  // Zeroed, the address asks for port 0, which makes the kernel pick a free port.
  sockaddr_storage address{};
  socklen_t length;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof(sockaddr_in);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    length = sizeof(sockaddr_in6);
  }
  if (::bind(s.fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) {
    s.fd.reset();
    return s;
  }
  ::getsockname(s.fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  // The port the kernel picked is known only after asking for the bound address, and it comes in
  // network byte order.
  s.port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                   : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return s;
}

class PortTest : public ::testing::TestWithParam<int> {};

// A listening socket has to show up in both searches, and in the listening one no longer once it
// is closed.
TEST_P(PortTest, FindsThisProgramListening) {
  Socket listener = bound_socket(GetParam());
  if (!listener.fd) GTEST_SKIP() << "no loopback address of this family";
  ASSERT_EQ(::listen(listener.fd.get(), 4), 0);
  EXPECT_THAT(pids_listening_on_port(listener.port), Contains(::getpid()));
  EXPECT_THAT(pids_using_port(listener.port), Contains(::getpid()));
  std::uint16_t port = listener.port;
  listener.fd.reset();
  EXPECT_THAT(pids_listening_on_port(port), Not(Contains(::getpid())));
}

INSTANTIATE_TEST_SUITE_P(Families, PortTest, ::testing::Values(AF_INET, AF_INET6),
                         [](const auto& info) { return std::string(info.param == AF_INET ? "ipv4" : "ipv6"); });

TEST(PortTest, ConnectedSocketUsesItsPortWithoutListening) {
  Socket listener = bound_socket(AF_INET);
  ASSERT_TRUE(listener.fd);
  ASSERT_EQ(::listen(listener.fd.get(), 4), 0);
  UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target.sin_port = htons(listener.port);
  // This succeeds without an accept, because the kernel completes the connection in the listener's
  // backlog.
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
  sockaddr_in local{};
  socklen_t length = sizeof local;
  ::getsockname(client.get(), reinterpret_cast<sockaddr*>(&local), &length);
  // The client was never bound by hand; the connect gave it a local port. That port is in use but
  // nobody listens on it, which is what tells the two searches apart.
  std::uint16_t client_port = ntohs(local.sin_port);
  EXPECT_THAT(pids_using_port(client_port), Contains(::getpid()));
  EXPECT_THAT(pids_listening_on_port(client_port), Not(Contains(::getpid())));
}

// The first group of fields says which socket to open, the last three what the listing must show
// for it.
struct ListingCase {
  const char* name;
  int family;
  int type;
  bool listen;
  SocketProtocol protocol;
  const char* ip;
  SocketState state;
};
void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class SocketListingTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(SocketListingTest, ShowsThisProgramsSocketWithItsAddressStateAndOwner) {
  const auto& c = GetParam();
  Socket socket = bound_socket(c.family, c.type);
  if (!socket.fd) GTEST_SKIP() << "no loopback address of this family";
  if (c.listen) {
    ASSERT_EQ(::listen(socket.fd.get(), 4), 0);
  }
  std::vector<InetSocket> found;
  // A port number alone does not single out a socket: TCP and UDP count their ports separately,
  // and another program may hold the same number in the other family.
  for (const auto& entry : list_inet_sockets())
    if (entry.local.port == socket.port && entry.protocol == c.protocol && entry.ipv6 == (c.family == AF_INET6))
      found.push_back(entry);
  // Exactly one entry, so a socket listed twice fails as well as a missing one.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].local, (SocketAddress{c.ip, socket.port}));
  EXPECT_EQ(found[0].state, c.state);
  EXPECT_EQ(found[0].pid, ::getpid());
}

// UDP has no listening state, so a bound datagram socket is expected with the state None.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SocketListingTest,
    ::testing::Values(
        ListingCase{"tcp_listening", AF_INET, SOCK_STREAM, true, SocketProtocol::Tcp, "127.0.0.1", SocketState::Listen},
        ListingCase{"tcp6_listening", AF_INET6, SOCK_STREAM, true, SocketProtocol::Tcp, "::1", SocketState::Listen},
        ListingCase{"udp", AF_INET, SOCK_DGRAM, false, SocketProtocol::Udp, "127.0.0.1", SocketState::None},
        ListingCase{"udp6", AF_INET6, SOCK_DGRAM, false, SocketProtocol::Udp, "::1", SocketState::None}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rirorer::process
