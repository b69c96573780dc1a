// The two file tool server programs as a client meets them: their start-up
// checks, the protocol over standard input and output, and the exit once the
// input closes.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/core/pytext.hpp"
#include "support/process/process.hpp"
#include "testing/mcp/tools/file_tools/file_tool_programs.hpp"
#include "testing/temp_dir.hpp"
#include "testing/text_marks.hpp"

namespace rirorer::mcp::tools {
namespace {

using core::Json;
using rirorer::testing::file_editor_tool_path;
using rirorer::testing::file_reader_tool_path;
using rirorer::testing::file_tool_command;
using ::testing::ElementsAre;

// One refused start: the arguments after the program's name and the exact line expected on
// standard error.
struct StartCase {
  std::string name;
  std::vector<std::string> args;  // {R}: the scratch folder
  std::string error;              // {R}: the scratch folder
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// Serves arguments, redirections and expected errors alike, so a row can name the scratch folder
// before it exists.
std::string in_scratch(std::string text, const std::string& root) {
  return rirorer::testing::fill_marks(std::move(text), {{"{R}", root}});
}

class FileToolStart : public ::testing::TestWithParam<StartCase> {};

// The file is there for the row that passes a regular file. Both programs have to refuse in the
// same words.
TEST_P(FileToolStart, RefusesWithoutAFolderBeforeServing) {
  rirorer::testing::TempDir root;
  root.write("file.txt", "x");
  for (const std::string& program : {file_reader_tool_path(), file_editor_tool_path()}) {
    // The program itself comes first, as argument zero; the row's arguments follow it.
    std::vector<std::string> argv = {program};
    for (const auto& arg : GetParam().args) argv.push_back(in_scratch(arg, root.str()));
    const process::RunResult run = process::run({.argv = argv}, std::chrono::seconds(30));
    EXPECT_EQ(run.status.code, 1) << program;
    EXPECT_EQ(run.stderr_text, in_scratch(GetParam().error, root.str()) + "\n") << program;
    // Standard output carries the protocol, so the refusal must not appear there.
    EXPECT_EQ(run.stdout_text, "") << program;
  }
}

// The message shows the path in normal form: {R}/./gone/ is reported as {R}/gone. In the last row
// a valid folder comes second and does not help, as the first argument alone decides.
INSTANTIATE_TEST_SUITE_P(
    Table, FileToolStart,
    ::testing::Values(StartCase{"no_argument", {}, "Please provide the base path as a command-line argument."},
                      StartCase{"a_regular_file", {"{R}//file.txt"}, "{R}/file.txt is not a valid directory."},
                      StartCase{"a_missing_path", {"{R}/./gone/"}, "{R}/gone is not a valid directory."},
                      StartCase{"a_missing_path_then_a_folder", {"{R}/gone", "{R}"}, "{R}/gone is not a valid directory."}),
    [](const auto& info) { return info.param.name; });

TEST(FileToolPrograms, ServeTheProtocolUntilTheInputClosesWithOnlyJsonOnTheOutput) {
  rirorer::testing::TempDir root;
  // Six lines, the first joined from two literals. One is a notification, which gets no answer,
  // and one is broken JSON, which does.
  const std::vector<std::string> requests = {
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
      R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})",
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
      R"({"jsonrpc":"2.0","id":2,"method":"ping"})",
      R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":"2030-01-01"}})",
      "{\"jsonrpc\": oops",
      R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"list_directory","arguments":{}}})"};
  std::string input;
  for (const auto& line : requests) input += line + "\n";
  // All requests at once, then the end of input: the server answers each and ends.
  const process::RunResult run =
      process::run({.argv = {file_reader_tool_path(), root.str(), "ignored"},
                    .stdin_mode = process::StdinMode::Text,
                    .stdin_text = input},
                   std::chrono::seconds(30));
  EXPECT_EQ(run.status.code, 0);
  EXPECT_EQ(run.stderr_text, "");
  const std::vector<std::string> lines = core::splitlines(run.stdout_text);
  // Six requests less the notification. The answers come in the order of the requests, so the
  // checks below go by position.
  ASSERT_EQ(lines.size(), 5u) << run.stdout_text;
  for (const auto& line : lines) EXPECT_TRUE(Json::accept(line)) << line;
  const Json init = Json::parse(lines[0]);
  // A protocol version the server knows is given back unchanged; the unknown 2030-01-01 further
  // down is answered with 2025-11-25 instead of an error.
  EXPECT_EQ(init["result"]["protocolVersion"], "2025-03-26");
  EXPECT_EQ(init["result"]["serverInfo"]["name"], "FileReader");
  EXPECT_EQ(init["result"]["serverInfo"]["version"], RIRORER_VERSION);
  EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","id":2,"result":{}})");
  EXPECT_EQ(Json::parse(lines[2])["result"]["protocolVersion"], "2025-11-25");
  // The id is null because none can be read from a line that does not parse.
  EXPECT_EQ(lines[3], R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
  // The scratch folder is empty, and so is its listing. That it comes at all shows the broken line
  // before it did not stop the server.
  EXPECT_EQ(Json::parse(lines[4])["result"]["content"][0]["text"], "");
}

// One way to break a standard stream, written as a shell redirection, with the exact standard
// error it leads to.
struct StreamCase {
  std::string name;
  std::string redirection;  // of the program's standard streams; {R}: the scratch folder
  std::string error;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class FileToolStreams : public ::testing::TestWithParam<StreamCase> {};

// Only the end of input is a clean end: a read that fails is no end of the
// requests, and a write that fails leaves no client to serve.
TEST_P(FileToolStreams, AFailingReadOrWriteEndsWithStatusOne) {
  rirorer::testing::TempDir root;
  for (const std::string& program : {file_reader_tool_path(), file_editor_tool_path()}) {
    // The program and folder reach bash as $0 and $1, so those two need no quoting in the script.
    // With exec the program replaces the shell, and the status seen is its own.
    const process::RunResult run =
        process::run({.argv = {"bash", "-c", "exec \"$0\" \"$1\" " + in_scratch(GetParam().redirection, root.str()),
                               program, root.str()},
                      .stdin_mode = process::StdinMode::Text,
                      .stdin_text = rirorer::testing::ping_line(1)},
                     std::chrono::seconds(30));
    EXPECT_EQ(run.status.code, 1) << program << " " << run.status.describe();
    EXPECT_EQ(run.stderr_text, GetParam().error) << program;
    EXPECT_EQ(run.stdout_text, "") << program;
  }
}

// The shell can open a folder for reading, so the failure comes at the server's first read. Writes
// to /dev/full fail for lack of space, and that end is silent.
INSTANTIATE_TEST_SUITE_P(
    Table, FileToolStreams,
    ::testing::Values(StreamCase{"input_a_folder", "< {R}", "Cannot read the requests: Is a directory\n"},
                      StreamCase{"output_a_full_device", "> /dev/full", ""}),
    [](const auto& info) { return info.param.name; });

std::vector<std::string> tool_names(const std::vector<McpTool>& tools) {
  std::vector<std::string> names;
  for (const auto& tool : tools) names.push_back(tool.name);
  return names;
}

// Schemas are compared as dumped text, so the order of their members counts as well as their
// content.
TEST(FileToolPrograms, ListTheirToolsWithTheirSchemas) {
  rirorer::testing::TempDir root;
  McpStdioClient reader(file_tool_command(file_reader_tool_path(), {root.str()}));
  const std::vector<McpTool> reader_tools = reader.list_tools();
  // Checks the number and order of the tools too, which the indexing below relies on.
  EXPECT_THAT(tool_names(reader_tools), ElementsAre("list_directory", "get_file_content"));
  EXPECT_EQ(reader_tools[0].description, "");
  // The path is not listed as required and defaults to the empty string, which lists the base.
  EXPECT_EQ(reader_tools[0].input_schema.dump(),
            R"({"type":"object","properties":{"path":{"type":"string","default":""}}})");
  EXPECT_EQ(reader_tools[1].description, "");
  EXPECT_EQ(reader_tools[1].input_schema.dump(),
            R"({"type":"object","properties":{"relative_path":{"type":"string"}},"required":["relative_path"]})");

  McpStdioClient editor(file_tool_command(file_editor_tool_path(), {root.str()}));
  const std::vector<McpTool> editor_tools = editor.list_tools();
  EXPECT_THAT(tool_names(editor_tools), ElementsAre("modify_file"));
  EXPECT_EQ(editor_tools[0].input_schema.dump(),
            R"({"type":"object","properties":)"
            R"({"relative_path":{"type":"string"},"search":{"type":"string"},"replace":{"type":"string"}},)"
            R"("required":["relative_path","search","replace"]})");
  // Closing the client has to end the program with status 0, the clean end.
  EXPECT_EQ(editor.close()->code, 0);
}

}  // namespace
}  // namespace rirorer::mcp::tools
