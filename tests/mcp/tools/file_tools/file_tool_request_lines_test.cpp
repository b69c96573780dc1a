// Request lines a hostile client sends the file tool server programs: each
// is answered as the protocol wants, and the program serves on.
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/core/pytext.hpp"
#include "support/process/process.hpp"
#include "testing/allocation_bound.hpp"
#include "testing/locations.hpp"
#include "testing/mcp/tools/file_tools/file_tool_programs.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::mcp::tools {
namespace {

using rirorer::testing::file_editor_tool_path;
using rirorer::testing::file_reader_tool_path;

struct LineCase {
  std::string name;
  std::function<std::string()> line;  // made when the row runs
  std::vector<std::string> answers;  // before the closing ping's
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// A ping whose params hold `levels` nested arrays.
std::string nested_ping(int levels) {
  return R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":)" + std::string(levels, '[') +
         std::string(levels, ']') + "}}";
}

// A ping whose params are one object of these keys, valued 0, 1, ...
std::string object_ping(const std::vector<std::string>& keys) {
  std::string line = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{)";
  for (std::size_t member = 0; member < keys.size(); ++member) {
    line += (member ? ",\"" : "\"") + keys[member] + "\":" + std::to_string(member);
  }
  return line + "}}";
}

// A ping whose params are one object of `members` members "k0", "k1", ...
std::string wide_object_ping(int members) {
  std::vector<std::string> keys;
  for (int member = 0; member < members; ++member) keys.push_back("k" + std::to_string(member));
  return object_ping(keys);
}

// A ping whose params are one object of `members` keys of one value of
// libstdc++'s string hash (bench/colliding_keys.py), which a reader indexing
// objects by that fixed hash reads in quadratic time. The keys are checked
// to collide, so the row cannot pass on ordinary keys.
std::string colliding_object_ping(int members) {
  const process::RunResult made = process::run(
      {.argv = {"python3", rirorer::testing::source_dir() + "/bench/colliding_keys.py", std::to_string(members)}},
      std::chrono::seconds(120));
  EXPECT_TRUE(made.ok()) << made.stderr_text;
  const std::vector<std::string> keys = core::splitlines(made.stdout_text);
  std::set<std::size_t> hashes;
  for (const std::string& key : keys) hashes.insert(std::hash<std::string_view>{}(key));
  EXPECT_EQ(keys.size(), static_cast<std::size_t>(members));
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size()) << "keys repeated";
  EXPECT_EQ(hashes.size(), 1u) << "the keys do not collide";
  return object_ping(keys);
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
  const std::string input = GetParam().line() + "\n" + R"({"jsonrpc":"2.0","id":99,"method":"ping"})" + "\n";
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
                 [] { return nested_ping(100000); },
                 {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request",)"
                  R"("data":"JSON nested deeper than 512 levels"}})"}},
        // The request and its params are two of the 512 levels.
        LineCase{"nested_512_levels_in_all",
                 [] { return nested_ping(510); },
                 {R"({"jsonrpc":"2.0","id":1,"result":{}})"}},
        // Reading costs time linear in the line, whatever its keys, so each
        // is answered far inside the deadline.
        LineCase{"object_of_a_hundred_thousand_members",
                 [] { return wide_object_ping(100000); },
                 {R"({"jsonrpc":"2.0","id":1,"result":{}})"}},
        LineCase{"object_of_a_hundred_thousand_colliding_members",
                 [] { return colliding_object_ping(100000); },
                 {R"({"jsonrpc":"2.0","id":1,"result":{}})"}},
        LineCase{"array_of_a_hundred_thousand_objects",
                 [] { return wide_array_ping(100000); },
                 {R"({"jsonrpc":"2.0","id":1,"result":{}})"}},
        LineCase{"notification_named_request_with_an_id",
                 [] { return std::string(R"({"jsonrpc":"2.0","id":14,"method":"notifications/foo"})"); },
                 {R"({"jsonrpc":"2.0","id":14,"result":{}})"}},
        LineCase{"notification_without_an_id",
                 [] { return std::string(R"({"jsonrpc":"2.0","method":"notifications/foo"})"); },
                 {}}),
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
