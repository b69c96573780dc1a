#include "testing/support/process/unprivileged_child.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "support/process/unique_fd.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator interface (GCC installs no header of it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
#endif

namespace rirorer::process::testing {
namespace {

// One result the child's body reported, as it crosses the pipe.
struct ChildResult {
  bool fatal = false;
  std::int32_t line = -1;
  std::string file;  // "" when the result names no place
  std::string message;
};

// The report: a run of records, each led by its kind. A failure goes on
// with its line and two texts, each text preceded by its length; the end
// mark, written once the body has returned, is the kind alone. Numbers are
// in this machine's byte order (the reader is this same program).
enum RecordKind : std::uint32_t { kNonFatalRecord = 0, kFatalRecord = 1, kEndRecord = 2 };

void put_number(std::string& out, std::uint32_t number) {
  out.append(reinterpret_cast<const char*>(&number), sizeof number);
}

void put_text(std::string& out, std::string_view text) {
  put_number(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

std::string encode(const ::testing::TestPartResult& result) {
  std::string message = result.message();
  // A skip would leave the part unchecked without a word in the parent.
  if (result.skipped()) message = "GTEST_SKIP in the unprivileged part: " + message;
  std::string out;
  put_number(out, result.fatally_failed() ? kFatalRecord : kNonFatalRecord);
  put_number(out, static_cast<std::uint32_t>(result.line_number()));
  put_text(out, result.file_name() ? result.file_name() : "");
  put_text(out, message);
  return out;
}

class ReportReader {
 public:
  explicit ReportReader(std::string_view bytes) : rest_(bytes) {}
  bool done() const { return rest_.empty(); }
  bool ended() const { return ended_; }
  bool cut_short() const { return cut_short_; }
  // The next failure, or nothing: at the end mark (ended() is then true)
  // and where the report is cut short (cut_short()).
  std::optional<ChildResult> next() {
    std::uint32_t kind = 0;
    ChildResult result;
    std::uint32_t line = 0;
    if (!number(kind)) return cut();
    if (kind == kEndRecord) {
      ended_ = true;
      return std::nullopt;
    }
    if (!number(line) || !text(result.file) || !text(result.message)) return cut();
    result.fatal = kind == kFatalRecord;
    result.line = static_cast<std::int32_t>(line);
    return result;
  }

 private:
  bool number(std::uint32_t& out) {
    if (rest_.size() < sizeof out) return false;
    std::memcpy(&out, rest_.data(), sizeof out);
    rest_.remove_prefix(sizeof out);
    return true;
  }
  bool text(std::string& out) {
    std::uint32_t size = 0;
    if (!number(size) || rest_.size() < size) return false;
    out.assign(rest_.substr(0, size));
    rest_.remove_prefix(size);
    return true;
  }
  std::nullopt_t cut() {
    cut_short_ = true;
    return std::nullopt;
  }
  std::string_view rest_;
  bool ended_ = false;
  bool cut_short_ = false;
};

std::string errno_text(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// What went wrong, or "" once the child is the unprivileged user (or was
// never privileged).
std::string drop_privileges() {
  if (::geteuid() != 0) return {};
  // Root's supplementary groups would still open what its group may read.
  if (::setgroups(0, nullptr) != 0) return errno_text("setgroups");
  if (::setresgid(UNPRIVILEGED_ID, UNPRIVILEGED_ID, UNPRIVILEGED_ID) != 0) return errno_text("setresgid");
  if (::setresuid(UNPRIVILEGED_ID, UNPRIVILEGED_ID, UNPRIVILEGED_ID) != 0) return errno_text("setresuid");
  return {};
}

struct ChildPlan {
  bool unprivileged = false;
  std::size_t heap_bound = 0;  // 0: none
};

// The exit status of a child whose heap passed its bound.
constexpr int kPassedHeapBound = 4;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator tells of every allocation and release; the
// bytes live since the hooks went in are counted (those released that were
// taken before make the count smaller, never the bound looser).
std::atomic<std::int64_t> g_live_bytes{0};
std::int64_t g_heap_bound = 0;

void on_allocation(const volatile void*, std::size_t size) {
  if (g_live_bytes.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size) > g_heap_bound)
    ::_exit(kPassedHeapBound);
}

void on_release(const volatile void* pointer) {
  g_live_bytes.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(pointer)));
}
#endif

// What went wrong, or "" once the heap is bound.
std::string bound_heap(std::size_t heap_bound) {
  if (heap_bound == 0) return {};
#if defined(__SANITIZE_ADDRESS__)
  // An address-space bound cannot hold a sanitized program, whose shadow
  // takes terabytes of it.
  g_heap_bound = static_cast<std::int64_t>(heap_bound);
  if (__sanitizer_install_malloc_and_free_hooks(on_allocation, on_release) == 0)
    return "the allocator takes no more hooks";
#else
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) return errno_text("getrlimit");
  std::uint64_t size_pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%" SCNu64, &size_pages) != 1) size_pages = 0;
    std::fclose(statm);
  }
  limit.rlim_cur = size_pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + heap_bound;
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return errno_text("setrlimit");
#endif
  return {};
}

// What the child is called in the messages to the test: its kind of part.
std::string part_name(const ChildPlan& plan) { return plan.unprivileged ? "unprivileged" : "forked"; }

void run_body(const std::function<void()>& body, const std::string& part) {
  try {
    body();
  } catch (const std::exception& error) {
    ADD_FAILURE() << "The " << part << " part threw: " << error.what();
  } catch (...) {
    ADD_FAILURE() << "The " << part << " part threw something that is no std::exception";
  }
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the parent then finds the report cut short
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string read_all(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// Sends each failure to the parent as it is reported, so that what the body
// reported before it ended early still arrives. Installed twice: for every
// thread (the threads the body starts) and for the calling thread, over
// whatever reporter the test had set for that thread before the fork. A
// body's own EXPECT_NONFATAL_FAILURE sets its reporter over these for its
// statement and takes it back after, as in any test. GoogleTest reports
// under its own lock, so the records of two threads never interleave.
class ReportWriter : public ::testing::ScopedFakeTestPartResultReporter {
 public:
  ReportWriter(InterceptMode mode, int fd) : ScopedFakeTestPartResultReporter(mode, nullptr), fd_(fd) {}
  void ReportTestPartResult(const ::testing::TestPartResult& result) override {
    if (result.type() != ::testing::TestPartResult::kSuccess) write_all(fd_, encode(result));
  }

 private:
  int fd_;
};

[[noreturn]] void run_child(const std::function<void()>& body, const ChildPlan& plan, pid_t parent, int report_fd) {
  {
    const ReportWriter all_threads(ReportWriter::INTERCEPT_ALL_THREADS, report_fd);
    const ReportWriter this_thread(ReportWriter::INTERCEPT_ONLY_CURRENT_THREAD, report_fd);
    const std::string problem = plan.unprivileged ? drop_privileges() : bound_heap(plan.heap_bound);
    // A child left over when the test program is killed (CTest's time-out)
    // goes with it. Changing the credentials clears this, so it comes after.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(3);
    if (problem.empty()) run_body(body, part_name(plan));
    else ADD_FAILURE() << (plan.unprivileged ? "Cannot become the unprivileged user: " : "Cannot bound the heap: ")
                       << problem;
  }
  std::string end;
  put_number(end, kEndRecord);
  write_all(report_fd, end);
  ::_exit(0);
}

void forward(const ChildResult& result, const std::string& part) {
  const std::string text = "In the " + part + " child:\n" + result.message;
  if (result.file.empty()) {
    if (result.fatal) [&] { FAIL() << text; }();
    else ADD_FAILURE() << text;
  } else if (result.fatal) {
    [&] { GTEST_FAIL_AT(result.file.c_str(), result.line) << text; }();
  } else {
    ADD_FAILURE_AT(result.file.c_str(), result.line) << text;
  }
}

std::string how_it_ended(int status) {
  if (WIFSIGNALED(status)) {
    return "by signal " + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) + ")";
  }
  return "with exit status " + std::to_string(WEXITSTATUS(status));
}

// The resident set of this program now, in KiB.
std::uint64_t resident_kib() {
  std::uint64_t size_pages = 0;
  std::uint64_t resident_pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%" SCNu64 " %" SCNu64, &size_pages, &resident_pages) != 2) resident_pages = 0;
    std::fclose(statm);
  }
  return resident_pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

ChildMemory run_in_child(const std::function<void()>& body, const ChildPlan& plan) {
  int ends[2];
  // Close-on-exec: a program another thread starts meanwhile keeps no end.
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << errno_text("pipe2");
    return {};
  }
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  const pid_t parent = ::getpid();
  ChildMemory memory{.at_fork_kib = resident_kib()};
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << errno_text("fork");
    return memory;
  }
  if (child == 0) {
    read_end.reset();
    run_child(body, plan, parent, write_end.get());
  }
  write_end.reset();
  const std::string report = read_all(read_end.get());
  int status = 0;
  struct rusage usage {};
  // This child alone: the children of the process library stay its own.
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  memory.peak_kib = static_cast<std::uint64_t>(usage.ru_maxrss);
  const std::string part = part_name(plan);

  ReportReader reader(report);
  while (!reader.done()) {
    if (const std::optional<ChildResult> result = reader.next()) {
      forward(*result, part);
    } else if (reader.cut_short()) {
      ADD_FAILURE() << "The " << part << " child's report is cut short";
      break;
    }
  }
  // Without the end mark the body never returned: it exited, or the child
  // died, and whatever it had still to check went unchecked.
  if (plan.heap_bound > 0 && WIFEXITED(status) && WEXITSTATUS(status) == kPassedHeapBound) {
    ADD_FAILURE() << "The " << part << " child's heap passed its bound of " << plan.heap_bound << " bytes";
  } else if (!reader.ended()) {
    ADD_FAILURE() << "The " << part << " part ended before its body did: the child ended " << how_it_ended(status);
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "The " << part << " child ended " << how_it_ended(status) << " after its body";
  }
  return memory;
}

}  // namespace

void as_unprivileged_user(const std::function<void()>& body) { run_in_child(body, {.unprivileged = true}); }

ChildMemory in_child_with_heap_bound(const std::function<void()>& body, std::size_t heap_bound) {
  return run_in_child(body, {.heap_bound = heap_bound});
}

}  // namespace rirorer::process::testing
