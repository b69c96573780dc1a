#pragma once
// The "pr_comments_validator" tool server: its one tool
// "validate_pr_comments_replies" runs the strict check of the review-replies
// file of the work directory given here and answers {"valid": true} or
// {"valid": false, "error": <the first failure>} (validator_tool_server.hpp).
#include <string>

#include "support/agent_sdk/options.hpp"

namespace rirorer::mcp::tools {

agent_sdk::McpServerConfig create_pr_comments_validator_server(const std::string& workdir);

}  // namespace rirorer::mcp::tools
