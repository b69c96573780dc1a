#pragma once
// The internet sockets of the whole host (TCP and UDP, IPv4 and IPv6), read
// from /proc/net, each with its local address, its state and the process
// that owns it. One listing is one snapshot: sockets open and close while it
// is read.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace rirorer::process {

enum class SocketProtocol { Tcp, Udp };

// The kernel's TCP states; UDP sockets have none of their own (None).
enum class SocketState {
  None,
  Established,
  SynSent,
  SynRecv,
  FinWait1,
  FinWait2,
  TimeWait,
  Close,
  CloseWait,
  LastAck,
  Listen,
  Closing,
  NewSynRecv,
};

struct SocketAddress {
  std::string ip;  // "127.0.0.1", "::1", "0.0.0.0"
  int port = 0;
  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// One socket as one process holds it: a socket that several processes share
// (a fork inherits it) is listed once for each of them.
struct InetSocket {
  SocketProtocol protocol = SocketProtocol::Tcp;
  bool ipv6 = false;
  SocketAddress local;
  SocketState state = SocketState::None;
  // The owning process; missing when no process this program may look into
  // holds the socket (another user's, or one that ended meanwhile).
  std::optional<pid_t> pid;
};

// Every internet socket of the host, TCP before UDP and IPv4 before IPv6
// within each. core::PermissionError when the host refuses the listing
// itself; another failure to read it is a core::OSError. A table the host
// does not have (no IPv6) is left out.
std::vector<InetSocket> list_inet_sockets();

}  // namespace rirorer::process
