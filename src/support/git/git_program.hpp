#pragma once
// The one way this system starts the `git` program. git never waits for a
// person here: its input is /dev/null, it runs in a new session (no
// controlling terminal, so neither git nor ssh can prompt there), credential
// prompts are off (GIT_TERMINAL_PROMPT=0), and its messages are in English
// (LC_ALL=C), because callers read some of them. The program is run from its
// argument vector, never through a shell.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/process/process.hpp"

namespace rirorer::git {

struct GitInvocation {
  std::vector<std::string> args;   // after "git"
  std::optional<std::string> cwd;  // this program's folder when unset
  // Further variables for the child, on top of the inherited environment and
  // the fixed ones above (which they cannot override).
  std::map<std::string, std::string> env;
  // When it runs out, the child's tree is killed and the result says so.
  std::optional<std::chrono::nanoseconds> timeout;
  // What GIT_ALLOW_PROTOCOL lists; empty means https, http, ssh and file.
  // ext and fd are never allowed, whatever is given.
  std::vector<std::string> allowed_protocols;
};

// Runs git to its end. Fails only as process::run fails (git missing, a
// working folder that does not exist); the exit status is the caller's.
process::RunResult run_git_program(GitInvocation invocation);

}  // namespace rirorer::git
