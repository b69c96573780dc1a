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
#include "cli/dev_container_road.hpp"
#include "workflow/validation/code_validation_tools.hpp"
#include "testing/fakes/services/devcontainer/fake_devcontainer_manager.hpp"

namespace rirorer::cli {
namespace {

using services::claudecode::AgentToolsProvider;
using ::testing::Contains;
using ::testing::ElementsAre;

// The provider made here wraps the given one. `tools()` returns a pointer, so the equality below
// means that both share one tools object, not merely equal ones.
TEST(AgentToolsTest, TheProviderListsBothValidatorsBoundToTheWorkdirOverTheSameTools) {
  rirorer::testing::TempDir workdir;
  const auto given = std::make_shared<AgentToolsProvider>();
  const auto provider = with_validator_servers(given);
  EXPECT_EQ(provider->tools(), given->tools());

  const agent_sdk::McpServers servers = provider->create_mcp_servers(workdir.str());
  std::vector<std::string> keys;
  for (const auto& [key, config] : servers) keys.push_back(key);
  // An ASSERT, since the loop below indexes `servers` and `keys` by position and relies on the two
  // validators coming first.
  ASSERT_THAT(keys, ElementsAre("pr_comments_validator", "documentation_validator", "sequential-thinking"));

  // Each validator is its own server under its key, checking the run's work directory.
  core::Json call = core::Json::parse(R"({"jsonrpc": "2.0", "id": 1, "method": "tools/call"})");
  // Only entries 0 and 1 are opened as in-process servers. `std::get` throws if an entry holds
  // another kind of configuration, which fails the test.
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& server = *std::get<std::shared_ptr<const mcp::SdkMcpServer>>(servers[i].second);
    EXPECT_EQ(server.name, keys[i]);
    // The tool's name is read from the server itself, and `at(0)` throws if it offers none. The
    // arguments stay empty, so the call names no directory.
    call["params"] = {{"name", server.tools.at(0).name}, {"arguments", core::Json::object()}};
    const std::string text = mcp::handle_mcp_message(server, call)["result"]["content"][0]["text"];
    // The text is itself JSON. Only its start is compared, so a verdict of true or false passes
    // alike: what counts is that the validator ran and answered.
    EXPECT_THAT(text, ::testing::StartsWith(R"({"valid": )")) << keys[i];
  }
  const std::vector<std::string> allowed = provider->get_allowed_tools();
  // An allowed name joins the server's key and the tool's name: `documentation_validator` and
  // `validate_documentation_files` give the name below.
  EXPECT_THAT(allowed, Contains("mcp__documentation_validator__validate_documentation_files"));
  EXPECT_THAT(allowed, Contains("mcp__pr_comments_validator__validate_pr_comments_replies"));
}

TEST(AgentToolsTest, WithoutAProviderTheStaticAnalysisToolsStay) {
  const auto provider = with_validator_servers(nullptr);
  // The cast yields null for another type and also for a null `tools()`, so this one check covers
  // both.
  EXPECT_NE(dynamic_cast<const services::claudecode::StaticAnalysisTools*>(provider->tools().get()), nullptr);
}

// The dev-container road's tools as the real agent gets them: the
// validators and the dev_container server over the task's manager from the
// start, and of its three tools only the wait while it implements.
TEST(AgentToolsTest, TheDevContainerToolsStayBesideTheValidators) {
  rirorer::testing::TempDir workdir;
  auto manager = std::make_shared<rirorer::testing::FakeDevContainerManager>();
  const auto maker = dev_container_server_maker();
  // The lambda holds copies of both shared pointers, so the maker and the manager live as long as
  // the tools do. The test keeps its own `manager` to read the recorded calls.
  const auto tools = std::make_shared<services::claudecode::DevContainerTools>([maker, manager] { return maker->make(manager); });
  const auto provider = with_validator_servers(std::make_shared<AgentToolsProvider>(tools));

  const agent_sdk::McpServers servers = provider->create_mcp_servers(workdir.str());
  std::vector<std::string> keys;
  for (const auto& [key, config] : servers) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("pr_comments_validator", "documentation_validator", "sequential-thinking",
                                "dev_container"));
  const auto& server = *std::get<std::shared_ptr<const mcp::SdkMcpServer>>(servers.back().second);
  EXPECT_EQ(server.name, "dev_container");
  core::Json call = core::Json::parse(R"({"jsonrpc": "2.0", "id": 1, "method": "tools/call"})");
  // The reply is ignored. The proof is the fake manager's record: the handle `h_1` must arrive
  // there as `kill_run h_1`.
  call["params"] = {{"name", "kill_repo_run"}, {"arguments", {{"handle_id", "h_1"}}}};
  mcp::handle_mcp_message(server, call);
  EXPECT_EQ(manager->calls(), std::vector<std::string>{"kill_run h_1"}) << "the server works on the task's manager";

  const std::vector<std::string> implementing = provider->get_allowed_tools("IMPLEMENT_PROMPT");
  std::vector<std::string> dev_container_names;
  for (const auto& name : implementing)
    if (name.starts_with("mcp__dev_container__")) dev_container_names.push_back(name);
  EXPECT_THAT(dev_container_names, ElementsAre("mcp__dev_container__wait_for_repo_run"));
  const std::vector<std::string> planning = provider->get_allowed_tools("DEBUG_AND_PLAN_PROMPT");
  // Compares the list's last three names in order, so a tool added after them fails here. The list
  // must hold at least three names for `end() - 3` to be valid.
  EXPECT_THAT(std::vector<std::string>(planning.end() - 3, planning.end()),
              ElementsAre("mcp__dev_container__run_in_repo", "mcp__dev_container__kill_repo_run",
                          "mcp__dev_container__wait_for_repo_run"));
}

}  // namespace
}  // namespace rirorer::cli
