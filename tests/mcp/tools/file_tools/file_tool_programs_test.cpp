// The two file tool server programs as a client meets them: their start-up
// checks, the protocol over standard input and output, and the exit once the
// input closes.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/core/pytext.hpp"
#include "support/process/process.hpp"
#include "testing/mcp/tools/file_tools/tool_server_client.hpp"
#include "testing/temp_dir.hpp"
#include "testing/text_marks.hpp"

namespace rirorer::mcp::tools {
namespace {

using core::Json;
using rirorer::testing::file_editor_tool_path;
using rirorer::testing::file_reader_tool_path;
using rirorer::testing::ToolServerClient;
using ::testing::ElementsAre;

struct StartCase {
  std::string name;
  std::vector<std::string> args;  // {R}: the scratch folder
  std::string error;              // {R}: the scratch folder
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

std::string in_scratch(std::string text, const std::string& root) {
  return rirorer::testing::fill_marks(std::move(text), {{"{R}", root}});
}

class FileToolStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(FileToolStart, RefusesWithoutAFolderBeforeServing) {
  rirorer::testing::TempDir root;
  root.write("file.txt", "x");
  for (const std::string& program : {file_reader_tool_path(), file_editor_tool_path()}) {
    std::vector<std::string> argv = {program};
    for (const auto& arg : GetParam().args) argv.push_back(in_scratch(arg, root.str()));
    const process::RunResult run = process::run({.argv = argv}, std::chrono::seconds(30));
    EXPECT_EQ(run.status.code, 1) << program;
    EXPECT_EQ(run.stderr_text, in_scratch(GetParam().error, root.str()) + "\n") << program;
    EXPECT_EQ(run.stdout_text, "") << program;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileToolStart,
    ::testing::Values(StartCase{"no_argument", {}, "Please provide the base path as a command-line argument."},
                      StartCase{"a_regular_file", {"{R}//file.txt"}, "{R}/file.txt is not a valid directory."},
                      StartCase{"a_missing_path", {"{R}/./gone/"}, "{R}/gone is not a valid directory."},
                      StartCase{"a_missing_path_then_a_folder", {"{R}/gone", "{R}"}, "{R}/gone is not a valid directory."}),
    [](const auto& info) { return info.param.name; });

TEST(FileToolPrograms, ServeTheProtocolUntilTheInputClosesWithOnlyJsonOnTheOutput) {
  rirorer::testing::TempDir root;
  ToolServerClient reader(file_reader_tool_path(), {root.str(), "ignored"});
  const Json init = reader.request("initialize", {{"protocolVersion", "2025-03-26"},
                                                  {"capabilities", Json::object()},
                                                  {"clientInfo", {{"name", "t"}, {"version", "1"}}}});
  EXPECT_EQ(init["result"]["protocolVersion"], "2025-03-26");
  EXPECT_EQ(init["result"]["serverInfo"]["name"], "FileReader");
  EXPECT_EQ(init["result"]["serverInfo"]["version"], RIRORER_VERSION);
  reader.notify("notifications/initialized");
  EXPECT_EQ(reader.request("ping").dump(), R"({"jsonrpc":"2.0","id":2,"result":{}})");
  EXPECT_EQ(reader.request("initialize", {{"protocolVersion", "2030-01-01"}})["result"]["protocolVersion"], "2025-11-25");
  EXPECT_EQ(reader.send_line("{\"jsonrpc\": oops").dump(),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
  EXPECT_EQ(reader.call_text("list_directory", Json::object()), "");
  EXPECT_EQ(reader.finish().code, 0);
  for (const auto& line : core::splitlines(reader.output())) EXPECT_TRUE(Json::accept(line)) << line;
  EXPECT_EQ(reader.errors(), "");
}

std::vector<std::string> tool_names(const Json& list) {
  std::vector<std::string> names;
  for (const auto& tool : list["result"]["tools"]) names.push_back(tool["name"]);
  return names;
}

TEST(FileToolPrograms, ListTheirToolsWithTheirSchemas) {
  rirorer::testing::TempDir root;
  ToolServerClient reader(file_reader_tool_path(), {root.str()});
  const Json reader_tools = reader.request("tools/list");
  EXPECT_THAT(tool_names(reader_tools), ElementsAre("list_directory", "get_file_content"));
  EXPECT_EQ(reader_tools["result"]["tools"][0].dump(),
            R"({"name":"list_directory","description":"","inputSchema":{"type":"object",)"
            R"("properties":{"path":{"type":"string","default":""}}}})");
  EXPECT_EQ(reader_tools["result"]["tools"][1].dump(),
            R"({"name":"get_file_content","description":"","inputSchema":{"type":"object",)"
            R"("properties":{"relative_path":{"type":"string"}},"required":["relative_path"]}})");

  ToolServerClient editor(file_editor_tool_path(), {root.str()});
  EXPECT_EQ(editor.request("initialize")["result"]["serverInfo"]["name"], "FileEditor");
  EXPECT_EQ(editor.request("tools/list")["result"]["tools"].dump(),
            R"([{"name":"modify_file","description":"","inputSchema":{"type":"object","properties":)"
            R"({"relative_path":{"type":"string"},"search":{"type":"string"},"replace":{"type":"string"}},)"
            R"("required":["relative_path","search","replace"]}}])");
  EXPECT_EQ(editor.finish().code, 0);
}

}  // namespace
}  // namespace rirorer::mcp::tools
