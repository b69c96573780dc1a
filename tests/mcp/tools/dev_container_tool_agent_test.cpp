// The dev-container tool server as the agent client serves it to the agent
// program (the stand-in, tests/programs/fake_claude.cpp): a wait for a
// background run blocked in the manager ends with the worker's exit, and the
// client's close then returns with nothing left running.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <stop_token>

#include "mcp/tools/dev_container_tool.hpp"
#include "support/agent_sdk/claude_sdk_client.hpp"
#include "support/agent_sdk/errors.hpp"
#include "testing/fake_agent_program.hpp"
#include "testing/fakes/services/devcontainer/fake_devcontainer_manager.hpp"
#include "testing/locations.hpp"

namespace rirorer::mcp::tools {
namespace {

using core::Json;
using rirorer::testing::FakeAgentProgram;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

TEST(DevContainerToolThroughTheAgentClient, TheWorkersExitEndsAWaitBlockedInTheManager) {
  FakeAgentProgram fake(rirorer::testing::fake_program_dir("fake_claude"));
  // The second call names the handle that the first is expected to return, so the two steps must
  // stay in this order.
  fake.set_scenario({{"steps", Json::array({FakeAgentProgram::tool_call_request(
                                                "dev_container", 1, "run_in_repo",
                                                {{"repo", "api"}, {"command", "meteor test"}, {"run_in_background", true}}),
                                            FakeAgentProgram::tool_call_request("dev_container", 2, "wait_for_repo_run",
                                                                                {{"handle_id", "h_00000001"}})})}});
  // One stop source stands for the worker's exit. Its token goes to both the manager and the
  // client, so a single request reaches the blocked wait and the receive together.
  std::stop_source exit;
  auto manager = std::make_shared<rirorer::testing::FakeDevContainerManager>();
  manager->add_repo("api", "/w/api");
  manager->hold_waits = true;
  manager->exit_token = exit.get_token();
  agent_sdk::ClaudeAgentOptions options;
  options.env = fake.env();
  options.mcp_servers = {{"dev_container", create_dev_container_server(manager)}};

  agent_sdk::ClaudeSDKClient client(options, exit.get_token());
  client.connect();
  client.query("Run the tests");
  // The stop may be requested only once the wait is held in the manager; an earlier one could end
  // the session before there was a blocked wait to release.
  ASSERT_TRUE(manager->await_held_waits(1, 20s)) << "the wait never reached the manager";
  exit.request_stop();
  EXPECT_THROW(client.receive(60s), agent_sdk::StopRequested);
  client.close();

  // The scripted wait gives no timeout, and the manager is called with 3600.
  EXPECT_THAT(manager->calls(), ElementsAre("start_in_repo api meteor test", "wait_for_run h_00000001 3600"));
  EXPECT_FALSE(manager->await_held_waits(1, 0ms)) << "the wait is still held";
  const auto pid = fake.record()["pid"].get<pid_t>();
  // Signal 0 delivers nothing and only asks whether the process exists. A child that had exited
  // but was not yet reaped would still be found, so ESRCH also shows that it was reaped.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH) << "the agent program is still there";
  auto answers = fake.record()["answers"];
  ASSERT_FALSE(answers.empty());
  // Only the background start's answer is checked; its tool result is JSON carried as text, hence
  // the comparison with a string.
  EXPECT_EQ(answers[0]["response"]["mcp_response"]["result"]["content"][0]["text"],
            R"({"status": "running", "repo": "api", "handle_id": "h_00000001", "output_file": "api/bg-1.log"})");
}

}  // namespace
}  // namespace rirorer::mcp::tools
