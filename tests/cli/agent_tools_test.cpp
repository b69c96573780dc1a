// The validator tool servers in the real agent's tools provider.
#include "cli/agent_tools.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "support/mcp/server.hpp"
#include "support/core/json_value.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::cli {
namespace {

using services::claudecode::AgentToolsProvider;
using ::testing::Contains;
using ::testing::ElementsAre;

TEST(AgentToolsTest, TheProviderListsBothValidatorsBoundToTheWorkdirOverTheSameTools) {
  rirorer::testing::TempDir workdir;
  const auto given = std::make_shared<AgentToolsProvider>();
  const auto provider = with_validator_servers(given);
  EXPECT_EQ(provider->tools(), given->tools());

  const agent_sdk::McpServers servers = provider->create_mcp_servers(workdir.str());
  std::vector<std::string> keys;
  for (const auto& [key, config] : servers) keys.push_back(key);
  ASSERT_THAT(keys, ElementsAre("pr_comments_validator", "documentation_validator", "sequential-thinking"));

  // Each validator is its own server under its key, checking the run's work directory.
  core::Json call = core::Json::parse(R"({"jsonrpc": "2.0", "id": 1, "method": "tools/call"})");
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& server = *std::get<std::shared_ptr<const mcp::SdkMcpServer>>(servers[i].second);
    EXPECT_EQ(server.name, keys[i]);
    call["params"] = {{"name", server.tools.at(0).name}, {"arguments", core::Json::object()}};
    const std::string text = mcp::handle_mcp_message(server, call)["result"]["content"][0]["text"];
    EXPECT_THAT(text, ::testing::StartsWith(R"({"valid": )")) << keys[i];
  }
  const std::vector<std::string> allowed = provider->get_allowed_tools();
  EXPECT_THAT(allowed, Contains("mcp__documentation_validator__validate_documentation_files"));
  EXPECT_THAT(allowed, Contains("mcp__pr_comments_validator__validate_pr_comments_replies"));
}

TEST(AgentToolsTest, WithoutAProviderTheStaticAnalysisToolsStay) {
  const auto provider = with_validator_servers(nullptr);
  EXPECT_NE(dynamic_cast<const services::claudecode::StaticAnalysisTools*>(provider->tools().get()), nullptr);
}

}  // namespace
}  // namespace rirorer::cli
