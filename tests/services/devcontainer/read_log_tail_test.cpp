// The tail of a run's log file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/devcontainer/detail/read_log_tail.hpp"
#include "support/core/errors.hpp"
#include "support/core/left_out_note.hpp"
#include "support/core/pytext.hpp"
#include "support/os_path/file_tail.hpp"
#include "support/process/unique_fd.hpp"
#include "testing/support/process/unprivileged_child.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::services::devcontainer::detail {
namespace {

std::string numbered_lines(int from, int to, const std::string& end = "\n") {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line" + std::to_string(i) + end;
  return text;
}

LogTail tail_of(const std::string& content, std::size_t max_lines = TAIL_LINES,
                std::size_t max_bytes = TAIL_BYTES) {
  testing::TempDir dir;
  dir.write("run.log", content);
  return read_log_tail(dir.str() + "/run.log", max_lines, max_bytes);
}

// The answer of reading the whole file at once: its text decoded with
// U+FFFD for bad bytes, split as str.splitlines splits, the last lines
// joined.
LogTail whole_file_answer(const std::vector<std::string>& lines, std::size_t max_lines) {
  std::string tail;
  const std::size_t first = lines.size() > max_lines ? lines.size() - max_lines : 0;
  for (std::size_t i = first; i < lines.size(); ++i) tail += (i == first ? "" : "\n") + lines[i];
  return {tail, static_cast<std::int64_t>(lines.size()), false};
}

struct TailCase {
  const char* name;
  std::string content;
  std::string tail;
  std::int64_t total;
};

TEST(ReadLogTail, SplitsAtEveryLineBreakAndKeepsTheLast200) {
  std::string last_200 = numbered_lines(51, 250);
  last_200.pop_back();
  const TailCase cases[] = {
      {"two lines", "a\nb\n", "a\nb", 2},
      {"empty file", "", "", 0},
      {"no final break", "a\nb", "a\nb", 2},
      {"250 lines", numbered_lines(1, 250), last_200, 250},
      {"CR, CR LF and U+2028", "a\rb\r\nc\xE2\x80\xA8" "d\n", "a\nb\nc\nd", 4},
      {"blank lines count", "a\n\nb\n", "a\n\nb", 3},
      {"bytes that are not UTF-8", "ok \xFF\xFE end\n", "ok \xEF\xBF\xBD\xEF\xBF\xBD end", 1},
      {"a lone continuation byte of NEL is no break", "a\x85" "b\n", "a\xEF\xBF\xBD" "b", 1},
      {"half a U+2028 before a break", "a\xE2\x80\nb", "a\xEF\xBF\xBD\nb", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(tail_of(c.content), (LogTail{c.tail, c.total, false})) << c.name;
}

// Breaks, characters and bad bytes that a read of one chunk cuts in two,
// each at every offset around the first and the second chunk's end, with
// tails that begin right after them: the answer is the whole file's.
TEST(ReadLogTail, AnswersAsTheWholeFileWhereChunksCutThrough) {
  const std::pair<const char*, std::string> pieces[] = {
      {"CR LF", "\r\n"},
      {"CR CR LF", "\r\r\n"},
      {"lone CR", "\rx"},
      {"NEL", "\xC2\x85"},
      {"U+2028", "\xE2\x80\xA8"},
      {"U+2029 CR LF", "\xE2\x80\xA9\r\n"},
      {"VT FF FS GS RS", "\v\f\x1C\x1D\x1E"},
      {"a two-byte character", "\xC3\xA9"},
      {"a four-byte character", "\xF0\x9F\x98\x80"},
      {"half a U+2028, then one", "\xE2\x80\xE2\x80\xA8"},
      {"a lead byte before LF", "\xC2\n"},
      {"a lone NEL continuation", "x\x85y"},
      {"a bad byte, CR LF", "\xFF\r\n"},
  };
  for (const auto& [piece_name, piece] : pieces) {
    for (const std::size_t chunk_end : {LOG_READ_CHUNK, 2 * LOG_READ_CHUNK}) {
      for (std::size_t before = 0; before <= piece.size() + 1; ++before) {
        // Lines of filler up to the cut, the piece across it, a few lines after.
        std::string content;
        while (content.size() + 64 < chunk_end - before) content += std::string(63, 'f') + "\n";
        content += std::string(chunk_end - before - content.size(), 'g');
        content += piece + "tail\nend";
        testing::TempDir dir;
        dir.write("run.log", content);
        const std::vector<std::string> lines = core::splitlines(core::replace_invalid_utf8(content));
        for (const std::size_t max_lines : {std::size_t{1}, std::size_t{2}, std::size_t{3}, TAIL_LINES}) {
          const std::string name = std::string(piece_name) + ", " + std::to_string(before) + " bytes before the end of " +
                                   std::to_string(chunk_end / LOG_READ_CHUNK) + " chunk(s), " +
                                   std::to_string(max_lines) + " lines";
          EXPECT_EQ(read_log_tail(dir.str() + "/run.log", max_lines), whole_file_answer(lines, max_lines)) << name;
        }
      }
    }
  }
}

TEST(ReadLogTail, MaxLinesCutsTheTail) {
  EXPECT_EQ(tail_of("a\nb\nc\n", 2), (LogTail{"b\nc", 3, false}));
  EXPECT_EQ(tail_of("a\nb\nc\n", 0), (LogTail{"", 3, false}));
}

TEST(ReadLogTail, LastLinesLongerThanTheBoundKeepTheirEnd) {
  const TailCase cases[] = {
      // The range of the last lines holds the final LF too.
      {"one long line", "0123456789abcdefghij\n", "[... 11 earlier bytes left out ...]\nbcdefghij", 1},
      {"exactly the bound", "abcdefghi\n", "abcdefghi", 1},
      {"three lines, two wanted", "first line\nsecond\nthird line\n",
       "[... 8 earlier bytes left out ...]\nhird line", 3},
      {"a cut inside a character starts after it", "x\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n",
       "[... 3 earlier bytes left out ...]\n\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 1},
      {"a cut between CR and LF drops the LF", "abcdefghij\r\nklmnopqr\n", "[... 12 earlier bytes left out ...]\nklmnopqr",
       2},
  };
  for (const auto& c : cases) EXPECT_EQ(tail_of(c.content, 2, 10), (LogTail{c.tail, c.total, c.tail[0] == '['})) << c.name;
  // An endless line at the default bound.
  const LogTail endless = tail_of(std::string(3 * TAIL_BYTES, 'y') + "\nend\n");
  EXPECT_EQ(endless.text, core::left_out_note(2 * TAIL_BYTES + 5) + std::string(TAIL_BYTES - 5, 'y') + "\nend");
  EXPECT_EQ(endless.total_lines, 2);
  EXPECT_TRUE(endless.cut);
}

TEST(ReadLogTail, AMissingFileIsEmptyAndWhatIsNoFileFails) {
  testing::TempDir dir;
  EXPECT_EQ(read_log_tail(dir.str() + "/none.log"), LogTail{});
  EXPECT_THROW(read_log_tail(dir.str()), core::IsADirectoryError);
  const std::string fifo = dir.str() + "/fifo.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A pipe without a writer would hold an open for reading that waited.
  EXPECT_THROW(read_log_tail(fifo), core::OSError);
}

// A run that printed gigabytes: the file is sparse (a hole between its
// first line and its last 250), so only the reader's own memory counts.
TEST(ReadLogTail, AMultiGigabyteLogIsAnsweredWithinAFewMegabytes) {
  testing::TempDir dir;
  const std::string path = dir.str() + "/huge.log";
  constexpr std::uint64_t kHole = 4ULL << 30;  // past what 32 bits count
  {
    process::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(file);
    const std::string first = "first\n";
    const std::string last = numbered_lines(1, 250);
    ASSERT_EQ(::pwrite(file.get(), first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
    ASSERT_EQ(::pwrite(file.get(), last.data(), last.size(), static_cast<off_t>(kHole)),
              static_cast<ssize_t>(last.size()));
  }
  std::string expected = numbered_lines(51, 250);
  expected.pop_back();
  constexpr std::size_t kHeapBound = 64 << 20;
  const process::testing::ChildMemory memory = process::testing::in_child_with_heap_bound(
      [&] {
        // The hole's NUL bytes and "line1" are one line.
        EXPECT_EQ(read_log_tail(path), (LogTail{expected, 251, false}));
      },
      kHeapBound);
  EXPECT_LT(memory.peak_kib, memory.at_fork_kib + 2 * kHeapBound / 1024)
      << "peak " << memory.peak_kib << " KiB, " << memory.at_fork_kib << " KiB at the fork";
}

}  // namespace
}  // namespace rirorer::services::devcontainer::detail
