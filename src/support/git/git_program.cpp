#include "support/git/git_program.hpp"

#include <utility>

namespace rirorer::git {

namespace {

std::string allowed_protocol_list(const std::vector<std::string>& asked) {
  if (asked.empty()) return "https:http:ssh:file";
  std::string list;
  for (const std::string& protocol : asked) {
    // Both run a program of the repository's choosing.
    if (protocol == "ext" || protocol == "fd") continue;
    if (!list.empty()) list += ':';
    list += protocol;
  }
  return list;
}

}  // namespace

process::RunResult run_git_program(GitInvocation invocation) {
  process::SpawnOptions options;
  options.argv = {"git"};
  options.argv.insert(options.argv.end(), invocation.args.begin(), invocation.args.end());
  options.cwd = std::move(invocation.cwd);
  options.env = std::move(invocation.env);
  options.env["GIT_TERMINAL_PROMPT"] = "0";
  options.env["LC_ALL"] = "C";
  options.env["GIT_ALLOW_PROTOCOL"] = allowed_protocol_list(invocation.allowed_protocols);
  options.stdin_mode = process::StdinMode::Null;
  options.group = process::GroupMode::NewSession;
  return process::run(std::move(options), invocation.timeout);
}

}  // namespace rirorer::git
