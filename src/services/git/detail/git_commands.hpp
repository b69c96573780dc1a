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
// Every transfer names the URL git will use for it, the remote recorded for
// the folder, and the token's header when the road sends one. The runner
// (support/git/git_program.hpp, run_git_program) writes from them, in the
// command scope, everything that decides where a request goes and what it
// carries (proxy, resolve entries, sslVerify, extra headers, redirects,
// protocols), as it writes what git may run for every command; this service
// keeps the record, the address check (allowed_protocols), the token and
// the stall limits.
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

#include "support/git/git_program.hpp"

namespace rirorer::services::git {

enum class RemoteCredentials { Token, Host };

// The addresses a folder's remote leads to, after the operator's own
// rewrites (insteadOf, pushInsteadOf), without credentials.
struct RecordedRemote {
  std::string fetch_url;
  std::string push_url;
  // The operator's key that led each address there ("url.<base>.insteadOf",
  // "url.<base>.pushInsteadOf"); "" where none did.
  std::string fetch_rewrite = {};
  std::string push_rewrite = {};
  bool operator==(const RecordedRemote&) const = default;
};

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
inline constexpr std::string_view DEFAULT_TOKEN_USER = "git";  // a user name, not the git program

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
  // layer's errors as for run(). `env` adds variables for git, as a
  // temporary index (GIT_INDEX_FILE) is given.
  GitOutcome run_unchecked(const std::string& dir, const std::vector<std::string>& cmd,
                           std::map<std::string, std::string> env = {}) const;
  // A network command with the credential of the road, to `url`, the
  // address git uses for it. GitCommandError as for run(), and before git
  // starts when the URL's scheme is none that allowed_protocols allows.
  std::string transfer(const std::string& dir, const std::vector<std::string>& cmd, RemoteCredentials credentials,
                       const std::string& url) const;

  // The header a transfer of the road sends: the token's, as the user
  // token_user() with the token as password; none on the host road or
  // without a token.
  std::optional<std::string> authorization(RemoteCredentials credentials) const;
  // `url` as the operator's global and system configuration rewrite it for
  // fetches and for pushes of a repository at `folder`, resolved in a
  // scratch repository of the worker's own, so that no repository's
  // configuration takes part. A condition on the git folder's path
  // (includeIf "gitdir:") holds as it does for a clone there: where the
  // folder holds no repository yet, the operator's entries are read in a
  // scratch git folder made at <folder>/.git and removed again; where it
  // holds one, there, keeping the system and global scopes only. An
  // "onbranch:" condition sees no branch before the clone.
  RecordedRemote resolve_outside_repository(const std::string& url, const std::string& folder) const;
  // transfer() for a caller that reads the exit status and git's outputs
  // itself (registered secrets hidden); GitCommandError only when the time
  // limit runs out or the URL's scheme is not allowed.
  GitOutcome transfer_outcome(const std::string& dir, const std::vector<std::string>& cmd,
                              RemoteCredentials credentials, const std::string& url) const;
  const std::string& token_user() const { return token_user_; }

 private:
  // git as `invocation` says, in its cwd, with the service's time limit.
  std::string run_raw(::rirorer::git::GitInvocation invocation) const;
  // What a transfer of the road to `url` tells the runner; GitCommandError
  // when the URL's scheme is not allowed.
  ::rirorer::git::GitInvocation transfer_invocation(const std::string& dir, const std::vector<std::string>& cmd,
                                                    RemoteCredentials credentials, const std::string& url) const;
  // A run's status and outputs (registered secrets hidden); GitCommandError
  // when the time limit ran out.
  GitOutcome outcome_of(const process::RunResult& result) const;

  std::optional<std::string> token_;
  std::chrono::nanoseconds time_limit_;
  std::string token_user_;
};

// What a transfer to `url` may use: "https"; "http" for a plain-http
// remote (a loopback one among them); "file" for a local path or file://
// URL; "ssh" for an ssh remote, on the host road only. GitCommandError
// naming the scheme and the URL for anything else.
std::vector<std::string> allowed_protocols(const std::string& url, RemoteCredentials credentials);

}  // namespace rirorer::services::git
