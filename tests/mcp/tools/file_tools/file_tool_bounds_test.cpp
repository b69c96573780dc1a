// Files larger than the file tool servers serve whole, and answers too large
// to build in the memory a server has: each fails its one call, nothing on
// disk changes, and the server answers a ping after it. The files are
// sparse, so only the servers' own memory counts.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/core/input_bounds.hpp"
#include "support/core/pytext.hpp"
#include "support/process/process.hpp"
#include "testing/allocation_bound.hpp"
#include "testing/mcp/tools/file_tools/file_tool_programs.hpp"
#include "testing/temp_dir.hpp"
#include "testing/text_marks.hpp"

namespace rirorer::mcp::tools {
namespace {

namespace fs = std::filesystem;
using core::Json;
using rirorer::testing::call_line;
using rirorer::testing::ping_line;

constexpr std::size_t MiB = std::size_t{1} << 20;

struct BoundCase {
  std::string name;
  std::function<std::string()> program;
  std::string tool;
  Json arguments;
  std::uintmax_t file_size;     // of the sparse file "zeros"
  std::size_t allocation_bound;  // the most the server may take at once
  std::string text;              // of the failed call; {B}: the base
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class FileToolBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(FileToolBound, FailsTheOneCallAndAPingAfterItIsAnswered) {
  const BoundCase& c = GetParam();
  rirorer::testing::TempDir root;
  const fs::path zeros = root.write("zeros", "");
  fs::resize_file(zeros, c.file_size);
  const auto written = fs::last_write_time(zeros);

  const process::RunResult run =
      process::run({.argv = {c.program(), root.str()},
                    .env = rirorer::testing::allocation_bound_env(c.allocation_bound),
                    .stdin_mode = process::StdinMode::Text,
                    .stdin_text = call_line(1, c.tool, c.arguments) + ping_line(2)},
                   std::chrono::seconds(120));
  EXPECT_EQ(run.status.code, 0) << run.status.describe() << "\n" << run.stderr_text.substr(0, 2000);
  const std::vector<std::string> lines = core::splitlines(run.stdout_text);
  ASSERT_EQ(lines.size(), 2u) << run.stdout_text.substr(0, 400);
  Json failed = Json::parse(lines[0]);
  EXPECT_EQ(failed["id"], 1);
  EXPECT_EQ(failed["result"]["isError"], true) << lines[0];
  EXPECT_EQ(failed["result"]["content"][0]["text"],
            rirorer::testing::fill_marks(c.text, {{"{B}", root.str()}}));
  EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","id":2,"result":{}})");
  EXPECT_EQ(fs::file_size(zeros), c.file_size);
  EXPECT_EQ(fs::last_write_time(zeros), written);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileToolBound,
    ::testing::Values(
        // Refused by its size, unread: the memory it would take is never asked for.
        BoundCase{"a_file_of_256_mib_is_not_read", rirorer::testing::file_reader_tool_path, "get_file_content",
                  {{"relative_path", "zeros"}}, 256 * MiB, 512 * MiB,
                  "'{B}/zeros': File of 268435456 bytes is larger than the bound of 134217728 bytes"},
        BoundCase{"a_file_one_byte_over_the_bound_is_not_read", rirorer::testing::file_reader_tool_path,
                  "get_file_content", {{"relative_path", "zeros"}}, core::MAX_SERVED_FILE_BYTES + 1, 512 * MiB,
                  "'{B}/zeros': File of 134217729 bytes is larger than the bound of 134217728 bytes"},
        BoundCase{"a_file_of_256_mib_is_not_edited", rirorer::testing::file_editor_tool_path, "modify_file",
                  {{"relative_path", "zeros"}, {"search", "x"}, {"replace", "y"}}, 256 * MiB, 512 * MiB,
                  "'{B}/zeros': File of 268435456 bytes is larger than the bound of 134217728 bytes"},
        // Within the bound, but its answer (each NUL written as six bytes)
        // is more than the server may take.
        BoundCase{"an_answer_that_cannot_be_built", rirorer::testing::file_reader_tool_path, "get_file_content",
                  {{"relative_path", "zeros"}}, 4 * MiB, 16 * MiB, "The answer could not be built: std::bad_alloc"}),
    [](const auto& info) { return info.param.name; });

// The size at open is no promise: a file may grow once it is judged, and
// /proc's report 0 whatever they hold. The server's own pagemap reads on for
// gigabytes: it is read no further than the bound, and its call fails as one
// refused at open does.
TEST(FileToolBounds, AFileReadOnPastItsSizeFailsAtTheBoundAndAPingAfterItIsAnswered) {
  const std::string text =
      "'/proc/self/pagemap': File of at least 134217729 bytes is larger than the bound of 134217728 bytes";
  const std::vector<std::pair<std::string, std::string>> calls = {
      {rirorer::testing::file_reader_tool_path(), call_line(1, "get_file_content", {{"relative_path", "pagemap"}})},
      {rirorer::testing::file_editor_tool_path(),
       call_line(1, "modify_file", {{"relative_path", "pagemap"}, {"search", "x"}, {"replace", "y"}})}};
  for (const auto& [program, call] : calls) {
    const process::RunResult run = process::run({.argv = {program, "/proc/self"},
                                                 .env = rirorer::testing::allocation_bound_env(512 * MiB),
                                                 .stdin_mode = process::StdinMode::Text,
                                                 .stdin_text = call + ping_line(2)},
                                                std::chrono::seconds(120));
    EXPECT_EQ(run.status.code, 0) << program << " " << run.status.describe() << "\n" << run.stderr_text.substr(0, 2000);
    const std::vector<std::string> lines = core::splitlines(run.stdout_text);
    ASSERT_EQ(lines.size(), 2u) << program << "\n" << run.stdout_text.substr(0, 400);
    const Json failed = Json::parse(lines[0]);
    EXPECT_EQ(failed["result"]["isError"], true) << lines[0];
    EXPECT_EQ(failed["result"]["content"][0]["text"], text) << program;
    EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","id":2,"result":{}})") << program;
  }
}

}  // namespace
}  // namespace rirorer::mcp::tools
