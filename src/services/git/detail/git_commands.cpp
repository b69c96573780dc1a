/*
 * Runs git commands in a folder under a time limit and turns their results into text, outcomes or
 * GitCommandError. Plain commands go through run_raw, which throws on a non-zero exit; the
 * unchecked and outcome forms hand the exit code back. Commands that talk to a remote are built by
 * transfer_invocation, which adds the permitted protocols, the stall limits and the authorization
 * header. resolve_outside_repository works out what a remote address becomes under the operator's
 * rewrites, in a scratch repository of its own.
 */
#include "services/git/detail/git_commands.hpp"

#include <openssl/evp.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "services/git/git_command_error.hpp"
#include "services/git/operator_rewrites.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/git/git_program.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::services::git {

namespace {

std::string base64(const std::string& text) {
  // Every 3 bytes begun take 4 characters, and EVP_EncodeBlock adds a terminating zero: 4 bytes of
  // text need 8 + 1. The returned count leaves the zero out.
  std::vector<unsigned char> out(4 * ((text.size() + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

using ::rirorer::git::add_config;

// The scheme git reads in a remote address: "https", "ssh" (also the
// scp-like host:path form), "file" (also a plain path), or the transport a
// "<transport>::<address>" or "<scheme>://" form names.
std::string scheme_of(const std::string& url) {
  // A separator counts only before the first slash, so "./a:b" is a path while
  // "git@host:team/repo" is ssh. Without a slash, npos is larger than any position found and the
  // tests still hold.
  const std::size_t slash = url.find('/');
  // Looked for before the single colon below, which would otherwise take "ext::address" for the
  // scp-like form.
  if (const std::size_t helper = url.find("::"); helper != std::string::npos && helper < slash)
    return url.substr(0, helper);
  if (const std::size_t sep = url.find("://"); sep != std::string::npos && sep < slash) {
    const std::string scheme = url.substr(0, sep);
    return scheme == "git+ssh" || scheme == "ssh+git" ? "ssh" : scheme;
  }
  const std::size_t colon = url.find(':');
  if (colon != std::string::npos && colon < slash) return "ssh";
  return "file";
}

// A folder of the worker's own for one resolution, removed with its guard.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "rirorer-remote-XXXXXX").string();
    // mkdtemp replaces the six X in place, so name holds the real folder afterwards. If it fails,
    // the constructor throws and the destructor does not run, so nothing is removed.
    if (::mkdtemp(name.data()) == nullptr) core::throw_os_error(errno, "Cannot make " + name);
    path_ = name;
  }
  ~ScratchFolder() {
    // The error_code form reports a failed removal here instead of throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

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

// What git wrote to its standard output; GitCommandError when the time
// limit ran out or git ended other than with 0.
std::string output_of(process::RunResult result, std::chrono::nanoseconds limit) {
  // Tested first, so that a run past its limit is reported as a time-out whatever status it ended
  // with.
  if (result.timed_out) throw GitCommandError("Git failed: " + describe_time_limit(limit));
  // Git's messages can repeat an address with its credentials, so the text passes through
  // redact_secrets before it enters the exception. The standard output below is returned as git
  // wrote it.
  if (!result.status.ok()) throw GitCommandError(utils::redact_secrets(describe_failure(result)));
  return std::move(result.stdout_text);
}

// The work folder a command works on: `dir`, except for the commands that
// make a repository there.
std::optional<std::string> repository_of(const std::string& dir, const std::vector<std::string>& cmd) {
  const std::size_t at = ::rirorer::git::subcommand_index(cmd);
  // For clone and init the repository does not exist in the folder yet, so none is named. The
  // bound check covers a command without a subcommand.
  if (at < cmd.size() && (cmd[at] == "clone" || cmd[at] == "init")) return std::nullopt;
  return dir;
}

}  // namespace

GitCommands::GitCommands(std::optional<std::string> token, std::chrono::nanoseconds time_limit,
                         std::string token_user)
    : token_(std::move(token)), time_limit_(time_limit), token_user_(std::move(token_user)) {}

std::string GitCommands::run_raw(::rirorer::git::GitInvocation invocation) const {
  invocation.timeout = time_limit_;
  // cwd is dereferenced, so callers must set it. This overwrites any time limit and repository the
  // invocation came with.
  invocation.repository = repository_of(*invocation.cwd, invocation.args);
  return output_of(::rirorer::git::run_git_program(std::move(invocation)), time_limit_);
}

GitOutcome GitCommands::outcome_of(const process::RunResult& result) const {
  // A time-out throws even on the roads that hand failures back, since there is no exit code of
  // git's own to report.
  if (result.timed_out) throw GitCommandError("Git failed: " + describe_time_limit(time_limit_));
  // An exit with 1 gives 1 and an end by signal 15 gives -15, so the caller can tell the two apart
  // by the sign.
  const int exit_code = result.status.code ? *result.status.code : -result.status.signal.value_or(0);
  return {exit_code, utils::redact_secrets(result.stdout_text), utils::redact_secrets(result.stderr_text)};
}

GitOutcome GitCommands::run_unchecked(const std::string& dir, const std::vector<std::string>& cmd,
                                      std::map<std::string, std::string> env) const {
  return outcome_of(::rirorer::git::run_git_program(
      {.args = cmd, .cwd = dir, .env = std::move(env), .timeout = time_limit_, .repository = repository_of(dir, cmd)}));
}

std::string GitCommands::run(const std::string& dir, const std::vector<std::string>& cmd) const {
  // White space is stripped at both ends, which suits single values such as a commit id.
  return core::py_strip(run_raw({.args = cmd, .cwd = dir}));
}

std::string GitCommands::run_keep_leading(const std::string& dir, const std::vector<std::string>& cmd) const {
  // Only the end is stripped, for output whose first column may be a space, as in the " M file"
  // lines of a short status.
  return core::py_rstrip(run_raw({.args = cmd, .cwd = dir}));
}

::rirorer::git::GitInvocation GitCommands::transfer_invocation(const std::string& dir,
                                                               const std::vector<std::string>& cmd,
                                                               RemoteCredentials credentials,
                                                               const std::string& url) const {
  // Worked out first: an address with a forbidden scheme throws here, before git is started.
  std::vector<std::string> protocols = allowed_protocols(url, credentials);
  std::map<std::string, std::string> env;
  // Git gives up an HTTP transfer that stays below this many bytes a second for the number of
  // seconds set next, so a stalled one ends before the overall time limit if that is longer.
  add_config(env, "http.lowSpeedLimit", std::to_string(TRANSFER_LOW_SPEED_LIMIT));
  add_config(env, "http.lowSpeedTime", std::to_string(TRANSFER_LOW_SPEED_SECONDS));
  return {.args = cmd,
          .cwd = dir,
          .env = std::move(env),
          .timeout = time_limit_,
          .repository = repository_of(dir, cmd),
          .allowed_protocols = std::move(protocols),
          .host_credentials = credentials == RemoteCredentials::Host,
          .url = url,
          .authorization = authorization(credentials)};
}

std::string GitCommands::transfer(const std::string& dir, const std::vector<std::string>& cmd,
                                  RemoteCredentials credentials, const std::string& url) const {
  return core::py_strip(run_raw(transfer_invocation(dir, cmd, credentials, url)));
}

GitOutcome GitCommands::transfer_outcome(const std::string& dir, const std::vector<std::string>& cmd,
                                        RemoteCredentials credentials, const std::string& url) const {
  return outcome_of(::rirorer::git::run_git_program(transfer_invocation(dir, cmd, credentials, url)));
}

std::optional<std::string> GitCommands::authorization(RemoteCredentials credentials) const {
  // No header on the host road, nor when the token is absent or empty.
  if (credentials != RemoteCredentials::Token || !token_ || token_->empty()) return std::nullopt;
  return "Authorization: Basic " + base64(token_user_ + ":" + *token_);
}

RecordedRemote GitCommands::resolve_outside_repository(const std::string& url, const std::string& folder) const {
  // The operator's rewrites as they hold at the folder, and nothing else:
  // the scratch repository reads no configuration file.
  const std::vector<AddressRewrite> rewrites = operator_rewrites_at(folder, time_limit_);
  // Removed when the function returns or throws, so a failing git command leaves no scratch
  // repository behind on purpose.
  const ScratchFolder scratch;
  const auto resolved = [&](const std::vector<std::string>& cmd) {
    return core::py_strip(output_of(::rirorer::git::run_git_program(
                                        {.args = cmd, .cwd = scratch.path(), .env = only_these_rewrites(rewrites),
                                         .timeout = time_limit_}),
                                    time_limit_));
  };
  // The empty template keeps git from copying its template folder, with any hooks or configuration
  // in it, into the scratch repository.
  resolved({"init", "-q", "--bare", "--template=", "."});
  // `git remote` takes only a remote that a configuration file names.
  resolved({"config", "remote.origin.url", url});
  // get-url prints the address after rewriting, and --push the one a push would use. The two can
  // differ, as git has rewrites that apply to pushes alone.
  RecordedRemote remote{resolved({"remote", "get-url", "origin"}), resolved({"remote", "get-url", "--push", "origin"})};
  // The rule behind each address is looked up from the address before and after rewriting; the
  // last argument is false for the fetch address and true for the push address.
  remote.fetch_rewrite = rewrite_key(rewrites, url, remote.fetch_url, false);
  remote.push_rewrite = rewrite_key(rewrites, url, remote.push_url, true);
  return remote;
}

std::vector<std::string> allowed_protocols(const std::string& url, RemoteCredentials credentials) {
  const std::string scheme = scheme_of(url);
  if (scheme == "https" || scheme == "http" || scheme == "file") return {scheme};
  // "git@host:team/repo" gives {"ssh"} with Host and throws with Token, as a token sent in an HTTP
  // header is of no use to ssh. A helper form such as "ext::address" throws with either.
  if (scheme == "ssh" && credentials == RemoteCredentials::Host) return {scheme};
  throw GitCommandError("The remote " + utils::redact_secrets(url) + " uses '" + scheme +
                        "', which no transfer of this road may use (https, http, file" +
                        (credentials == RemoteCredentials::Host ? ", ssh)" : "; ssh on the host road only)"));
}

}  // namespace rirorer::services::git
