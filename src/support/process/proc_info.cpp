#include "support/process/proc_info.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "support/process/posix.hpp"
#include "support/process/sockets.hpp"
#include "support/process/unique_fd.hpp"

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

EnvironmentLook look_for_environment_entry(pid_t pid, std::string_view name, std::string_view value,
                                           std::size_t bound) {
  const std::string wanted = std::string(name) + "=" + std::string(value);
  // The file exists for every process; opening it asks the kernel whether
  // this user may read that process's memory.
  UniqueFd fd(::open(proc_path(pid, "environ").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return EnvironmentLook::Unreadable;
  // How much of the current entry matches the wanted one so far; none
  // once it is longer or differs.
  std::optional<std::size_t> matched = 0;
  std::size_t total = 0;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return EnvironmentLook::Unreadable;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\0') {
        if (matched == wanted.size()) return EnvironmentLook::Holds;
        matched = 0;
      } else if (matched) {
        if (*matched < wanted.size() && c == wanted[*matched])
          ++*matched;
        else
          matched.reset();
      }
    }
    total += static_cast<std::size_t>(n);
    if (total > bound) return EnvironmentLook::Unreadable;
  }
  // The last entry may lack its NUL where the process rewrote its memory.
  return matched == wanted.size() ? EnvironmentLook::Holds : EnvironmentLook::Lacks;
}

}  // namespace rirorer::process
