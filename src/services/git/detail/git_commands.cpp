#include "services/git/detail/git_commands.hpp"

#include <openssl/evp.h>

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "services/git/git_command_error.hpp"
#include "support/core/pytext.hpp"
#include "support/git/git_program.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::services::git {

namespace {

std::string base64(const std::string& text) {
  std::vector<unsigned char> out(4 * ((text.size() + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

using ::rirorer::git::add_config;

std::string describe_time_limit(std::chrono::nanoseconds limit) {
  return fmt::format("timed out after {:g} seconds", std::chrono::duration<double>(limit).count());
}

// "Git failed: " and git's standard error; when a signal ended git, which
// then often wrote nothing or only its first progress line, the signal on a
// line after it.
std::string describe_failure(const process::RunResult& result) {
  std::string text = "Git failed: " + result.stderr_text;
  if (result.status.signal) {
    if (!result.stderr_text.empty() && !result.stderr_text.ends_with('\n')) text += '\n';
    text += "Git was ended by " + result.status.describe();
  }
  return text;
}

// The work folder a command works on: `dir`, except for the commands that
// make a repository there.
std::optional<std::string> repository_of(const std::string& dir, const std::vector<std::string>& cmd) {
  const std::size_t at = ::rirorer::git::subcommand_index(cmd);
  if (at < cmd.size() && (cmd[at] == "clone" || cmd[at] == "init")) return std::nullopt;
  return dir;
}

}  // namespace

GitCommands::GitCommands(std::optional<std::string> token, std::chrono::nanoseconds time_limit,
                         std::string token_user)
    : token_(std::move(token)), time_limit_(time_limit), token_user_(std::move(token_user)) {}

std::string GitCommands::run_raw(const std::string& dir, const std::vector<std::string>& cmd,
                                 std::map<std::string, std::string> env, bool host_credentials) const {
  auto result = ::rirorer::git::run_git_program({.args = cmd,
                                                 .cwd = dir,
                                                 .env = std::move(env),
                                                 .timeout = time_limit_,
                                                 .repository = repository_of(dir, cmd),
                                                 .host_credentials = host_credentials});
  if (result.timed_out) throw GitCommandError("Git failed: " + describe_time_limit(time_limit_));
  if (!result.status.ok()) throw GitCommandError(utils::redact_secrets(describe_failure(result)));
  return std::move(result.stdout_text);
}

GitOutcome GitCommands::run_unchecked(const std::string& dir, const std::vector<std::string>& cmd) const {
  const auto result = ::rirorer::git::run_git_program(
      {.args = cmd, .cwd = dir, .timeout = time_limit_, .repository = repository_of(dir, cmd)});
  if (result.timed_out) throw GitCommandError("Git failed: " + describe_time_limit(time_limit_));
  const int exit_code = result.status.code ? *result.status.code : -result.status.signal.value_or(0);
  return {exit_code, utils::redact_secrets(result.stdout_text), utils::redact_secrets(result.stderr_text)};
}

std::string GitCommands::run(const std::string& dir, const std::vector<std::string>& cmd) const {
  return core::py_strip(run_raw(dir, cmd, {}, false));
}

std::string GitCommands::run_keep_leading(const std::string& dir, const std::vector<std::string>& cmd) const {
  return core::py_rstrip(run_raw(dir, cmd, {}, false));
}

std::string GitCommands::transfer(const std::string& dir, const std::vector<std::string>& cmd,
                                  RemoteCredentials credentials) const {
  return core::py_strip(run_raw(dir, cmd, transfer_environment(credentials), credentials == RemoteCredentials::Host));
}

std::map<std::string, std::string> GitCommands::transfer_environment(RemoteCredentials credentials) const {
  std::map<std::string, std::string> env;
  add_config(env, "http.lowSpeedLimit", std::to_string(TRANSFER_LOW_SPEED_LIMIT));
  add_config(env, "http.lowSpeedTime", std::to_string(TRANSFER_LOW_SPEED_SECONDS));
  if (credentials == RemoteCredentials::Token) {
    // Only the token may answer: an empty helper clears the host's list.
    add_config(env, "credential.helper", "");
    if (token_ && !token_->empty()) {
      add_config(env, "http.extraHeader", "Authorization: Basic " + base64(token_user_ + ":" + *token_));
      // git sends the header with every request of the command, also to the
      // host a redirect of its first request names: a redirect fails the
      // command instead ("The requested URL returned error: 302").
      add_config(env, "http.followRedirects", "false");
    }
  }
  return env;
}

}  // namespace rirorer::services::git
