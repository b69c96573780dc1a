#include "testing/services/claudecode/real_agent_query.hpp"

#include <cstdlib>
#include <filesystem>
#include <stop_token>

#include "support/agent_sdk/claude_sdk_client.hpp"
#include "support/core/clock.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/locations.hpp"

namespace rirorer::testing {

bool RealAgentQuery::installed() { return std::filesystem::exists(agent_tools_dir() + "/claude"); }

RealAgentQuery::RealAgentQuery(std::string anthropic_base_url) : anthropic_base_url_(std::move(anthropic_base_url)) {}

services::claudecode::QueryArgs RealAgentQuery::args(const std::string& path) const {
  services::claudecode::QueryArgs args;
  args.path = path;
  args.permission_handler = [asked = asked_](const std::string& tool, const core::Json&,
                                             const agent_sdk::ToolPermissionContext&) -> agent_sdk::PermissionResult {
    std::lock_guard lock(asked->mutex);
    asked->tools.push_back(tool);
    return agent_sdk::PermissionResultAllow{};
  };
  const char* search_path = std::getenv("PATH");
  args.env = {{"ANTHROPIC_BASE_URL", anthropic_base_url_},
              {"ANTHROPIC_API_KEY", "sk-ant-test"},
              {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
              {"NO_PROXY", "127.0.0.1,localhost"},
              {"HOME", home_.str()},
              {"PATH", agent_tools_dir() + ":" + (search_path ? search_path : "/usr/bin:/bin")}};
  args.timeout_config.timeout_seconds = 300;
  args.timeout_config.timeout_next_message_seconds = 120;
  return args;
}

services::claudecode::ClaudeResponse RealAgentQuery::query(const data::Prompt& prompt,
                                                           const services::claudecode::QueryArgs& args) const {
  agent_sdk::ClaudeSDKClientFactory clients;
  core::SystemClock clock;
  RecordingSleeper sleeper;
  std::stop_source stop;
  return services::claudecode::ClaudeCodeSdkHelper(clients, clock, sleeper, stop.get_token()).query(prompt, args);
}

std::vector<std::string> RealAgentQuery::asked() const {
  std::lock_guard lock(asked_->mutex);
  return asked_->tools;
}

}  // namespace rirorer::testing
