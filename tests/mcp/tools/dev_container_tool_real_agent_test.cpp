// The dev-container tool server as the real agent program (pinned, in
// tools/claude-code) calls it, its model scripted on loopback: the server is
// offered through the driver's tools provider, whose code-validation tools
// hold it over the manager's shared fake. Skipped when the program is not
// installed.
//
// The pinned program runs the in-process tool calls of one turn one after
// another and asks its next permission only once the call before has
// returned, so a run of it cannot show a call answered off the control
// thread; the tests of the agent client with the stand-in program
// (claude_sdk_client_test.cpp) show that.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mcp/tools/dev_container_tool.hpp"
#include "services/claudecode/agent_tools_provider.hpp"
#include "testing/fakes/services/claudecode/fake_code_validation_tools.hpp"
#include "testing/fakes/services/devcontainer/fake_devcontainer_manager.hpp"
#include "testing/services/claudecode/real_agent_query.hpp"
#include "testing/support/chat/fake_model_api.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::mcp::tools {
namespace {

namespace fs = std::filesystem;
using core::Json;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

const std::vector<std::string> kDevContainerTools = {"mcp__dev_container__run_in_repo",
                                                     "mcp__dev_container__kill_repo_run",
                                                     "mcp__dev_container__wait_for_repo_run"};

// The model's script: a push, a background run, then a wait for it of 30
// seconds together with a rebuild, which is not among the allowed tools, so
// the agent asks permission for it once the wait has returned.
chat::testing::Responder dev_container_script() {
  return [](const Json& body) -> std::optional<chat::testing::ScriptedAnswer> {
    const Json& tools = body.value("tools", Json());
    if (!tools.is_array() || tools.empty()) return chat::testing::ScriptedAnswer{.text = "ok"};
    std::set<std::string> answered;
    for (const auto& message : body.value("messages", Json::array()))
      for (const auto& block : message.value("content", Json::array()))
        if (block.is_object() && block.value("type", "") == "tool_result") answered.insert(block.value("tool_use_id", ""));
    using chat::testing::ScriptedAnswer;
    if (!answered.count("toolu_push"))
      return ScriptedAnswer{.text = "Pushing.",
                            .tool_calls = {{"toolu_push", "mcp__dev_container__run_in_repo",
                                            {{"repo", "api"}, {"command", "git push origin main"}}}}};
    if (!answered.count("toolu_start"))
      return ScriptedAnswer{.text = "Starting the tests.",
                            .tool_calls = {{"toolu_start", "mcp__dev_container__run_in_repo",
                                            {{"repo", "api"}, {"command", "make test"}, {"run_in_background", true}}}}};
    if (!answered.count("toolu_wait"))
      return ScriptedAnswer{
          .text = "Waiting for them, then rebuilding.",
          .tool_calls = {{"toolu_wait", "mcp__dev_container__wait_for_repo_run",
                          {{"handle_id", "h_00000001"}, {"timeout_seconds", 30}}},
                         {"toolu_rebuild", "mcp__dev_container__rebuild_repo", {{"repo", "api"}}}}};
    return ScriptedAnswer{.text = "All done."};
  };
}

TEST(DevContainerToolWithTheRealAgent, RefusesAPushAndPassesAHeldWaitsResult) {
  if (!rirorer::testing::RealAgentQuery::installed())
    GTEST_SKIP() << "the agent program is not installed (scripts/install-deps.sh)";
  rirorer::testing::TempDir work;
  chat::testing::FakeModelApi api;
  api.respond_with(dev_container_script());

  auto manager = std::make_shared<rirorer::testing::FakeDevContainerManager>();
  manager->add_repo("api", (work.path() / "api").string());
  manager->hold_waits = true;
  const services::claudecode::AgentToolsProvider provider(std::make_shared<rirorer::testing::FakeCodeValidationTools>(
      kDevContainerTools, agent_sdk::McpServers{{"dev_container", create_dev_container_server(manager)}}));

  // The wait is released once it is seen held in the manager.
  std::atomic<bool> held = false;
  std::jthread releaser([&] {
    held = manager->await_held_waits(1, 120s);
    manager->release_waits();
  });
  const rirorer::testing::RealAgentQuery agent(api.anthropic_base_url());
  services::claudecode::QueryArgs args = agent.args(work.str());
  args.allowed_tools = provider.get_allowed_tools();
  args.custom_mcp_servers = provider.create_mcp_servers(work.str());

  const auto response = agent.query(data::Prompt{"Real", "Run the tests in the container."}, args);

  ASSERT_TRUE(response.success) << response.error.value_or("");
  EXPECT_EQ(api.tool_result_text("toolu_push"),
            R"({"exit_code": 1, "repo": "api", "output_file": "", "output_tail": "Git `push` operations are not )"
            R"(allowed from agent shell tools. Commit, amend, and push operations are handled by the workflow )"
            R"(nodes.", "total_lines": 1, "output_truncated": false})");
  EXPECT_EQ(api.tool_result_text("toolu_start"),
            R"({"status": "running", "repo": "api", "handle_id": "h_00000001", "output_file": "api/bg-1.log"})");
  EXPECT_TRUE(held) << "the wait never reached the manager";
  EXPECT_EQ(api.tool_result_text("toolu_wait"),
            R"({"status": "completed", "handle_id": "h_00000001", "output_file": "api/bg-1.log", "output_tail": "", )"
            R"("total_lines": 0, "output_truncated": false, "exit_code": 0})");
  // The one permission asked, the rebuild's, and its advice reached the
  // model.
  EXPECT_THAT(agent.asked(), ElementsAre("mcp__dev_container__rebuild_repo"));
  EXPECT_EQ(api.tool_result_text("toolu_rebuild"),
            "You dont need this. A volume is mounted to the host repo path, so changes on the host are visible in the "
            "container immediately without rebuilds. Use run_in_repo with sed/cat to edit files in-place when needed.");
  EXPECT_THAT(manager->calls(), ElementsAre("start_in_repo api make test", "wait_for_run h_00000001 30"));
}

}  // namespace
}  // namespace rirorer::mcp::tools
