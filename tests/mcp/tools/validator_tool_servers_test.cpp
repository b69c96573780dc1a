// The two validator tool servers, called through their server objects over
// real work directories: what each tool answers, and that a failing check
// still answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

#include "mcp/tools/documentation_validator_tool.hpp"
#include "mcp/tools/pr_comments_validator_tool.hpp"
#include "mcp/tools/validator_tool_server.hpp"
#include "support/mcp/server.hpp"
#include "support/core/json_value.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::mcp::tools {
namespace {

namespace fs = std::filesystem;
using rirorer::testing::LogCapture;
using rirorer::testing::TempDir;

// Drives each validator server in process: a factory turns a work directory path into a server
// config, server_of reaches the server object inside it, and call_tool sends it a JSON-RPC request
// and hands back the answer's text. Two parameterized suites run the same body over tables of
// cases, one for the answers and one for what a server declares about itself. The last two tests
// capture a named logger around such calls and compare the messages in order. A config has to stay
// alive as long as the server reference taken from it is used.
const mcp::SdkMcpServer& server_of(const agent_sdk::McpServerConfig& config) {
  return *std::get<std::shared_ptr<const mcp::SdkMcpServer>>(config);
}

// The one tool's answer through the server's message handling, as the agent
// would call it.
std::string call_tool(const agent_sdk::McpServerConfig& config) {
  const auto& server = server_of(config);
  core::Json request = core::Json::parse(R"({"jsonrpc": "2.0", "id": 1, "method": "tools/call"})");
  // The tool's name is read from the server itself, so this helper fits both validators; at(0)
  // throws when a server has no tool, which fails the test.
  request["params"] = {{"name", server.tools.at(0).name}, {"arguments", core::Json::object()}};
  const core::Json reply = mcp::handle_mcp_message(server, request);
  const core::Json& content = reply.at("result").at("content");
  // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
  // cannot stand in a function that returns a string.
  EXPECT_EQ(content.size(), 1u);
  EXPECT_EQ(content.at(0).at("type"), "text");
  // A missing isError counts as false. A failed validation is thus still a successful tool call,
  // and the verdict is only in the text.
  EXPECT_FALSE(reply.at("result").value("isError", false));
  return content.at(0).at("text").get<std::string>();
}

// The unnamed stream is closed at the end of its statement, so the content is on disk before the
// next call reads it. An existing file is replaced.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// In a raw literal \n stays a backslash and an n, which JSON reads as an escape. The reply
// therefore takes one line of the file, and the case that uses it adds the real line end.
const std::string GOOD_REPLY =
    R"({"comment_id": 1, "repo_name": "acme/api", "reply_type": "acknowledge", "message": )"
    R"("**Automated Reply from quorvelta RiroRer AI Agent**\n\nDone"})";

struct CallCase {
  std::string name;
  std::function<agent_sdk::McpServerConfig(const std::string&)> factory;
  std::function<void(const fs::path&)> prepare;  // the work directory's content
  // A function, since the temporary directory's path is known only at run time and appears in some
  // answers.
  std::function<std::string(const std::string&)> expected;  // from the work directory
};

class ValidatorToolCallTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(ValidatorToolCallTest, AnswersWithJsonText) {
  const auto& c = GetParam();
  TempDir dir;
  // The check must run at call time: a server that looked at the folder when it was made would
  // find no replies file in GoodRepliesFile.
  const auto server = c.factory(dir.str());  // made before the folder has anything in it
  c.prepare(dir.path());
  // Compared as text, so key order and the spaces after colons and commas count too.
  EXPECT_EQ(call_tool(server), c.expected(dir.str()));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ValidatorToolCallTest,
    ::testing::Values(
        CallCase{"DocumentedRepository", create_documentation_validator_server,
                 [](const fs::path& w) { write(w / "app/src/a.c", "x"), write(w / "app/src/README.md", "x"); },
                 [](const std::string&) { return std::string(R"({"valid": true})"); }},
        CallCase{"FolderWithoutReadmeNonAsciiEscaped", create_documentation_validator_server,
                 [](const fs::path& w) { write(w / "app/caf\u00e9/a.c", "x"); },
                 [](const std::string& w) {
                   return R"({"valid": false, "error": "Missing README.md in folders: [')" + w +
                          R"(/app/caf\u00e9']"})";
                 }},
        CallCase{"MissingWorkDirectory",
                 [](const std::string& w) { return create_documentation_validator_server(w + "/gone"); },
                 [](const fs::path&) {},
                 [](const std::string& w) {
                   // Making the server for an absent directory must not throw; the error shows up
                   // only in the answer to the call.
                   return R"({"valid": false, "error": "Unexpected validation error: No such file or directory: ')" +
                          w + R"(/gone'"})";
                 }},
        CallCase{"GoodRepliesFile", create_pr_comments_validator_server,
                 [](const fs::path& w) { write(w / ".pelverin/pr_comments_replies.jsonl", GOOD_REPLY + "\n"); },
                 [](const std::string&) { return std::string(R"({"valid": true})"); }},
        CallCase{"BadRepliesLine", create_pr_comments_validator_server,
                 [](const fs::path& w) {
                   write(w / ".pelverin/pr_comments_replies.jsonl",
                         R"({"comment_id": "1", "repo_name": "acme/api", "reply_type": "acknowledge"})");
                 },
                 [](const std::string&) {
                   return std::string(R"({"valid": false, "error": "Line 1: Missing required fields: ['message']"})");
                 }},
        CallCase{"MissingRepliesFile", create_pr_comments_validator_server, [](const fs::path&) {},
                 [](const std::string& w) {
                   return R"({"valid": false, "error": "File not found: )" + w +
                          R"(/.pelverin/pr_comments_replies.jsonl"})";
                 }}),
    [](const auto& info) { return info.param.name; });

struct DeclarationCase {
  std::string name;
  std::function<agent_sdk::McpServerConfig(const std::string&)> factory;
  std::string server_name;
  std::string tool_name;
  std::string description_start;
};

class ValidatorServerDeclarationTest : public ::testing::TestWithParam<DeclarationCase> {};

TEST_P(ValidatorServerDeclarationTest, OneToolWithoutArguments) {
  const auto& c = GetParam();
  // The directory does not exist, so these declarations must not depend on its content.
  const auto config = c.factory("/nonexistent/work");
  const auto& server = server_of(config);
  EXPECT_EQ(server.name, c.server_name);
  EXPECT_EQ(server.version, "1.0.0");
  // ASSERT stops the test here, before tools[0] would be read from an empty list.
  ASSERT_EQ(server.tools.size(), 1u);
  EXPECT_EQ(server.tools[0].name, c.tool_name);
  EXPECT_THAT(server.tools[0].description, ::testing::StartsWith(c.description_start));
  EXPECT_EQ(server.tools[0].input_schema.dump(), R"({"type":"object","properties":{}})");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ValidatorServerDeclarationTest,
    ::testing::Values(DeclarationCase{"Documentation", create_documentation_validator_server, "documentation_validator",
                                      "validate_documentation_files",
                                      "Validates that every folder should have at least a README file."},
                      DeclarationCase{"ReviewReplies", create_pr_comments_validator_server, "pr_comments_validator",
                                      "validate_pr_comments_replies",
                                      "Validates the pr_comments_replies.jsonl file structure and content."}),
    [](const auto& info) { return info.param.name; });

TEST(ValidatorToolServerTest, AThrowingCheckIsAnsweredAndLogged) {
  // Each text is distinct, so the messages expected below show which of them were used.
  const ValidatorServerTexts texts{.server_name = "s", .tool_name = "t", .tool_description = "d",
                                   .logger_name = "rirorer.mcp.tools.test_validator", .call_log = "called: ",
                                   .failure_log = "failed: ", .pass_log = "passed"};
  LogCapture log(texts.logger_name);
  const auto server = create_validator_server(
      texts, [](const std::string&) -> std::optional<std::string> { throw std::runtime_error("disk gone"); }, "/w");

  EXPECT_EQ(call_tool(server), R"({"valid": false, "error": "Unexpected validation error: disk gone"})");
  // A throw has its own message: neither "failed: " nor "passed" may appear, and ElementsAre
  // rejects any additional entry.
  EXPECT_THAT(log.messages(), ::testing::ElementsAre("called: /w", "Unexpected error during validation: disk gone"));
}

TEST(ValidatorToolServerTest, FailureAndPassAreLogged) {
  TempDir dir;
  LogCapture log("rirorer.mcp.tools.documentation_validator_tool");
  const auto server = create_documentation_validator_server(dir.str());
  write(dir.path() / "app/src/a.c", "x");
  // The returned text is dropped, but the expectations inside call_tool still apply.
  call_tool(server);
  // The same server is called again after the README appears, so the second pass shows that no
  // earlier result is kept.
  write(dir.path() / "app/src/README.md", "x");
  call_tool(server);

  const std::string called = "validate_documentation_files called with workdir: " + dir.str();
  EXPECT_THAT(log.messages(), ::testing::ElementsAre(called,
                                                     "Documentation validation failed: Missing README.md in folders: ['" +
                                                         dir.str() + "/app/src']",
                                                     called, "Documentation validation passed"));
}

}  // namespace
}  // namespace rirorer::mcp::tools
