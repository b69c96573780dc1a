/*
 * Checks what two tool providers offer an agent: the static one gives no tool names and no
 * servers, the dev container one gives three names and builds its server through an injected
 * maker. CountingMaker takes that maker's place and counts its calls, which tells listing names,
 * where nothing is built, from listing servers, where a new one is built per call.
 */
#include "workflow/validation/code_validation_tools.hpp"

#include <memory>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/log_capture.hpp"

namespace rirorer::services::claudecode {
namespace {

using ::testing::ElementsAre;
using ServerPtr = std::shared_ptr<const mcp::SdkMcpServer>;

constexpr const char* kLogger = "rirorer.services.claudecode.code_validation_tools";

// Stands for the tool servers' factory: a new server object per call, all
// over one manager (here: one name).
struct CountingMaker {
  // The callable keeps a pointer to this object, so the maker must outlive the tools; the tests
  // declare it first for that. Copies of the callable still raise the one count.
  int made = 0;
  std::function<agent_sdk::McpServerConfig()> bound() {
    return [this] {
      ++made;
      return agent_sdk::McpServerConfig(std::make_shared<const mcp::SdkMcpServer>(mcp::SdkMcpServer{.name = "dev_container"}));
    };
  }
};

TEST(StaticAnalysisTools, AddNoNameAndNoServerAndLogNothing) {
  testing::LogCapture log(kLogger, logging::TRACE);
  // Built after the capture opens, so a line logged by the constructor would fail the test too.
  StaticAnalysisTools tools;
  EXPECT_TRUE(tools.allowed_tools().empty());
  EXPECT_TRUE(tools.mcp_servers().empty());
  EXPECT_TRUE(log.messages().empty());
}

TEST(DevContainerTools, ThreeNamesInOrderNeverTheRebuildAndEachCallANewList) {
  CountingMaker maker;
  DevContainerTools tools(maker.bound());
  std::vector<std::string> first = tools.allowed_tools();
  EXPECT_THAT(first, ElementsAre("mcp__dev_container__run_in_repo", "mcp__dev_container__kill_repo_run",
                                 "mcp__dev_container__wait_for_repo_run"));
  first.push_back("mcp__dev_container__rebuild_repo");
  const std::vector<std::string> second = tools.allowed_tools();
  EXPECT_EQ(second.size(), 3u) << "changing one list leaves the next alone";
  EXPECT_THAT(second, ::testing::Not(::testing::Contains("mcp__dev_container__rebuild_repo")));
  EXPECT_EQ(maker.made, 0) << "the names make no server";
}

TEST(DevContainerTools, EachServerListIsOneNewServerUnderDevContainerWithItsLine) {
  CountingMaker maker;
  DevContainerTools tools(maker.bound());
  testing::LogCapture log(kLogger, logging::TRACE);
  const agent_sdk::McpServers first = tools.mcp_servers();
  const agent_sdk::McpServers second = tools.mcp_servers();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0].first, "dev_container");
  EXPECT_EQ(second[0].first, DEV_CONTAINER_SERVER);
  // Both lists are still alive here, so different addresses do mean two servers.
  EXPECT_NE(std::get<ServerPtr>(first[0].second), std::get<ServerPtr>(second[0].second));
  EXPECT_EQ(maker.made, 2);
  EXPECT_EQ(log.messages(logging::DEBUG_UI),
            std::vector<std::string>(2, "Providing dev_container MCP server"));
}

TEST(DevContainerTools, AnErrorOfTheMakerPassesUnchanged) {
  // The return type is spelled out because a lambda that only throws would deduce void and not fit
  // the maker's type.
  DevContainerTools tools([]() -> agent_sdk::McpServerConfig { throw std::logic_error("no server"); });
  EXPECT_THROW(tools.mcp_servers(), std::logic_error);
}

}  // namespace
}  // namespace rirorer::services::claudecode
