#include "support/git/git_program.hpp"

#include <utility>

namespace rirorer::git {

process::RunResult run_git_program(GitInvocation invocation) {
  process::SpawnOptions options;
  options.argv = {"git"};
  options.argv.insert(options.argv.end(), invocation.args.begin(), invocation.args.end());
  options.cwd = std::move(invocation.cwd);
  options.env = std::move(invocation.env);
  options.env["GIT_TERMINAL_PROMPT"] = "0";
  options.env["LC_ALL"] = "C";
  options.stdin_mode = process::StdinMode::Null;
  options.group = process::GroupMode::NewSession;
  return process::run(std::move(options), invocation.timeout);
}

}  // namespace rirorer::git
