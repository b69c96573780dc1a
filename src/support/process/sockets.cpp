#include "support/process/sockets.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <map>
#include <sstream>
#include <string_view>

#include "support/core/errors.hpp"
#include "support/process/posix.hpp"
#include "support/process/proc_info.hpp"

namespace rirorer::process {

namespace {

struct Table {
  const char* path;
  SocketProtocol protocol;
  bool ipv6;
};

// The listing's order: TCP, TCP over IPv6, UDP, UDP over IPv6.
constexpr Table kTables[] = {{"/proc/net/tcp", SocketProtocol::Tcp, false},
                             {"/proc/net/tcp6", SocketProtocol::Tcp, true},
                             {"/proc/net/udp", SocketProtocol::Udp, false},
                             {"/proc/net/udp6", SocketProtocol::Udp, true}};

// The whole table, or nothing when the host has none; a refusal or another
// failure to read it is raised.
std::optional<std::string> read_table(const char* path) {
  auto text = detail::read_file(path);
  if (!text && errno != ENOENT) core::throw_os_error(errno, std::string("Cannot read ") + path);
  return text;
}

std::optional<std::uint32_t> hex_word(std::string_view digits) {
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// "0100007F:1F90" -> 127.0.0.1:8080. The kernel prints each 32-bit word of
// the address as a number in this host's byte order, so the word's bytes in
// memory are the address's bytes in network order.
std::optional<SocketAddress> decode_address(std::string_view text, bool ipv6) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto port = hex_word(text.substr(colon + 1));
  const std::string_view hex = text.substr(0, colon);
  if (!port || hex.size() != (ipv6 ? 32u : 8u)) return std::nullopt;
  std::uint32_t words[4] = {};
  for (std::size_t i = 0; i < hex.size() / 8; ++i) {
    auto word = hex_word(hex.substr(i * 8, 8));
    if (!word) return std::nullopt;
    words[i] = *word;
  }
  char ip[INET6_ADDRSTRLEN] = {};
  if (!::inet_ntop(ipv6 ? AF_INET6 : AF_INET, words, ip, sizeof ip)) return std::nullopt;
  return SocketAddress{ip, static_cast<int>(*port)};
}

SocketState tcp_state(std::string_view hex) {
  static constexpr SocketState kStates[] = {
      SocketState::None,      SocketState::Established, SocketState::SynSent, SocketState::SynRecv,
      SocketState::FinWait1,  SocketState::FinWait2,    SocketState::TimeWait, SocketState::Close,
      SocketState::CloseWait, SocketState::LastAck,     SocketState::Listen,  SocketState::Closing,
      SocketState::NewSynRecv};
  auto value = hex_word(hex);
  if (!value || *value >= std::size(kStates)) return SocketState::None;
  return kStates[*value];
}

// The sockets of one table with their inode numbers ("0" for none).
void parse_table(const Table& table, const std::string& text,
                 std::vector<std::pair<InetSocket, std::string>>& out) {
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);  // column titles
  while (std::getline(lines, line)) {
    // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ..."
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    auto address = decode_address(local, table.ipv6);
    if (!address) continue;
    InetSocket socket{.protocol = table.protocol, .ipv6 = table.ipv6, .local = *address};
    socket.state = table.protocol == SocketProtocol::Tcp ? tcp_state(state) : SocketState::None;
    out.emplace_back(std::move(socket), inode);
  }
}

// Socket inode -> the processes (in /proc's order) that hold it open.
std::map<std::string, std::vector<pid_t>> socket_owners() {
  std::map<std::string, std::vector<pid_t>> owners;
  for (pid_t pid : list_pids()) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) continue;  // ended, or another user's process
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const std::string target = detail::read_link(folder + "/" + entry->d_name);
      // "socket:[12345]"
      if (target.rfind("socket:[", 0) != 0 || target.back() != ']') continue;
      auto& holders = owners[target.substr(8, target.size() - 9)];
      if (holders.empty() || holders.back() != pid) holders.push_back(pid);
    }
    ::closedir(dir);
  }
  return owners;
}

}  // namespace

std::vector<InetSocket> list_inet_sockets() {
  std::vector<std::pair<InetSocket, std::string>> found;
  for (const Table& table : kTables)
    if (auto text = read_table(table.path)) parse_table(table, *text, found);
  std::vector<InetSocket> sockets;
  const auto owners = found.empty() ? std::map<std::string, std::vector<pid_t>>{} : socket_owners();
  for (auto& [socket, inode] : found) {
    const auto owner = inode == "0" ? owners.end() : owners.find(inode);
    if (owner == owners.end()) {
      sockets.push_back(std::move(socket));
      continue;
    }
    // A socket that several processes share (a fork inherits it) is listed once for each.
    for (pid_t pid : owner->second) {
      sockets.push_back(socket);
      sockets.back().pid = pid;
    }
  }
  return sockets;
}

}  // namespace rirorer::process
