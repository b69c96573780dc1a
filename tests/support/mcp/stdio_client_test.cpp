// The tool-server client against a stand-in server program that answers,
// refuses, ends during a call, never answers or speaks another protocol
// version: what each request ends with, and that no server is left behind.
#include "support/mcp/stdio_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/process/errors.hpp"
#include "testing/leftover_processes.hpp"
#include "testing/locations.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::mcp {
namespace {

using core::Json;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Each test starts its own server program in a mode that decides how it behaves. The folder passed
// to it as its last argument marks the process as belonging to this test.
class McpStdioClientTest : public ::testing::Test {
 protected:
  // The stand-in in `mode`, named by the test's folder.
  McpServerCommand stand_in(const std::string& mode) const {
    return {"stand-in", {rirorer::testing::test_program("stand_in_tool_server"), mode, folder_.str()}, {}};
  }

  // The search goes by the folder's path, so it can find a server the client has lost track of.
  std::vector<std::string> servers_left() const { return rirorer::testing::processes_naming(folder_.path()); }

  rirorer::testing::TempDir folder_;
};

std::vector<std::string> names(const std::vector<McpTool>& tools) {
  std::vector<std::string> listed;
  for (const McpTool& tool : tools) listed.push_back(tool.name);
  return listed;
}

// The tools have to come back as one list in the server's order, however many pages they were sent
// in.
TEST_F(McpStdioClientTest, ListsEveryPageCallsAToolAndLogsTheServersErrorOutput) {
  rirorer::testing::LogCapture log("rirorer.mcp");
  McpStdioClient client(stand_in("serving"));
  const std::vector<McpTool> tools = client.list_tools();
  EXPECT_THAT(names(tools), ElementsAre("echo", "end", "fail"));
  EXPECT_EQ(tools[0].description, "the echo tool");
  EXPECT_EQ(tools[0].input_schema.dump(), R"({"type":"object"})");
  EXPECT_EQ(client.call_tool("echo", {{"word", "a \"quoted\" word"}})["content"].dump(),
            R"([{"text":"{\"word\":\"a \\\"quoted\\\" word\"}","type":"text"}])");
  // Error output has a pipe of its own and no fixed order with the answers, so the line is waited
  // for instead of being looked up once.
  EXPECT_TRUE(log.wait_for("stand-in: stand-in up"));
  const std::optional<process::ExitStatus> status = client.close();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  // Closing again is harmless and gives the same exit status as the first time.
  EXPECT_EQ(client.close(), status);
  EXPECT_THAT(servers_left(), IsEmpty());
}

TEST_F(McpStdioClientTest, AnErrorAnswerFailsThatRequestAlone) {
  McpStdioClient client(stand_in("serving"));
  try {
    client.call_tool("fail", Json::object());
    FAIL() << "no error";
  } catch (const core::RuntimeError& error) {
    EXPECT_STREQ(error.what(), "The tool server stand-in refused tools/call: no such thing (code -32602)");
  }
  // The refusal was the answer to one request; the same client and server go on serving.
  EXPECT_EQ(client.call_tool("echo", Json::object())["content"][0]["text"], "{}");
}

// The error must tell the exit code and the last error output, since the server is gone and
// nothing more can be asked of it.
TEST_F(McpStdioClientTest, AServerEndingDuringACallFailsItAtOnceWithItsExitStatus) {
  McpStdioClient client(stand_in("serving"));
  try {
    client.call_tool("end", Json::object());
    FAIL() << "no error";
  } catch (const core::ConnectionError& error) {
    EXPECT_STREQ(error.what(),
                 "The tool server stand-in ended (exit code 3) before it answered tools/call; its last error output:\n"
                 "stand-in up\nending during a call");
  }
  // Later calls on the ended server fail with the same kind of error, and close still reports the
  // exit code 3.
  EXPECT_THROW(client.call_tool("echo", Json::object()), core::ConnectionError);
  EXPECT_EQ(client.close()->code, 3);
  EXPECT_THAT(servers_left(), IsEmpty());
}

TEST_F(McpStdioClientTest, ASilentServerTimesOutAndIsEndedThoughItOutlivesItsInput) {
  try {
    // The constructor itself does the initialize exchange, so the timeout comes out of it. No
    // client object exists then and its destructor does not run: the server has to be ended on the
    // way out of the constructor.
    McpStdioClient client(stand_in("silent"), McpClientTimeouts{.request = 200ms, .close = 100ms});
    FAIL() << "no error";
  } catch (const core::TimeoutError& error) {
    EXPECT_STREQ(error.what(), "The tool server stand-in did not answer initialize within 0.2 s");
  }
  EXPECT_THAT(servers_left(), IsEmpty());
}

TEST_F(McpStdioClientTest, AServerThatStopsReadingItsInputTimesOutOnARequestTooLargeForThePipe) {
  McpStdioClient client(stand_in("deaf"), McpClientTimeouts{.request = 300ms, .close = 100ms});
  // One mebibyte is more than a pipe holds by default on Linux (64 KiB), so the write cannot
  // finish while the server reads nothing. The request's time limit therefore has to cover the
  // sending as well as the wait for the answer.
  EXPECT_THAT([&] { client.call_tool("echo", {{"text", std::string(1 << 20, 'x')}}); },
              ::testing::ThrowsMessage<core::TimeoutError>(
                  "The tool server stand-in did not answer tools/call within 0.3 s"));
  EXPECT_THAT(servers_left(), IsEmpty());
}

// A server that answers with a version the client does not know is refused during construction,
// and its process must be gone afterwards.
TEST_F(McpStdioClientTest, AnotherProtocolVersionFailsTheStart) {
  EXPECT_THAT([&] { McpStdioClient client(stand_in("old-version")); },
              ::testing::ThrowsMessage<core::ConnectionError>(
                  "The tool server stand-in speaks protocol version \"1999-01-01\", which is not served here"));
  EXPECT_THAT(servers_left(), IsEmpty());
}

TEST_F(McpStdioClientTest, AProgramThatIsNotThereFailsTheStart) {
  // A missing program is reported as such, not as a server that ended early.
  EXPECT_THROW(McpStdioClient({"missing", {folder_.str() + "/no_such_server"}, {}}), process::ProgramNotFoundError);
}

TEST_F(McpStdioClientTest, ARequestAfterCloseIsRefused) {
  McpStdioClient client(stand_in("serving"));
  client.close();
  // The message names the request that was held back, so the caller can tell it never reached a
  // server.
  EXPECT_THAT([&] { client.list_tools(); },
              ::testing::ThrowsMessage<core::ConnectionError>(HasSubstr("is closed; tools/list not sent")));
}

}  // namespace
}  // namespace rirorer::mcp
