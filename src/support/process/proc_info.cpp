#include "support/process/proc_info.hpp"

#include <unistd.h>

#include <algorithm>
#include <set>

#include "support/process/posix.hpp"
#include "support/process/sockets.hpp"

namespace rirorer::process {

namespace {
std::string proc_path(pid_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}


std::vector<pid_t> pids_with_port(std::uint16_t port, bool listening_only) {
  std::set<pid_t> pids;
  for (const InetSocket& socket : list_inet_sockets()) {
    if (socket.protocol != SocketProtocol::Tcp || socket.local.port != port || !socket.pid) continue;
    if (listening_only && socket.state != SocketState::Listen) continue;
    pids.insert(*socket.pid);
  }
  return {pids.begin(), pids.end()};
}
}  // namespace

std::optional<ProcessInfo> process_info(pid_t pid) {
  auto stat = detail::read_stat(pid);
  if (!stat) return std::nullopt;
  ProcessInfo info;
  info.pid = stat->pid;
  info.ppid = stat->ppid;
  info.pgid = stat->pgid;
  info.sid = stat->sid;
  info.state = stat->state;
  info.name = stat->name;
  if (auto cmdline = detail::read_file(proc_path(pid, "cmdline"))) info.cmdline = split_nul(*cmdline);
  info.exe = detail::read_link(proc_path(pid, "exe"));
  return info;
}

std::vector<pid_t> list_pids() {
  std::vector<pid_t> pids;
  for (const auto& line : detail::process_table()) pids.push_back(line.pid);
  return pids;
}

std::vector<pid_t> list_children(pid_t pid) {
  std::vector<pid_t> children;
  for (const auto& line : detail::process_table())
    if (line.ppid == pid && line.pid != pid) children.push_back(line.pid);
  return children;
}

std::vector<pid_t> list_descendants(pid_t pid) { return detail::descendants_in(detail::process_table(), pid); }

std::vector<pid_t> list_group_members(pid_t pgid) {
  std::vector<pid_t> members;
  for (const auto& line : detail::process_table())
    if (line.pgid == pgid) members.push_back(line.pid);
  return members;
}

std::vector<pid_t> pids_listening_on_port(std::uint16_t port) { return pids_with_port(port, true); }
std::vector<pid_t> pids_using_port(std::uint16_t port) { return pids_with_port(port, false); }

}  // namespace rirorer::process
