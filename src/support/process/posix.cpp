#include "support/process/posix.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <map>

#include "support/core/errors.hpp"

namespace rirorer::process {

void UniqueFd::reset(int fd) noexcept {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

namespace detail {

using std::chrono::steady_clock;

Deadline deadline_after(std::optional<std::chrono::nanoseconds> timeout) {
  if (!timeout) return std::nullopt;
  return steady_clock::now() + std::max(*timeout, std::chrono::nanoseconds::zero());
}

bool passed(const Deadline& deadline) { return deadline && steady_clock::now() >= *deadline; }

namespace {
// Milliseconds left, rounded up so that a wait never ends just before its deadline.
int milliseconds_left(const Deadline& deadline) {
  if (!deadline) return -1;
  auto left = *deadline - steady_clock::now();
  if (left <= steady_clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}
}  // namespace

int poll_until(pollfd* fds, nfds_t count, const Deadline& deadline) {
  for (;;) {
    int rc = ::poll(fds, count, milliseconds_left(deadline));
    if (rc > 0) return rc;
    if (rc < 0) {
      if (errno == EINTR) continue;
      core::throw_os_error(errno, "poll failed");
    }
    if (passed(deadline)) return 0;
  }
}

// Called through syscall(): glibc 2.36's <sys/pidfd.h> declares its
// wrappers without C linkage, so C++ cannot link against them.
UniqueFd open_pidfd(pid_t pid) { return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

bool pidfd_ended(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  for (;;) {
    int rc = ::poll(&p, 1, 0);
    if (rc >= 0) return rc > 0;
    if (errno != EINTR) return false;
  }
}

int send_signal(pid_t pid, int pidfd, int sig) {
  int rc = pidfd >= 0 ? static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)) : ::kill(pid, sig);
  return rc == 0 ? 0 : errno;
}

ssize_t write_no_sigpipe(int fd, const void* data, size_t size) {
  sigset_t pipe_only, old_mask;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  ssize_t n = ::write(fd, data, size);
  int err = errno;
  // A write that blocks and loses its reader returns what it wrote so far
  // and still raises SIGPIPE: take the signal whatever the write returned.
  sigset_t pending;
  if (!sigismember(&old_mask, SIGPIPE) && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
    timespec zero{};
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = err;
  return n;
}

std::string read_link(const std::string& path) {
  std::string target(4096, '\0');
  ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n < 0) return {};
  target.resize(static_cast<size_t>(n));
  return target;
}

std::optional<std::string> read_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string content;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      return content;
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

namespace {
std::optional<long> to_number(std::string_view text) {
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "pid (name) state ppid pgrp session ...": the name may hold blanks and
// parentheses, so it ends at the last ')'.
std::optional<StatLine> parse_stat(std::string_view text) {
  auto open = text.find('(');
  auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  StatLine line;
  auto pid = to_number(text.substr(0, open == 0 ? 0 : open - 1));
  if (!pid) return std::nullopt;
  line.pid = static_cast<pid_t>(*pid);
  line.name = std::string(text.substr(open + 1, close - open - 1));
  std::vector<std::string_view> fields;
  std::string_view rest = text.substr(close + 1);
  while (!rest.empty() && fields.size() < 4) {
    auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    auto end = rest.find(' ');
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  if (fields.size() < 4 || fields[0].empty()) return std::nullopt;
  auto ppid = to_number(fields[1]);
  auto pgid = to_number(fields[2]);
  auto sid = to_number(fields[3]);
  if (!ppid || !pgid || !sid) return std::nullopt;
  line.state = fields[0][0];
  line.ppid = static_cast<pid_t>(*ppid);
  line.pgid = static_cast<pid_t>(*pgid);
  line.sid = static_cast<pid_t>(*sid);
  return line;
}
}  // namespace

std::optional<StatLine> read_stat(pid_t pid) {
  auto text = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  return parse_stat(*text);
}

std::vector<StatLine> process_table() {
  std::vector<StatLine> table;
  DIR* dir = ::opendir("/proc");
  if (!dir) core::throw_os_error(errno, "Cannot list /proc");
  while (dirent* entry = ::readdir(dir)) {
    auto pid = to_number(entry->d_name);
    if (!pid || *pid <= 0) continue;
    // A process that ended since the listing is simply left out.
    if (auto line = read_stat(static_cast<pid_t>(*pid))) table.push_back(std::move(*line));
  }
  ::closedir(dir);
  return table;
}

std::vector<pid_t> descendants_in(const std::vector<StatLine>& table, pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& line : table) children.emplace(line.ppid, line.pid);
  std::vector<pid_t> found;
  std::vector<pid_t> level{root};
  while (!level.empty()) {
    std::vector<pid_t> next;
    for (pid_t parent : level) {
      auto [first, last] = children.equal_range(parent);
      for (auto it = first; it != last; ++it) {
        // Guards against a cycle that a pid reused during the scan could fake.
        if (it->second == root || std::find(found.begin(), found.end(), it->second) != found.end()) continue;
        found.push_back(it->second);
        next.push_back(it->second);
      }
    }
    level = std::move(next);
  }
  return found;
}

}  // namespace detail
}  // namespace rirorer::process
