// The dev-container tools' names, descriptions and input schemas as the
// coding agent reads them, word for word: the texts are the tools' contract
// with the agent. A schema's layout here is for reading; its key order is
// what the agent gets.
#include "mcp/tools/detail/dev_container_tool_texts.hpp"

namespace rirorer::mcp::tools::detail {

const std::array<DevContainerToolText, 4>& dev_container_tool_texts() {
  static const std::array<DevContainerToolText, 4> texts = {{
      {"run_in_repo",
       R"(Execute a shell command inside the devcontainer for a given repository. The command is run via `bash -c` so shell features (&&, ||, pipes, redirects, subshells) all work. The container is started automatically on the first call -- no separate startup step is needed. Use this to compile code, run tests, execute linters, or any other build/validation command in the customer's Docker environment. Returns JSON with fields: `exit_code`, `repo`, `output_file` (absolute path to the full stdout+stderr log on the host), `output_tail` (last ~200 lines), `total_lines`, and `output_truncated` (true when more than the tail fits in the log). When `output_truncated` is true, call run_in_repo again with `cat`, `tail`, `head`, `grep`, or `sed -n` against `output_file` to inspect the parts you need. If an unknown repo name is provided, the error response lists available repos.

BACKGROUND MODE: pass `run_in_background=true` to spawn the command detached and return immediately with `{status: 'running', handle_id, output_file}` instead of waiting for exit. Use this for long-running or potentially-hanging commands (e.g. `meteor test`, test suites that depend on chromedriver/selenium). `output_file` is a HOST path under `.pelverin/run_logs/<repo>/bg-<timestamp>.log` — poll it with the host-side `Read` or `Grep` tools (NOT with `run_in_repo("tail ...")`, which executes inside the container where the host log file is not visible). Terminate the run with `kill_repo_run(handle_id)`. The background spawn does not honor `timeout_seconds`.)",
       R"({
  "type": "object",
  "properties": {
    "repo": {
      "type": "string",
      "description": "Name of the repository to run the command in. Must match one of the configured repository names listed in the prompt."
    },
    "command": {
      "type": "string",
      "description": "The shell command to execute inside the container. Executed via `bash -c`, so pipes, &&, redirects, etc. are supported. Commands start in the project's workspace folder — use relative paths."
    },
    "timeout_seconds": {
      "type": "integer",
      "description": "Maximum time in seconds to wait for the command. Defaults to 300. Ignored when `run_in_background` is true.",
      "default": 300
    },
    "output_file_path": {
      "type": "string",
      "description": "Optional absolute path on the host to write the full stdout+stderr to. When omitted, a timestamped file under .pelverin/run_logs/<repo>/ is used and its path is returned in the response as `output_file`. The response always includes the last ~200 lines of output as `output_tail` — use the file path to read more when needed. Ignored when `run_in_background` is true; background runs always log to `.pelverin/run_logs/<repo>/bg-<timestamp>.log` on the host."
    },
    "run_in_background": {
      "type": "boolean",
      "description": "When true, spawn the command detached and return immediately with `{status: 'running', handle_id, output_file}`. `output_file` is a HOST path under `.pelverin/run_logs/<repo>/bg-<timestamp>.log` — poll progress with the host-side `Read` or `Grep` tools against that path (NOT with `run_in_repo(\"tail ...\")`, which executes inside the container where the host log file is not visible). Terminate with `kill_repo_run(handle_id)`. Defaults to false. The flag name matches Anthropic's official Bash tool vocabulary so the SDK's helpful error messages line up with what we accept here.",
      "default": false
    }
  },
  "required": ["repo", "command"]
})"},
      {"rebuild_repo",
       R"(Rebuild the container image for a repository so it picks up code changes made on the host. Source code is typically COPY-ed into the image at build time, so host-side edits are not visible inside the container until the image is rebuilt. After a successful rebuild, the next run_in_repo call will automatically start a fresh container from the new image. Use this when in-container edits (via run_in_repo with sed/cat) are impractical -- e.g. new dependencies, large refactors, or many files changed. Returns JSON with fields: `exit_code`, `repo`, `output_file` (absolute path to the full build log on the host), `output_tail` (last ~200 lines), `total_lines`, and `output_truncated`. When the rebuild fails, grep or tail `output_file` via run_in_repo to inspect the full log.)",
       R"({
  "type": "object",
  "properties": {
    "repo": {
      "type": "string",
      "description": "Name of the repository to rebuild. Must match one of the configured repository names listed in the prompt."
    },
    "timeout_seconds": {
      "type": "integer",
      "description": "Maximum time in seconds to wait for the rebuild. Defaults to 1800.",
      "default": 1800
    },
    "output_file_path": {
      "type": "string",
      "description": "Optional absolute path on the host to write the full build log to. When omitted, a timestamped file under .pelverin/run_logs/<repo>/ is used and its path is returned in the response as `output_file`."
    }
  },
  "required": ["repo"]
})"},
      {"kill_repo_run",
       R"(Terminate a background `run_in_repo` invocation by its handle_id. Sends SIGTERM to the entire process group inside the container, then escalates to SIGKILL if the process does not exit within the grace period. Use this to stop a hanging test run (e.g. `meteor test` waiting on chromedriver) once you have decided it will not recover. Returns JSON with fields: `status` ("killed" when the handle existed, "unknown_handle" otherwise), and `handle_id`.)",
       R"({
  "type": "object",
  "properties": {
    "handle_id": {
      "type": "string",
      "description": "The handle_id returned by a prior `run_in_repo` call with `run_in_background=true`."
    }
  },
  "required": ["handle_id"]
})"},
      {"wait_for_repo_run",
       R"(Block until a background `run_in_repo` invocation completes or times out. Use this after launching a long test run with `run_in_background=true` instead of polling the log across many agent turns. Returns JSON with fields: `status` (`completed`, `timeout`, or `unknown_handle`), `handle_id`, `output_file`, `output_tail` (last ~200 lines), `total_lines`, `output_truncated`, and on completion `exit_code`. On timeout the run is terminated via SIGTERM/SIGKILL.)",
       R"({
  "type": "object",
  "properties": {
    "handle_id": {
      "type": "string",
      "description": "The handle_id returned by a prior `run_in_repo` call with `run_in_background=true`."
    },
    "timeout_seconds": {
      "type": "integer",
      "description": "Maximum seconds to wait for the background run to finish. Defaults to 3600 (1 hour).",
      "default": 3600
    }
  },
  "required": ["handle_id"]
})"},
  }};
  return texts;
}

const std::string_view REBUILD_REPO_ADVICE =
    "You dont need this. A volume is mounted to the host repo path, so changes on the host are visible in the "
    "container immediately without rebuilds. Use run_in_repo with sed/cat to edit files in-place when needed.";

}  // namespace rirorer::mcp::tools::detail
