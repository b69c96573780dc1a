// The tail of a run's log file.
#include <gtest/gtest.h>

#include <string>

#include "services/devcontainer/detail/read_log_tail.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::services::devcontainer::detail {
namespace {

std::string numbered_lines(int from, int to, const std::string& end = "\n") {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line" + std::to_string(i) + end;
  return text;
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
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    dir.write("run.log", c.content);
    EXPECT_EQ(read_log_tail(dir.str() + "/run.log"), std::make_pair(c.tail, c.total)) << c.name;
  }
}

TEST(ReadLogTail, AMissingFileIsEmpty) {
  testing::TempDir dir;
  EXPECT_EQ(read_log_tail(dir.str() + "/none.log"), std::make_pair(std::string(), std::int64_t{0}));
}

TEST(ReadLogTail, MaxLinesCutsTheTail) {
  testing::TempDir dir;
  dir.write("run.log", "a\nb\nc\n");
  EXPECT_EQ(read_log_tail(dir.str() + "/run.log", 2), std::make_pair(std::string("b\nc"), std::int64_t{3}));
}

}  // namespace
}  // namespace rirorer::services::devcontainer::detail
