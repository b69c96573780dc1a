#include "support/process/proc_info.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <sstream>

#include "support/process/posix.hpp"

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

std::string read_link(const std::string& path) {
  std::string target(4096, '\0');
  ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n < 0) return {};
  target.resize(static_cast<size_t>(n));
  return target;
}

constexpr const char* kListenState = "0A";

// Socket inodes on local port `port` from one of /proc/net/tcp{,6}. Each
// line: "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout
// inode ...", the address as hex "ADDR:PORT".
void collect_inodes(const std::string& table, std::uint16_t port, bool listening_only, std::set<std::string>& inodes) {
  auto text = detail::read_file(table);
  if (!text) return;
  std::istringstream lines(*text);
  std::string line;
  std::getline(lines, line);  // column titles
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    auto colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    unsigned value = 0;
    auto digits = std::string_view(local).substr(colon + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (ec != std::errc() || value != port) continue;
    if (listening_only && state != kListenState) continue;
    if (inode != "0") inodes.insert(inode);
  }
}

std::vector<pid_t> pids_with_port(std::uint16_t port, bool listening_only) {
  std::set<std::string> inodes;
  collect_inodes("/proc/net/tcp", port, listening_only, inodes);
  collect_inodes("/proc/net/tcp6", port, listening_only, inodes);
  std::vector<pid_t> pids;
  if (inodes.empty()) return pids;
  for (pid_t pid : list_pids()) {
    std::string folder = proc_path(pid, "fd");
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) continue;  // ended, or another user's process
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::string target = read_link(folder + "/" + entry->d_name);
      // "socket:[12345]"
      if (target.rfind("socket:[", 0) != 0 || target.back() != ']') continue;
      if (inodes.count(target.substr(8, target.size() - 9))) {
        pids.push_back(pid);
        break;
      }
    }
    ::closedir(dir);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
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
  info.exe = read_link(proc_path(pid, "exe"));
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
