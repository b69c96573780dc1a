#pragma once
// The coding agent's tools on the dev containers of a task's repositories:
// the in-process tool server "dev_container" (version "1.0.0") over the
// task's dev-container manager, which owns the containers, the run logs and
// the background runs. Every call of the factory makes a new server over the
// same manager; the server holds nothing else.
//
// | tool              | calls                 | answers with the JSON text of                      |
// |-------------------|-----------------------|----------------------------------------------------|
// | run_in_repo       | run_in_repo           | the manager's result, keys and order kept          |
// |   in background   | start_in_repo         | {"status": "running", "repo", "handle_id",         |
// |                   |                       | "output_file"}                                      |
// | rebuild_repo      | nothing               | a fixed advice text (plain), for any repository    |
// | kill_repo_run     | kill_run              | {"status": "killed" / "unknown_handle",            |
// |                   |                       | "handle_id"}                                        |
// | wait_for_repo_run | wait_for_run          | the manager's result, keys and order kept          |
//
// A command that runs a mutating git subcommand (by the text test of
// get_git_command_denial_reason) is refused before the manager is asked:
// exit_code 1 with the reason as output_tail and total_lines 1, or in the
// background status "error" with the reason as error. A manager call that
// throws is answered in the tool's own form, exit_code 1 or status "error",
// with a text naming what failed (running, starting, killing or waiting for
// a run) and the message. An argument of the wrong kind (a number as `repo`,
// a text as `timeout_seconds`) is answered the same way, naming the
// argument, and never reaches the manager. Missing arguments take their
// defaults (""; the time-outs 300 and 3600); `run_in_background` counts by
// Python truthiness ("false" is true, 0 and "" are false). Nothing is
// raised to the agent.
//
// Each call logs through this module's plain logger: the invocation with
// its values, the refusal or failure, and the outcome with the time taken.
//
// The handlers block for as long as the manager does (a wait may take an
// hour): the agent client runs each tool call on a thread of its own.
#include <memory>

#include "services/devcontainer/devcontainer_manager.hpp"
#include "support/agent_sdk/options.hpp"

namespace rirorer::mcp::tools {

agent_sdk::McpServerConfig create_dev_container_server(
    std::shared_ptr<services::devcontainer::DevContainerManager> manager);

}  // namespace rirorer::mcp::tools
