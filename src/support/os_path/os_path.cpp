#include "support/os_path/os_path.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/process/unique_fd.hpp"

namespace rirorer::os_path {
namespace {

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::optional<std::string> env(const std::string& name) {
  if (name.find('\0') != std::string::npos) return std::nullopt;
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> split_components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::optional<std::string> home_of_user(const std::string& name) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  while (true) {
    int rc = name.empty() ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                          : getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || entry.pw_dir == nullptr) return std::nullopt;
    return std::string(entry.pw_dir);
  }
}

std::string current_folder() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) core::throw_os_error(errno, "Cannot read the working folder");
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

}  // namespace

std::string expandvars(std::string_view input) {
  std::string path(input);
  std::size_t i = 0;
  while ((i = path.find('$', i)) != std::string::npos) {
    std::size_t j;
    std::string name;
    if (i + 1 < path.size() && path[i + 1] == '{') {
      const std::size_t close = path.find('}', i + 2);
      if (close == std::string::npos) {
        ++i;
        continue;
      }
      name = path.substr(i + 2, close - i - 2);
      j = close + 1;
    } else {
      j = i + 1;
      while (j < path.size() && is_name_char(path[j])) ++j;
      if (j == i + 1) {
        ++i;
        continue;
      }
      name = path.substr(i + 1, j - i - 1);
    }
    if (auto value = env(name)) {
      path = path.substr(0, i) + *value + path.substr(j);
      i += value->size();
    } else {
      i = j;
    }
  }
  return path;
}

std::string expanduser(std::string_view path) {
  if (path.empty() || path[0] != '~') return std::string(path);
  std::size_t end = path.find('/', 1);
  if (end == std::string_view::npos) end = path.size();
  std::optional<std::string> home;
  if (end == 1) {
    home = env("HOME");
    if (!home) home = home_of_user("");
  } else {
    home = home_of_user(std::string(path.substr(1, end - 1)));
  }
  if (!home) return std::string(path);
  while (!home->empty() && home->back() == '/') home->pop_back();
  std::string result = *home + std::string(path.substr(end));
  return result.empty() ? "/" : result;
}

std::string pure_path_text(std::string_view path) {
  std::size_t leading = 0;
  while (leading < path.size() && path[leading] == '/') ++leading;
  std::string out = leading == 0 ? "" : (leading == 2 ? "//" : "/");
  bool first = true;
  for (const auto& part : split_components(path.substr(leading))) {
    if (part.empty() || part == ".") continue;
    if (!first) out += '/';
    out += part;
    first = false;
  }
  return out.empty() ? "." : out;
}

std::string pure_path_name(std::string_view path) {
  const std::string text = pure_path_text(path);
  if (text == "." || text.find_first_not_of('/') == std::string::npos) return "";
  return text.substr(text.rfind('/') + 1);
}

std::string pure_path_suffix(std::string_view path) {
  const std::string name = pure_path_name(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
  return name.substr(dot);
}

std::string join(std::string_view base, std::string_view part) {
  if (base.empty() || (!part.empty() && part.front() == '/')) return std::string(part);
  std::string joined(base);
  if (joined.back() != '/') joined += '/';
  return joined.append(part);
}

std::string dirname(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  std::string_view head = path.substr(0, slash + 1);
  if (head.find_first_not_of('/') != std::string_view::npos)
    while (head.size() > 1 && head.back() == '/') head.remove_suffix(1);
  return std::string(head);
}

std::string normpath(std::string_view path) {
  if (path.empty()) return ".";
  std::size_t leading = 0;
  while (leading < path.size() && path[leading] == '/') ++leading;
  std::vector<std::string> kept;
  for (auto& part : split_components(path.substr(leading))) {
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      kept.push_back(std::move(part));
    } else if (!kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (leading == 0) {
      kept.push_back(std::move(part));  // a relative path keeps what it cannot fold
    }
  }
  std::string out = leading == 0 ? "" : (leading == 2 ? "//" : "/");
  for (std::size_t i = 0; i < kept.size(); ++i) out += (i == 0 ? "" : "/") + kept[i];
  return out.empty() ? "." : out;
}

std::string abspath(std::string_view path) {
  if (!path.empty() && path[0] == '/') return normpath(path);
  return normpath(current_folder() + "/" + std::string(path));
}

std::string relpath(std::string_view path, std::string_view start) {
  const auto named = [](std::string_view absolute) {
    std::vector<std::string> parts;
    for (auto& part : split_components(absolute))
      if (!part.empty()) parts.push_back(std::move(part));
    return parts;
  };
  const std::vector<std::string> to = named(abspath(path));
  const std::vector<std::string> from = named(abspath(start));
  std::size_t common = 0;
  while (common < to.size() && common < from.size() && to[common] == from[common]) ++common;
  std::vector<std::string> steps(from.size() - common, "..");
  steps.insert(steps.end(), to.begin() + static_cast<std::ptrdiff_t>(common), to.end());
  std::string out;
  for (const auto& step : steps) out += (out.empty() ? "" : "/") + step;
  return out.empty() ? "." : out;
}

std::string resolve_path(std::string_view input, OnLinkLoop on_loop) {
  std::string path(input);
  if (path.empty() || path[0] != '/') path = current_folder() + "/" + path;
  std::deque<std::string> pending;
  for (auto& part : split_components(path)) pending.push_back(std::move(part));
  // Built in place, one component at a time: a path of many components
  // costs its length, not its length times its components.
  std::string result;  // "" stands for the root
  int links_followed = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      result.resize(result.rfind('/') == std::string::npos ? 0 : result.rfind('/'));
      continue;
    }
    const std::size_t parent_size = result.size();
    result.append("/").append(part);
    // A path the system cannot take names no link; nor does anything after
    // the last link that may be followed.
    struct stat info {};
    if ((on_loop == OnLinkLoop::KeepAsWritten && links_followed >= 40) || !is_whole_path(result) ||
        lstat(result.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
      continue;
    if (++links_followed > 40) core::throw_os_error(ELOOP, "Symlink loop from " + core::py_repr(input));
    std::vector<char> target(4096);
    ssize_t length;
    while ((length = readlink(result.c_str(), target.data(), target.size())) >= static_cast<ssize_t>(target.size()))
      target.resize(target.size() * 2);
    if (length <= 0) continue;
    const std::string_view link(target.data(), static_cast<std::size_t>(length));
    result.resize(link[0] == '/' ? 0 : parent_size);
    auto parts = split_components(link);
    pending.insert(pending.begin(), parts.begin(), parts.end());
  }
  return result.empty() ? "/" : result;
}

// The length first: a caller that judges a growing path once per component
// then scans at most PATH_MAX bytes each time, never the whole path.
bool is_whole_path(std::string_view path) {
  return path.size() < PATH_MAX && path.find('\0') == std::string_view::npos;
}

std::string shown_path(std::string_view path) {
  std::string shown;
  for (const char c : path) {
    if (c == '\0') {
      shown += "\\x00";
    } else {
      shown += c;
    }
  }
  return shown;
}

bool is_within(std::string_view path, std::string_view folder) {
  if (path == folder) return true;
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path.size() > folder.size() && path.substr(0, folder.size()) == folder && path[folder.size()] == '/';
}

std::string descriptor_real_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return "";
  target.resize(static_cast<std::size_t>(length));
  return target;
}

std::string read_whole_descriptor(int fd, const std::string& message) {
  return *read_descriptor_within(fd, std::numeric_limits<std::size_t>::max(), message);
}

std::optional<std::string> read_descriptor_within(int fd, std::size_t bound, const std::string& message) {
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      core::throw_os_error(errno, message);
    }
    if (n == 0) return bytes;
    if (static_cast<std::size_t>(n) > bound - bytes.size()) return std::nullopt;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string too_large_message(const std::string& what, std::uint64_t size, std::size_t bound, bool at_least) {
  return what + ": File of " + (at_least ? "at least " : "") + std::to_string(size) +
         " bytes is larger than the bound of " + std::to_string(bound) + " bytes";
}

std::string read_descriptor_bounded(int fd, std::size_t bound, const std::string& what) {
  // The size it has now, when that is past the bound.
  auto size_past_bound = [&]() -> std::optional<std::uint64_t> {
    struct stat st;
    if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > bound)
      return static_cast<std::uint64_t>(st.st_size);
    return std::nullopt;
  };
  if (auto size = size_past_bound()) throw core::OSError(too_large_message(what, *size, bound, false));
  std::optional<std::string> bytes = read_descriptor_within(fd, bound, what);
  if (bytes) return std::move(*bytes);
  // Grown since it was opened, or a file whose size says nothing (/proc's
  // report 0): past the bound by at least a byte.
  if (auto size = size_past_bound()) throw core::OSError(too_large_message(what, *size, bound, false));
  throw core::OSError(too_large_message(what, std::uint64_t{bound} + 1, bound, true));
}

std::string file_text(std::string bytes, const std::string& path) {
  if (!core::is_valid_utf8(bytes)) throw core::DecodeError("File " + core::py_repr(path) + " is not valid UTF-8 text");
  return bytes;
}

std::string read_text_file(const std::string& path) {
  const process::UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) core::throw_os_error(errno, core::py_repr(path));
  return read_text_descriptor(file.get(), path);
}

std::string read_text_file_within(const std::string& path, std::size_t bound) {
  const process::UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) core::throw_os_error(errno, core::py_repr(path));
  return file_text(read_descriptor_bounded(file.get(), bound, core::py_repr(path)), path);
}

std::string read_text_descriptor(int fd, const std::string& path) {
  return file_text(read_whole_descriptor(fd, core::py_repr(path)), path);
}

std::optional<std::string> read_bytes_if_present(const std::string& path, const std::string& what) {
  const process::UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    if (errno == ENOENT) return std::nullopt;
    core::throw_os_error(errno, "Cannot open the " + what + " '" + path + "'");
  }
  return read_whole_descriptor(file.get(), "Cannot read the " + what + " '" + path + "'");
}

}  // namespace rirorer::os_path
