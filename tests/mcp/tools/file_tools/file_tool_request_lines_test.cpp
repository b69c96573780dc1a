// Request lines a hostile client sends the file tool server programs: each
// is answered as the protocol wants, and the program serves on.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/core/pytext.hpp"
#include "support/process/process.hpp"
#include "testing/allocation_bound.hpp"
#include "testing/mcp/tools/file_tools/file_tool_programs.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::mcp::tools {
namespace {

using rirorer::testing::file_editor_tool_path;
using rirorer::testing::file_reader_tool_path;

struct LineCase {
  std::string name;
  std::string line;
  std::vector<std::string> answers;  // before the closing ping's
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// A ping whose params hold `levels` nested arrays.
std::string nested_ping(int levels) {
  return R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":)" + std::string(levels, '[') +
         std::string(levels, ']') + "}}";
}

// A ping whose params are one object of `members` members.
std::string wide_object_ping(int members) {
  std::string line = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{)";
  for (int member = 0; member < members; ++member) {
    line += (member ? ",\"k" : "\"k") + std::to_string(member) + "\":" + std::to_string(member);
  }
  return line + "}}";
}

// A ping whose params hold an array of `objects` empty objects.
std::string wide_array_ping(int objects) {
  std::string line = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"items":[)";
  for (int object = 0; object < objects; ++object) line += object ? ",{}" : "{}";
  return line + "]}}";
}

class FileToolRequestLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(FileToolRequestLine, IsAnsweredAsDueAndAPingAfterItToo) {
  rirorer::testing::TempDir root;
  const std::string input = GetParam().line + "\n" + R"({"jsonrpc":"2.0","id":99,"method":"ping"})" + "\n";
  std::vector<std::string> expected = GetParam().answers;
  expected.push_back(R"({"jsonrpc":"2.0","id":99,"result":{}})");
  for (const std::string& program : {file_reader_tool_path(), file_editor_tool_path()}) {
    const process::RunResult run = process::run(
        {.argv = {program, root.str()}, .stdin_mode = process::StdinMode::Text, .stdin_text = input},
        std::chrono::seconds(30));
    EXPECT_EQ(run.status.code, 0) << program << " signal " << run.status.signal.value_or(0);
    EXPECT_EQ(run.stderr_text, "") << program;
    EXPECT_EQ(core::splitlines(run.stdout_text), expected) << program;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileToolRequestLine,
    ::testing::Values(
        // Too deep to read even its id: refused unread, with the reason.
        LineCase{"nested_a_hundred_thousand_levels",
                 nested_ping(100000),
                 {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request",)"
                  R"("data":"JSON nested deeper than 512 levels"}})"}},
        // The request and its params are two of the 512 levels.
        LineCase{"nested_512_levels_in_all", nested_ping(510), {R"({"jsonrpc":"2.0","id":1,"result":{}})"}},
        // Reading costs time linear in the line, so each is answered far
        // inside the deadline.
        LineCase{"object_of_a_hundred_thousand_members",
                 wide_object_ping(100000),
                 {R"({"jsonrpc":"2.0","id":1,"result":{}})"}},
        LineCase{"array_of_a_hundred_thousand_objects",
                 wide_array_ping(100000),
                 {R"({"jsonrpc":"2.0","id":1,"result":{}})"}},
        LineCase{"notification_named_request_with_an_id",
                 R"({"jsonrpc":"2.0","id":14,"method":"notifications/foo"})",
                 {R"({"jsonrpc":"2.0","id":14,"result":{}})"}},
        LineCase{"notification_without_an_id", R"({"jsonrpc":"2.0","method":"notifications/foo"})", {}}),
    [](const auto& info) { return info.param.name; });

// Longer than the servers take (128 MiB) and still arriving: passed over
// unread to its line feed and answered as an invalid request whose id is
// unknown. A server holds up to the bound of a line before it knows the line
// is too long, and no more: under an allocation bound of 192 MiB, a server
// that kept the line (200 MiB) whole could not.
TEST(FileToolRequestLines, ALineOverTheBoundIsAnsweredInvalidAndAPingAfterItToo) {
  rirorer::testing::TempDir root;
  std::string input = R"({"jsonrpc":"2.0","id":52,"method":"ping","params":{"pad":")";
  input.append((std::size_t{200} << 20) - input.size(), 'x');
  input += "\"}}\n" + rirorer::testing::ping_line(2);
  for (const std::string& program : {file_reader_tool_path(), file_editor_tool_path()}) {
    const process::RunResult run =
        process::run({.argv = {program, root.str()},
                      .env = rirorer::testing::allocation_bound_env(std::size_t{192} << 20),
                      .stdin_mode = process::StdinMode::Text,
                      .stdin_text = input},
                     std::chrono::seconds(120));
    EXPECT_EQ(run.status.code, 0) << program << " " << run.status.describe();
    EXPECT_EQ(run.stderr_text, "") << program;
    EXPECT_EQ(core::splitlines(run.stdout_text),
              (std::vector<std::string>{R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"
                                        R"("message":"Invalid Request","data":"Request line longer than 134217728 bytes"}})",
                                        R"({"jsonrpc":"2.0","id":2,"result":{}})"}))
        << program;
  }
}

}  // namespace
}  // namespace rirorer::mcp::tools
