#include "support/process/process.hpp"

#include <atomic>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "support/core/errors.hpp"
#include "support/core/left_out_note.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "support/process/posix.hpp"

extern char** environ;

namespace rirorer::process {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::steady_clock;

constexpr logging::FileLogger<"rirorer.process"> process_logger{};

// How often a drain looks whether the child has exited while its output is
// still open; the output's end ends the wait at once.
constexpr milliseconds kExitLook{50};
constexpr size_t kReadChunk = 64 * 1024;

std::string program_label(const std::string& program) {
  auto slash = program.rfind('/');
  return slash == std::string::npos ? program : program.substr(slash + 1);
}

// --- descriptors -----------------------------------------------------------

// Moves a descriptor to 3 or above, so that placing it on 0, 1 or 2 in the
// child is always a real dup2 (which drops close-on-exec).
UniqueFd above_stdio(UniqueFd fd) {
  if (fd.get() >= 3) return fd;
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) core::throw_os_error(errno, "fcntl failed");
  return UniqueFd(moved);
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) core::throw_os_error(errno, "Cannot create a pipe");
  UniqueFd read(fds[0]), write(fds[1]);
  return Pipe{above_stdio(std::move(read)), above_stdio(std::move(write))};
}

void set_non_blocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) core::throw_os_error(errno, "fcntl failed");
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = detail::write_no_sigpipe(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// --- posix_spawn set-up ----------------------------------------------------

void check_spawn_call(int rc, const char* what) {
  if (rc != 0) core::throw_os_error(rc, what);
}

// One descriptor step of the child's set-up, kept also as data so that a
// forked child (see fork_exec) can replay what posix_spawn would do.
struct DescriptorStep {
  bool is_open = false;  // open `path` onto `to`; otherwise dup2(from, to)
  int from = -1;
  int to = -1;
  const char* path = nullptr;
  int flags = 0;
};

struct FileActions {
  posix_spawn_file_actions_t actions;
  std::vector<DescriptorStep> steps;
  FileActions() { check_spawn_call(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init"); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  void dup2(int from, int to) {
    check_spawn_call(posix_spawn_file_actions_adddup2(&actions, from, to), "adddup2");
    steps.push_back({.from = from, .to = to});
  }
  void open(int fd, const char* path, int flags) {
    check_spawn_call(posix_spawn_file_actions_addopen(&actions, fd, path, flags, 0), "addopen");
    steps.push_back({.is_open = true, .to = fd, .path = path, .flags = flags});
  }
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { check_spawn_call(posix_spawnattr_init(&attributes), "posix_spawnattr_init"); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// What the child's standard streams become: the file actions posix_spawn
// applies, and the child's copies of pipe ends, closed here once it runs.
struct ChildStdio {
  FileActions actions;
  std::vector<UniqueFd> child_ends;
  UniqueFd file;  // the output file, when one is written or copied to
};

// The output file, opened when a stream goes to it directly or is copied to
// it; empty otherwise.
UniqueFd open_output_file(const SpawnOptions& options, bool copied) {
  bool direct = options.stdout_mode == OutputMode::File || options.stderr_mode == OutputMode::File;
  if (!direct && !copied) return UniqueFd();
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (options.append_output ? O_APPEND : O_TRUNC);
  UniqueFd file(::open(options.output_file.c_str(), flags, 0644));
  if (!file) core::throw_os_error(errno, "Cannot open output file '" + options.output_file + "'");
  return above_stdio(std::move(file));
}

// The child starts with no blocked signals and default handling for all:
// neither this program's signal mask nor its handlers carry over.
void set_spawn_attributes(SpawnAttributes& attributes, GroupMode group) {
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (group == GroupMode::NewGroup) flags |= POSIX_SPAWN_SETPGROUP;
  if (group == GroupMode::NewSession) flags |= POSIX_SPAWN_SETSID;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  check_spawn_call(posix_spawnattr_setflags(&attributes.attributes, flags), "posix_spawnattr_setflags");
  check_spawn_call(posix_spawnattr_setsigmask(&attributes.attributes, &none), "posix_spawnattr_setsigmask");
  check_spawn_call(posix_spawnattr_setsigdefault(&attributes.attributes, &all), "posix_spawnattr_setsigdefault");
  check_spawn_call(posix_spawnattr_setpgroup(&attributes.attributes, 0), "posix_spawnattr_setpgroup");
}

// The texts as the null-terminated array execve takes; they must outlive it.
std::vector<char*> c_string_array(std::vector<std::string>& texts) {
  std::vector<char*> array;
  for (auto& text : texts) array.push_back(text.data());
  array.push_back(nullptr);
  return array;
}

// --- forked start --------------------------------------------------------------

// What a forked child needs, prepared before the fork: between fork and exec
// the child may only make async-signal-safe calls, so nothing is allocated.
struct ForkPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  const std::vector<DescriptorStep>* steps;
  const char* cwd;  // nullptr: stay
  GroupMode group;
  mode_t mask;
};

[[noreturn]] void fail_in_child(int report_fd) {
  int err = errno;
  (void)!::write(report_fd, &err, sizeof err);
  ::_exit(127);
}

[[noreturn]] void run_forked_child(const ForkPlan& plan, int report_fd) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (plan.group == GroupMode::NewSession && ::setsid() < 0) fail_in_child(report_fd);
  if (plan.group == GroupMode::NewGroup && ::setpgid(0, 0) != 0) fail_in_child(report_fd);
  for (const auto& step : *plan.steps) {
    if (!step.is_open) {
      if (::dup2(step.from, step.to) < 0) fail_in_child(report_fd);
      continue;
    }
    int fd = ::open(step.path, step.flags, 0);
    if (fd < 0) fail_in_child(report_fd);
    if (fd != step.to) {
      if (::dup2(fd, step.to) < 0) fail_in_child(report_fd);
      ::close(fd);
    }
  }
  // Everything above 2 goes, except the descriptor that reports a failure
  // (close-on-exec, so a successful exec closes it too).
  if (report_fd > 3) ::close_range(3, static_cast<unsigned>(report_fd - 1), 0);
  ::close_range(static_cast<unsigned>(report_fd + 1), ~0U, 0);
  if (plan.cwd && ::chdir(plan.cwd) != 0) fail_in_child(report_fd);
  ::umask(plan.mask);
  ::execve(plan.program, plan.argv, plan.envp);
  fail_in_child(report_fd);
}

// posix_spawn cannot set the child's file-creation mask, and setting this
// program's own around the spawn would change it for every other thread.
// So a child that needs its own mask is started with fork and exec; a
// failure before the exec reaches this program through a close-on-exec pipe.
pid_t fork_exec(const ForkPlan& plan) {
  Pipe report = make_pipe();
  sigset_t all, previous;
  sigfillset(&all);
  // No handler of this program may run in the child before it resets them.
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  pid_t pid = ::fork();
  if (pid == 0) run_forked_child(plan, report.write.get());
  int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) core::throw_os_error(fork_errno, std::string("Cannot start '") + plan.program + "'");
  report.write.reset();
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report.read.get(), &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    int ignored;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    core::throw_os_error(child_errno, std::string("Cannot start '") + plan.program + "'");
  }
  return pid;
}

// --- program and environment -----------------------------------------------

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string default_path() {
  size_t size = ::confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/bin:/usr/bin";
  std::string path(size, '\0');
  ::confstr(_CS_PATH, path.data(), size);
  path.resize(size - 1);
  return path;
}

std::optional<std::string> search_program(std::string_view name, const std::string& path_var,
                                  const std::optional<std::string>& cwd) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    // A relative path is taken from the child's working folder.
    std::string path(name);
    std::string checked = (path[0] != '/' && cwd) ? *cwd + "/" + path : path;
    if (::access(checked.c_str(), F_OK) != 0) return std::nullopt;
    return path;
  }
  size_t start = 0;
  for (;;) {
    size_t end = path_var.find(':', start);
    std::string folder = path_var.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (folder.empty()) folder = ".";  // an empty PATH entry means the current folder
    std::string candidate = folder + "/" + std::string(name);
    if (is_executable_file(candidate)) {
      if (candidate[0] != '/') {
        std::error_code ec;
        auto absolute = std::filesystem::absolute(candidate, ec);
        if (!ec) candidate = absolute.string();
      }
      return candidate;
    }
    if (end == std::string::npos) return std::nullopt;
    start = end + 1;
  }
}

std::mutex child_variables_mutex;
std::map<std::string, std::string>& child_variables_of_process() {
  static std::map<std::string, std::string> variables;
  return variables;
}

std::vector<std::string> child_environment(const SpawnOptions& options) {
  std::vector<std::string> entries;
  if (options.inherit_env) {
    std::map<std::string, std::string> added = child_variables();
    for (const auto& [name, value] : options.env) added.insert_or_assign(name, value);
    for (char** entry = environ; entry && *entry; ++entry) {
      std::string_view text(*entry);
      auto name = text.substr(0, text.find('='));
      if (!added.count(std::string(name))) entries.emplace_back(text);
    }
    for (const auto& [name, value] : added) entries.push_back(name + "=" + value);
    return entries;
  }
  for (const auto& [name, value] : options.env) entries.push_back(name + "=" + value);
  return entries;
}

std::string path_of(const std::vector<std::string>& environment) {
  for (const auto& entry : environment)
    if (entry.rfind("PATH=", 0) == 0) return entry.substr(5);
  return default_path();
}

void check_options(const SpawnOptions& options) {
  if (options.argv.empty() || options.argv[0].empty())
    throw core::InvalidValueError("A program to run is required (argv is empty)");
  if (options.stdout_mode == OutputMode::Merge)
    throw core::InvalidValueError("Standard output cannot be merged into itself");
  auto check_stream = [&](OutputMode mode, const char* stream) {
    if (mode == OutputMode::File && options.output_file.empty())
      throw core::InvalidValueError(std::string("File output of ") + stream + " needs an output file");
  };
  check_stream(options.stdout_mode, "standard output");
  check_stream(options.stderr_mode, "standard error");
}

void check_folder(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) core::throw_os_error(errno, "Cannot use working folder '" + folder + "'");
  if (!S_ISDIR(info.st_mode)) core::throw_os_error(ENOTDIR, "Cannot use working folder '" + folder + "'");
}

bool is_piped(OutputMode mode) { return mode == OutputMode::Capture || mode == OutputMode::Stream; }

ExitStatus decode(int wait_status) {
  ExitStatus status;
  if (WIFEXITED(wait_status)) status.code = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) status.signal = WTERMSIG(wait_status);
  return status;
}

}  // namespace

std::string ExitStatus::describe() const {
  if (code) return "exit code " + std::to_string(*code);
  if (signal) {
    const char* abbrev = ::sigabbrev_np(*signal);
    return "signal " + std::to_string(*signal) + (abbrev ? std::string(" (SIG") + abbrev + ")" : std::string());
  }
  return "unknown exit status";
}

// --- the child's state -------------------------------------------------------

namespace {
std::atomic<ChildObserver*> g_child_observer{nullptr};
}  // namespace

void set_child_observer(ChildObserver* observer) { g_child_observer.store(observer); }

void set_child_variable(const std::string& name, const std::string& value) {
  std::lock_guard lock(child_variables_mutex);
  child_variables_of_process().insert_or_assign(name, value);
}

std::map<std::string, std::string> child_variables() {
  std::lock_guard lock(child_variables_mutex);
  return child_variables_of_process();
}

struct Process::Impl {
  // One output stream read through a pipe. Touched only by the reader thread
  // once it runs.
  struct Stream {
    UniqueFd fd;  // our end, non-blocking; empty when not piped or ended
    bool keep = false;
    std::function<void(std::string_view)> on_line;
    std::function<void(std::string_view)> on_data;
    std::string partial_line;
    std::size_t max_line = MAX_LINE_BYTES;
    bool passing_over = false;  // the rest of a line cut at max_line
    bool ends_at_cr = false;
    bool after_cr = false;  // the last byte read ended a line with '\r'
    bool passed_bound = false;  // CaptureBound::Fail: the text is full
  };

  pid_t pid = -1;
  bool group = false;
  UniqueFd pidfd;  // empty where pidfds are not available
  std::string label;

  std::mutex reap_mutex;
  std::optional<ExitStatus> status;  // set once, when reaped

  std::mutex stdin_mutex;
  bool stdin_is_pipe = false;
  UniqueFd stdin_pipe;

  // The reader thread's.
  Stream out, err;
  UniqueFd stdin_feed;  // StdinMode::Text, non-blocking
  std::string stdin_text;
  size_t stdin_written = 0;
  UniqueFd tee;
  UniqueFd wake;  // eventfd that tells the reader thread to stop
  std::thread reader;
  std::mutex reader_stop_mutex;  // one stop at a time; a second finds it joined

  // Shared with the reader thread.
  mutable std::mutex io_mutex;
  std::condition_variable io_cv;
  // Under KeepTail a text may hold up to twice the bound before its front
  // goes, so that each byte is moved about once; what is shown of it is
  // its last max_captured bytes.
  std::string out_text, err_text;
  std::uint64_t out_dropped = 0, err_dropped = 0;  // gone from the texts' front, or read past a Fail bound
  std::size_t max_captured = MAX_CAPTURED_BYTES;
  CaptureBound capture_bound = CaptureBound::Fail;
  bool out_open = false, err_open = false;
  size_t expect_cursor = 0;

  ~Impl() {
    try {
      // pid stays -1 when the start failed; waitpid(-1) would reap any child.
      if (pid > 0 && !try_reap()) {
        detail::kill_process_tree(pid, pidfd.get(), true, group, nanoseconds::zero());
        wait(std::nullopt);
      }
    } catch (const std::exception& e) {
      process_logger().error("Could not end {} (pid {}): {}", label, pid, e.what());
    }
    stop_reader();
  }

  // The one place where the child is reaped.
  std::optional<ExitStatus> try_reap() {
    std::lock_guard lock(reap_mutex);
    if (status) return status;
    for (;;) {
      int wait_status = 0;
      pid_t rc = ::waitpid(pid, &wait_status, WNOHANG);
      if (rc == pid) {
        status = decode(wait_status);
        if (auto* observer = g_child_observer.load()) observer->child_reaped(pid);
        return status;
      }
      if (rc == 0) return std::nullopt;
      if (errno == EINTR) continue;
      if (errno == ECHILD) {
        // Someone else reaped it (SIGCHLD ignored, or a stray waitpid(-1)).
        process_logger().warning("Child {} (pid {}) was reaped elsewhere; its exit status is lost", label, pid);
        status = ExitStatus{};
        if (auto* observer = g_child_observer.load()) observer->child_reaped(pid);
        return status;
      }
      core::throw_os_error(errno, "waitpid failed");
    }
  }

  std::optional<ExitStatus> wait(std::optional<nanoseconds> timeout) {
    auto deadline = detail::deadline_after(timeout);
    for (;;) {
      if (auto done = try_reap()) return done;
      if (detail::passed(deadline)) return std::nullopt;
      if (pidfd) {
        pollfd p{pidfd.get(), POLLIN, 0};
        if (detail::poll_until(&p, 1, deadline) == 0) return try_reap();
      } else {
        // Without pidfds only looking again is left.
        auto pause = steady_clock::duration(milliseconds(5));
        if (deadline) pause = std::min(pause, *deadline - steady_clock::now());
        if (pause > pause.zero()) std::this_thread::sleep_for(pause);
      }
    }
  }

  void stop_reader() {
    std::lock_guard lock(reader_stop_mutex);
    if (!reader.joinable()) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake.get(), &one, sizeof one);
    reader.join();
  }

  bool output_ended_within(std::optional<nanoseconds> timeout) {
    std::unique_lock lock(io_mutex);
    auto ended = [this] { return !out_open && !err_open; };
    if (!timeout) {
      io_cv.wait(lock, ended);
      return true;
    }
    return io_cv.wait_until(lock, steady_clock::now() + std::max(*timeout, nanoseconds::zero()), ended);
  }

  // Leaves output that something the child started still holds after the
  // child's end: what is left of the child's group is killed, what arrives
  // within the bound is taken, and reading stops.
  void leave_output() {
    if (group && ::kill(-pid, SIGKILL) != 0 && errno != ESRCH)
      process_logger().debug("Cannot kill the group of {} (pid {}): {}", label, pid, ::strerror(errno));
    output_ended_within(OUTPUT_DRAIN_BOUND);
    stop_reader();
  }

  bool drain_output(std::optional<nanoseconds> timeout) {
    const auto deadline = detail::deadline_after(timeout);
    while (!try_reap()) {
      nanoseconds slice = kExitLook;
      if (deadline)
        slice = std::clamp(std::chrono::duration_cast<nanoseconds>(*deadline - steady_clock::now()),
                           nanoseconds::zero(), slice);
      if (output_ended_within(slice)) return true;
      if (detail::passed(deadline)) return false;
    }
    if (output_ended_within(OUTPUT_DRAIN_BOUND)) return true;
    process_logger().debug("{} (pid {}) has exited but something it started still holds its output; reading stops",
                           label, pid);
    leave_output();
    return true;
  }

  // --- reader thread ---

  void call_back(const std::function<void(std::string_view)>& callback, std::string_view text, const char* kind) {
    try {
      callback(text);
    } catch (const std::exception& e) {
      process_logger().error("{} callback of {} (pid {}) failed: {}", kind, label, pid, e.what());
    } catch (...) {
      process_logger().error("{} callback of {} (pid {}) failed", kind, label, pid);
    }
  }

  void call_line(Stream& stream, std::string_view line) { call_back(stream.on_line, line, "Line"); }

  // Appends to the stream's text within its bound, under io_mutex.
  void keep_text(Stream& stream, bool is_out, std::string_view data) {
    std::string& text = is_out ? out_text : err_text;
    std::uint64_t& dropped = is_out ? out_dropped : err_dropped;
    if (capture_bound == CaptureBound::Fail) {
      const std::size_t room = max_captured - std::min(max_captured, text.size());
      text.append(data.substr(0, room));
      if (data.size() > room) {
        dropped += data.size() - room;
        stream.passed_bound = true;
      }
      return;
    }
    text.append(data);
    if (text.size() <= max_captured || text.size() - max_captured <= max_captured) return;
    const std::size_t gone = text.size() - max_captured;
    text.erase(0, gone);
    dropped += gone;
    if (is_out) expect_cursor = expect_cursor > gone ? expect_cursor - gone : 0;
  }

  // One piece of a line: all of it up to a line end (`ends`), or the
  // rest of what was read.
  void take_line_piece(Stream& stream, std::string_view piece, bool ends) {
    if (stream.passing_over) {
      stream.passing_over = !ends;
      return;
    }
    const std::size_t room = stream.max_line - std::min(stream.max_line, stream.partial_line.size());
    if (piece.size() > room) {
      // Cut before the character that the bound falls in, so that the line
      // stays text. It is judged on the held part with the piece: a read may
      // have ended inside that character. At most three bytes go, fewer
      // than the note adds, so the cut line stays longer than the bound.
      stream.partial_line.append(piece.substr(0, room + 1));
      stream.partial_line.resize(core::character_boundary_before(stream.partial_line, stream.max_line));
      stream.partial_line.append(line_cut_note(stream.max_line));
      call_line(stream, stream.partial_line);
      stream.partial_line.clear();
      stream.passing_over = !ends;
      process_logger().warning(
          "A line of the output of {} (pid {}) is longer than {} bytes: it went on cut there, the rest of it is "
          "passed over",
          label, pid, stream.max_line);
      return;
    }
    if (!ends) {
      stream.partial_line.append(piece);
    } else if (stream.partial_line.empty()) {
      call_line(stream, piece);
    } else {
      stream.partial_line.append(piece);
      call_line(stream, stream.partial_line);
      stream.partial_line.clear();
    }
  }

  void deliver(Stream& stream, bool is_out, std::string_view data) {
    if (tee && !write_all(tee.get(), data)) {
      process_logger().error("Cannot write the output of {} (pid {}) to its file: {}", label, pid, ::strerror(errno));
      tee.reset();
    }
    if (stream.on_data) call_back(stream.on_data, data, "Data");
    if (stream.keep) {
      {
        std::lock_guard lock(io_mutex);
        keep_text(stream, is_out, data);
      }
      io_cv.notify_all();
    }
    if (!stream.on_line) return;
    const std::string_view ends = stream.ends_at_cr ? std::string_view("\n\r") : std::string_view("\n");
    size_t start = 0;
    if (stream.after_cr && !data.empty() && data[0] == '\n') start = 1;  // the rest of a "\r\n"
    stream.after_cr = false;
    for (;;) {
      size_t end = data.find_first_of(ends, start);
      if (end == std::string_view::npos) break;
      take_line_piece(stream, data.substr(start, end - start), true);
      start = end + 1;
      if (data[end] == '\r') {
        if (start == data.size()) stream.after_cr = true;
        else if (data[start] == '\n') ++start;
      }
    }
    if (start < data.size()) take_line_piece(stream, data.substr(start), false);
  }

  void end_stream(Stream& stream, bool is_out) {
    if (!stream.fd) return;
    stream.fd.reset();
    if (stream.on_line && !stream.passing_over && !stream.partial_line.empty()) {
      call_line(stream, stream.partial_line);
      stream.partial_line.clear();
    }
    {
      std::lock_guard lock(io_mutex);
      (is_out ? out_open : err_open) = false;
    }
    io_cv.notify_all();
  }

  // Reads what is there; false once nothing more is to be read now.
  bool read_some(Stream& stream, bool is_out, std::vector<char>& buffer) {
    ssize_t n = ::read(stream.fd.get(), buffer.data(), buffer.size());
    if (n > 0) {
      deliver(stream, is_out, std::string_view(buffer.data(), static_cast<size_t>(n)));
      if (!stream.passed_bound) return true;
      process_logger().warning("The output of {} (pid {}) passed the bound of {} bytes kept of it; it is closed",
                               label, pid, max_captured);
      end_stream(stream, is_out);
      return false;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    end_stream(stream, is_out);
    return false;
  }

  void feed_stdin() {
    while (stdin_written < stdin_text.size()) {
      ssize_t n = detail::write_no_sigpipe(stdin_feed.get(), stdin_text.data() + stdin_written,
                                           stdin_text.size() - stdin_written);
      if (n > 0) {
        stdin_written += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EAGAIN) return;
      if (n < 0 && errno == EINTR) continue;
      break;  // the child stopped reading its input
    }
    stdin_feed.reset();
    stdin_text.clear();
  }

  void read_loop() {
    std::vector<char> buffer(kReadChunk);
    for (;;) {
      pollfd fds[4];
      nfds_t count = 0;
      int out_at = -1, err_at = -1, stdin_at = -1;
      if (out.fd) out_at = static_cast<int>(count), fds[count++] = pollfd{out.fd.get(), POLLIN, 0};
      if (err.fd) err_at = static_cast<int>(count), fds[count++] = pollfd{err.fd.get(), POLLIN, 0};
      if (stdin_feed) stdin_at = static_cast<int>(count), fds[count++] = pollfd{stdin_feed.get(), POLLOUT, 0};
      if (count == 0) break;
      int wake_at = static_cast<int>(count);
      fds[count++] = pollfd{wake.get(), POLLIN, 0};
      try {
        detail::poll_until(fds, count, std::nullopt);
      } catch (const std::exception& e) {
        process_logger().error("Reading the output of {} (pid {}) failed: {}", label, pid, e.what());
        break;
      }
      if (stdin_at >= 0 && fds[stdin_at].revents) feed_stdin();
      if (out_at >= 0 && fds[out_at].revents) read_some(out, true, buffer);
      if (err_at >= 0 && fds[err_at].revents) read_some(err, false, buffer);
      if (fds[wake_at].revents) {
        // Stopping: take what is already there, then leave whoever still
        // holds the pipes open.
        for (int round = 0; round < 64 && out.fd && read_some(out, true, buffer); ++round) {
        }
        for (int round = 0; round < 64 && err.fd && read_some(err, false, buffer); ++round) {
        }
        break;
      }
    }
    stdin_feed.reset();
    end_stream(out, true);
    end_stream(err, false);
  }

  void start_reader() {
    if (!out.fd && !err.fd && !stdin_feed) return;
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) core::throw_os_error(errno, "eventfd failed");
    wake.reset(fd);
    reader = std::thread([this] { read_loop(); });
  }

  // The child's standard input as `mode` asks; a pipe's other end stays here.
  void connect_stdin(StdinMode mode, std::string& text, ChildStdio& stdio) {
    switch (mode) {
      case StdinMode::Null: stdio.actions.open(STDIN_FILENO, "/dev/null", O_RDONLY); break;
      case StdinMode::Inherit: break;
      case StdinMode::Pipe:
      case StdinMode::Text: {
        Pipe pipe = make_pipe();
        stdio.actions.dup2(pipe.read.get(), STDIN_FILENO);
        stdio.child_ends.push_back(std::move(pipe.read));
        if (mode == StdinMode::Pipe) {
          stdin_is_pipe = true;
          stdin_pipe = std::move(pipe.write);
        } else {
          set_non_blocking(pipe.write.get());
          stdin_feed = std::move(pipe.write);
          stdin_text = std::move(text);
        }
        break;
      }
    }
  }

  // The child's descriptor `target` as `mode` asks; a piped stream is read
  // into `stream`.
  void connect_output(int target, OutputMode mode, std::function<void(std::string_view)>& on_line, bool ends_at_cr,
                      std::size_t max_line, Stream& stream, bool& open, ChildStdio& stdio) {
    switch (mode) {
      case OutputMode::Capture:
      case OutputMode::Stream: {
        Pipe pipe = make_pipe();
        stdio.actions.dup2(pipe.write.get(), target);
        stdio.child_ends.push_back(std::move(pipe.write));
        set_non_blocking(pipe.read.get());
        stream.fd = std::move(pipe.read);
        stream.keep = mode == OutputMode::Capture;
        stream.on_line = std::move(on_line);
        stream.max_line = max_line;
        stream.ends_at_cr = ends_at_cr;
        open = true;
        break;
      }
      case OutputMode::File: stdio.actions.dup2(stdio.file.get(), target); break;
      case OutputMode::Null: stdio.actions.open(target, "/dev/null", O_WRONLY); break;
      case OutputMode::Inherit: break;
      case OutputMode::Merge: stdio.actions.dup2(STDOUT_FILENO, target); break;
    }
  }

  std::size_t shown_size(const std::string& text) const { return std::min(text.size(), max_captured); }
  std::string shown(const std::string& text) const { return text.substr(text.size() - shown_size(text)); }

  ExpectResult expect(const Matcher& matcher, nanoseconds timeout) {
    if (!out.keep) throw core::InvalidValueError("expect() needs standard output in OutputMode::Capture");
    auto deadline = steady_clock::now() + std::max(timeout, nanoseconds::zero());
    std::unique_lock lock(io_mutex);
    bool last_look = false;
    for (;;) {
      std::string_view unread = std::string_view(out_text).substr(expect_cursor);
      if (auto found = matcher(unread)) {
        size_t end = std::min(found->second, unread.size());
        size_t begin = std::min(found->first, end);
        ExpectResult result{ExpectOutcome::Matched, std::string(unread.substr(0, begin)),
                            std::string(unread.substr(begin, end - begin))};
        expect_cursor += end;
        return result;
      }
      if (!out_open) return ExpectResult{ExpectOutcome::EndOfOutput, std::string(unread), {}};
      if (last_look) return ExpectResult{ExpectOutcome::Timeout, std::string(unread), {}};
      if (io_cv.wait_until(lock, deadline) == std::cv_status::timeout) last_look = true;
    }
  }
};

// --- spawning ----------------------------------------------------------------

Process spawn(SpawnOptions options) {
  check_options(options);
  auto environment = child_environment(options);
  auto program = search_program(options.argv[0], path_of(environment), options.cwd);
  if (!program) throw ProgramNotFoundError("Program not found: " + options.argv[0]);
  if (options.cwd) check_folder(*options.cwd);

  auto impl = std::make_unique<Process::Impl>();
  impl->label = program_label(*program);
  const bool copied_file =
      !options.output_file.empty() && (is_piped(options.stdout_mode) || is_piped(options.stderr_mode));
  ChildStdio stdio;
  stdio.file = open_output_file(options, copied_file);
  impl->connect_stdin(options.stdin_mode, options.stdin_text, stdio);
  impl->max_captured = options.max_captured_bytes;
  impl->capture_bound = options.capture_bound;
  impl->connect_output(STDOUT_FILENO, options.stdout_mode, options.on_stdout_line, options.lines_end_at_cr,
                       options.max_stdout_line_bytes, impl->out, impl->out_open, stdio);
  impl->connect_output(STDERR_FILENO, options.stderr_mode, options.on_stderr_line, options.lines_end_at_cr,
                       options.max_stderr_line_bytes, impl->err, impl->err_open, stdio);
  if (is_piped(options.stdout_mode)) impl->out.on_data = std::move(options.on_stdout_data);
  // Whatever this program has open, with or without close-on-exec, stays here.
  check_spawn_call(posix_spawn_file_actions_addclosefrom_np(&stdio.actions.actions, 3), "addclosefrom");
  if (options.cwd)
    check_spawn_call(posix_spawn_file_actions_addchdir_np(&stdio.actions.actions, options.cwd->c_str()), "addchdir");

  SpawnAttributes attributes;
  set_spawn_attributes(attributes, options.group);
  std::vector<char*> argv = c_string_array(options.argv);
  std::vector<char*> envp = c_string_array(environment);
  pid_t pid = -1;
  if (options.file_mode_mask) {
    pid = fork_exec(ForkPlan{program->c_str(), argv.data(), envp.data(), &stdio.actions.steps,
                             options.cwd ? options.cwd->c_str() : nullptr, options.group, *options.file_mode_mask});
  } else {
    int rc =
        ::posix_spawn(&pid, program->c_str(), &stdio.actions.actions, &attributes.attributes, argv.data(), envp.data());
    if (rc != 0) core::throw_os_error(rc, "Cannot start '" + *program + "'");
  }

  impl->pid = pid;
  impl->group = options.group != GroupMode::Inherit;
  impl->pidfd = detail::open_pidfd(pid);
  if (!impl->pidfd) process_logger().debug("No pidfd for pid {} ({}); waiting by polling", pid, ::strerror(errno));
  stdio.child_ends.clear();
  if (copied_file) impl->tee = std::move(stdio.file);
  process_logger().debug("Started {} (pid {})", impl->label, pid);
  if (auto* observer = g_child_observer.load()) observer->child_started(pid, impl->group);
  impl->start_reader();
  return Process(std::move(impl));
}

// --- Process -----------------------------------------------------------------

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

pid_t Process::pid() const noexcept { return impl_->pid; }
bool Process::leads_group() const noexcept { return impl_->group; }

std::optional<ExitStatus> Process::wait(std::optional<nanoseconds> timeout) { return impl_->wait(timeout); }

bool Process::wait_output_end(std::optional<nanoseconds> timeout) { return impl_->output_ended_within(timeout); }

bool Process::drain_output(std::optional<nanoseconds> timeout) { return impl_->drain_output(timeout); }

bool Process::signal(int sig) {
  // Held so that a reap cannot come between the test and the signal, which
  // would free the id for reuse where the signal goes by id.
  std::lock_guard lock(impl_->reap_mutex);
  if (impl_->status) return false;
  int err = detail::send_signal(impl_->pid, impl_->pidfd.get(), sig);
  if (err == 0) return true;
  if (err == ESRCH) return false;
  if (err == EPERM) throw AccessDeniedError("Cannot signal process " + std::to_string(impl_->pid));
  core::throw_os_error(err, "Cannot signal process " + std::to_string(impl_->pid));
}

bool Process::signal_group(int sig) {
  if (!impl_->group)
    throw core::InvalidValueError("Process " + std::to_string(impl_->pid) +
                                  " shares this program's process group; it cannot be signalled as a group");
  if (::kill(-impl_->pid, sig) == 0) return true;
  if (errno == ESRCH) return false;
  if (errno == EPERM) throw AccessDeniedError("Cannot signal process group " + std::to_string(impl_->pid));
  core::throw_os_error(errno, "Cannot signal process group " + std::to_string(impl_->pid));
}

TreeKillResult Process::kill_tree(nanoseconds grace) {
  bool alive = !impl_->try_reap();
  auto result = detail::kill_process_tree(impl_->pid, impl_->pidfd.get(), alive, impl_->group, grace);
  impl_->wait(std::nullopt);
  return result;
}

bool Process::write_stdin(std::string_view data) {
  std::lock_guard lock(impl_->stdin_mutex);
  if (!impl_->stdin_is_pipe) throw core::InvalidValueError("write_stdin() needs StdinMode::Pipe");
  if (!impl_->stdin_pipe) return false;
  while (!data.empty()) {
    ssize_t n = detail::write_no_sigpipe(impl_->stdin_pipe.get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) {
        impl_->stdin_pipe.reset();
        return false;
      }
      core::throw_os_error(errno, "Cannot write to the input of process " + std::to_string(impl_->pid));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Process::close_stdin() {
  std::lock_guard lock(impl_->stdin_mutex);
  impl_->stdin_pipe.reset();
}

ExpectResult Process::expect(std::string_view text, nanoseconds timeout) {
  std::string needle(text);
  return impl_->expect(
      [&needle](std::string_view output) -> std::optional<std::pair<size_t, size_t>> {
        auto at = output.find(needle);
        if (at == std::string_view::npos) return std::nullopt;
        return std::make_pair(at, at + needle.size());
      },
      timeout);
}

ExpectResult Process::expect(const Matcher& matcher, nanoseconds timeout) { return impl_->expect(matcher, timeout); }

std::string Process::stdout_text() const {
  std::lock_guard lock(impl_->io_mutex);
  return impl_->shown(impl_->out_text);
}

std::string Process::stderr_text() const {
  std::lock_guard lock(impl_->io_mutex);
  return impl_->shown(impl_->err_text);
}

std::uint64_t Process::stdout_left_out() const {
  std::lock_guard lock(impl_->io_mutex);
  return impl_->out_dropped + (impl_->out_text.size() - impl_->shown_size(impl_->out_text));
}

std::uint64_t Process::stderr_left_out() const {
  std::lock_guard lock(impl_->io_mutex);
  return impl_->err_dropped + (impl_->err_text.size() - impl_->shown_size(impl_->err_text));
}

std::string line_cut_note(std::size_t bound) { return " [... line cut at " + std::to_string(bound) + " bytes ...]"; }

// --- run ---------------------------------------------------------------------

namespace {

// The text of a stream captured by run(), within its bound.
std::string bounded_text(std::string text, std::uint64_t left_out, const char* stream, const std::string& program,
                         const SpawnOptions& bound) {
  if (left_out == 0) return text;
  if (bound.capture_bound == CaptureBound::Fail)
    throw OutputTooLargeError("The " + std::string(stream) + " of " + program + " came to at least " +
                                  std::to_string(text.size() + left_out) + " bytes, past the bound of " +
                                  std::to_string(bound.max_captured_bytes) + " bytes kept of it",
                              bound.max_captured_bytes);
  const std::size_t boundary = core::character_boundary_from(text, 0);
  return core::left_out_note(left_out + boundary) + text.substr(boundary);
}

}  // namespace

RunResult run(SpawnOptions options, std::optional<nanoseconds> timeout) {
  const std::string program = program_label(options.argv.empty() ? std::string() : options.argv[0]);
  SpawnOptions bound;
  bound.max_captured_bytes = options.max_captured_bytes;
  bound.capture_bound = options.capture_bound;
  auto deadline = detail::deadline_after(timeout);
  auto left = [&]() -> std::optional<nanoseconds> {
    if (!deadline) return std::nullopt;
    return std::max(nanoseconds::zero(), std::chrono::duration_cast<nanoseconds>(*deadline - steady_clock::now()));
  };
  Process child = spawn(std::move(options));
  RunResult result;
  auto status = child.wait(left());
  if (!status) {
    result.timed_out = true;
    process_logger().debug("Time-out: killing process {} and its descendants", child.pid());
    child.kill_tree(nanoseconds::zero());
    status = child.wait();
    child.wait_output_end(OUTPUT_DRAIN_BOUND);
  } else if (!child.wait_output_end(left())) {
    // The child has exited but something it started still holds its output.
    result.timed_out = true;
    child.impl_->leave_output();
  }
  result.status = *status;
  result.stdout_text = bounded_text(child.stdout_text(), child.stdout_left_out(), "standard output", program, bound);
  result.stderr_text = bounded_text(child.stderr_text(), child.stderr_left_out(), "standard error", program, bound);
  return result;
}

std::optional<std::string> find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  return find_program(name, path ? std::string(path) : default_path());
}

std::optional<std::string> find_program(std::string_view name, const std::string& path_var) {
  auto found = search_program(name, path_var, std::nullopt);
  if (found && !is_executable_file(*found)) return std::nullopt;
  return found;
}

}  // namespace rirorer::process
