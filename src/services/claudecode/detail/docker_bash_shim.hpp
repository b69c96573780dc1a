#pragma once
// Private to the coding-agent driver (tests may include it): the scope that
// sends the agent's shell commands into a docker container.
//
// It writes a "bash" script into a new private folder ("claude_docker_mock_*")
// and puts that folder first on the PATH of the agent program alone (in
// `options.env`), so `bash` looked up by name runs `docker exec` in the
// container. On every way out the previous environment of the options comes
// back and the folder is removed.
//
//   InvalidValueError  a container name outside docker's name grammar
//                      ([A-Za-z0-9][A-Za-z0-9_.-]*); the name is written
//                      into a shell script, so nothing else may pass
#include <functional>
#include <string>

#include "support/agent_sdk/options.hpp"

namespace rirorer::services::claudecode::detail {

// The script for a container, 19 lines.
std::string mock_bash_script(const std::string& container_name);

void mock_bash_for_docker(const std::string& container_name, agent_sdk::ClaudeAgentOptions& options,
                          const std::function<void(const std::string& mock_bash_path)>& block);

}  // namespace rirorer::services::claudecode::detail
