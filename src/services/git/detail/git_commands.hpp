#pragma once
// How the host git service runs the `git` program: local commands, and the
// network transfers (clone, fetch, push) with the credential the road asks
// for. Private to the git service; its tests include it.
//
// | credential | what answers the server                                        |
// |------------|-----------------------------------------------------------------|
// | Token      | user "git" with the token as password, sent as an HTTP header   |
// |            | from the child's environment; the host's credential helpers are |
// |            | off; git follows no redirect, so the header reaches only the    |
// |            | remote's own address, and a remote that redirects fails the     |
// |            | command; without a token nothing is offered, so the server      |
// |            | refuses                                                         |
// | Host       | the host's own git set-up (credential helpers, SSH keys)        |
//
// The token never appears in an argument vector, a remote URL or a stored
// configuration. Every transfer also stops when the server stalls (git's
// low-speed limit), and every command is killed when it outlasts the
// service's time limit.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rirorer::services::git {

enum class RemoteCredentials { Token, Host };

// How a git command ended, for callers that read the exit status themselves.
struct GitOutcome {
  int exit_code = 0;  // minus the signal's number when a signal ended git
  std::string stdout_text;
  std::string stderr_text;
};

// Below this many bytes per second for the stall time, a transfer is given up.
inline constexpr int TRANSFER_LOW_SPEED_LIMIT = 1;
inline constexpr int TRANSFER_LOW_SPEED_SECONDS = 60;

// The user name sent with the token when none is given. GitHub takes any;
// the git-service factory passes the provider's own
// (ProviderDescription::token_user).
inline constexpr std::string_view DEFAULT_TOKEN_USER = "git";

class GitCommands {
 public:
  GitCommands(std::optional<std::string> token, std::chrono::nanoseconds time_limit,
              std::string token_user = std::string(DEFAULT_TOKEN_USER));

  // git <cmd...> in `dir`: the standard output without surrounding white
  // space. GitCommandError "Git failed: " with git's standard error on a
  // non-zero exit, and after it "Git was ended by signal 9 (SIGKILL)" when a
  // signal ended git; or the time-out when the time limit runs out; the
  // process layer's errors when git cannot be started in `dir`.
  std::string run(const std::string& dir, const std::vector<std::string>& cmd) const;
  // The same, with only trailing white space removed (for status listings,
  // whose first column may be a blank).
  std::string run_keep_leading(const std::string& dir, const std::vector<std::string>& cmd) const;
  // git <cmd...> in `dir` for a caller that reads the exit status itself:
  // the status and both outputs as git wrote them (registered secrets
  // hidden). GitCommandError only when the time limit runs out; the process
  // layer's errors as for run().
  GitOutcome run_unchecked(const std::string& dir, const std::vector<std::string>& cmd) const;
  // A network command with the credential of the road.
  std::string transfer(const std::string& dir, const std::vector<std::string>& cmd,
                       RemoteCredentials credentials) const;

  // The variables a transfer adds to the child's environment.
  std::map<std::string, std::string> transfer_environment(RemoteCredentials credentials) const;
  const std::string& token_user() const { return token_user_; }

 private:
  std::string run_raw(const std::string& dir, const std::vector<std::string>& cmd,
                      std::map<std::string, std::string> env, bool host_credentials) const;

  std::optional<std::string> token_;
  std::chrono::nanoseconds time_limit_;
  std::string token_user_;
};

}  // namespace rirorer::services::git
