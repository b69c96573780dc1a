#include "services/devcontainer/detail/read_log_tail.hpp"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/left_out_note.hpp"
#include "support/core/line_breaks.hpp"
#include "support/core/pytext.hpp"
#include "support/os_path/file_tail.hpp"

namespace rirorer::services::devcontainer::detail {

namespace {

// Where the last lines begin, and how many lines there are.
struct LineCount {
  std::uint64_t tail_start = 0;
  std::uint64_t end = 0;  // the bytes counted
  std::int64_t total = 0;
};

LineCount count_lines(int fd, std::size_t max_lines, const std::string& message) {
  // The starts of the last max_lines lines, as a ring: line number k (from
  // 0) is at k % max_lines.
  std::vector<std::uint64_t> starts(max_lines);
  std::int64_t total = 0;
  std::uint64_t line_start = 0;
  const auto take_line = [&](std::uint64_t start) {
    if (max_lines > 0) starts[static_cast<std::size_t>(total) % max_lines] = start;
    ++total;
  };
  const core::LineBreakScanner::OnBreak on_break = [&](std::uint64_t end) {
    take_line(line_start);
    line_start = end;
  };
  core::LineBreakScanner scanner;
  std::vector<char> chunk(LOG_READ_CHUNK);
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      core::throw_os_error(errno, message);
    }
    if (n == 0) break;
    scanner.feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)), on_break);
  }
  scanner.finish(on_break);
  const std::uint64_t end = scanner.size();
  if (line_start < end) take_line(line_start);
  if (max_lines == 0 || total == 0) return {end, end, total};
  const auto kept = static_cast<std::int64_t>(max_lines);
  const std::int64_t first = total > kept ? total - kept : 0;
  return {starts[static_cast<std::size_t>(first) % max_lines], end, total};
}

}  // namespace

LogTail read_log_tail(const std::string& log_path, std::size_t max_lines, std::size_t max_bytes) {
  const std::optional<process::UniqueFd> file = os_path::open_regular_if_present(log_path, "log file");
  if (!file) return {};
  const std::string message = "Cannot read the log file '" + log_path + "'";
  const LineCount count = count_lines(file->get(), max_lines, message);
  os_path::FileTail tail = os_path::read_range_tail(file->get(), count.tail_start, count.end, max_bytes, message);
  const bool cut = tail.left_out > 0;
  if (cut && !tail.bytes.empty() && tail.bytes.front() == '\n') {
    tail.bytes.erase(0, 1);
    ++tail.left_out;
  }
  const std::vector<std::string> lines = core::splitlines(core::replace_invalid_utf8(tail.bytes));
  std::string text = cut ? core::left_out_note(tail.left_out) : std::string();
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "\n") + lines[i];
  return {std::move(text), count.total, cut};
}

}  // namespace rirorer::services::devcontainer::detail
