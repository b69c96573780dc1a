#pragma once
// The one way this system starts the `git` program on this machine. git
// never waits for a person here: its input is /dev/null, it runs in a new
// session (no controlling terminal, so neither git nor ssh can prompt
// there), credential prompts are off (GIT_TERMINAL_PROMPT=0), and its
// messages are in English (LC_ALL=C), because callers read some of them. The
// program is run from its argument vector, never through a shell.
//
// A repository's own configuration, hooks and attributes are written by the
// customer's code (it can write the clone's .git, in a container too), so
// every command gets, in its command scope and environment, the operator's
// own value or git's default for whatever could make git run a program,
// read another work tree or send a request elsewhere. This is the one place
// that writes them:
//
// | what                         | the command gets                                         |
// |------------------------------|----------------------------------------------------------|
// | hooks, fsmonitor             | core.hooksPath=/dev/null, core.fsmonitor=false            |
// | an alternate's refs          | core.alternateRefsCommand=true (none advertised; the      |
// |                              | alternate's objects are still used)                      |
// | signatures in log and show   | log.showSignature=false                                  |
// | transports                   | GIT_ALLOW_PROTOCOL: the invocation's list, or             |
// |                              | https:http:ssh:file; ext and fd never                    |
// | remote git programs          | where the repository names its own, a transfer gets git's |
// |                              | (--upload-pack, --receive-pack)                          |
// | askpass                      | core.askPass: the operator's (GIT_ASKPASS, configuration, |
// |                              | SSH_ASKPASS), else /bin/false                            |
// | ssh                          | GIT_SSH_COMMAND: the operator's GIT_SSH_COMMAND,          |
// |                              | core.sshCommand, GIT_SSH, else ssh                        |
// | credential helpers           | the list reset; with host_credentials the operator's own  |
// |                              | given again                                              |
// | filter drivers the           | clean, smudge and process empty, required=false; merge    |
// | repository or its            | drivers git's text merge; the operator's own drivers stay |
// | submodules' git folders      |                                                          |
// | define                       |                                                          |
// | http.proxy                   | the operator's proxy (see below), else empty: no proxy    |
// | http.curloptResolve          | emptied, then the operator's entries                      |
// | http.sslVerify               | true                                                     |
// | http.extraHeader             | without host_credentials emptied, then the invocation's   |
// |                              | authorization, scoped to its url only                    |
// | http.followRedirects         | false with an authorization                              |
// | work tree and git folder     | GIT_WORK_TREE and GIT_DIR of `repository`                 |
// | environment                  | without the worker's setting secrets and the model keys,  |
// |                              | and without inherited repository locations               |
//
// The http keys go unscoped to every command; a transfer that names its
// http(s) url gets each also scoped to it (http.<url>.<key>), with
// remote.origin.proxy and remote.<url>.proxy, because git takes the entry
// that matches the address best and a remote's own proxy before http.proxy.
// The proxy of such a transfer is the operator's http.proxy for the url,
// else the proxy variable of its scheme (https_proxy, HTTPS_PROXY; or
// http_proxy), then all_proxy, then ALL_PROXY: the first one set, an empty
// one meaning none, as git reads them. A command without a url gets the
// operator's unscoped http.proxy, else none. The TLS keys that name files
// (sslCAInfo, sslCert, ...) are left alone: the request reaches the
// recorded host, and an empty one breaks https.
//
// The operator's values are read as git's own commands read them, outside
// every repository: the system file, ~/.gitconfig and the XDG file both,
// and the operator's own command scope. They are read again whenever the
// variables they come from (HOME, GIT_CONFIG_GLOBAL, GIT_ASKPASS, ...) or
// one of those files (which file it is, its size and times; an absent one
// too) changes, so an edit between two tasks is seen; the proxy of a url is
// read for each transfer. Diffs and shows also need --no-ext-diff
// --no-textconv, which only the command line can say: their callers give
// them.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/process/process.hpp"

namespace rirorer::git {

struct GitInvocation {
  std::vector<std::string> args;   // after "git"
  std::optional<std::string> cwd;  // `repository` when unset, else this program's folder
  // Further variables for the child, on top of the inherited environment and
  // the fixed ones above (which they cannot override). Configuration given
  // through GIT_CONFIG_COUNT (add_config) is kept, after the operator's own.
  std::map<std::string, std::string> env;
  // When it runs out, the child's tree is killed and the result says so.
  std::optional<std::chrono::nanoseconds> timeout;
  // The work folder the command works on: git gets GIT_DIR=<its .git> (a
  // folder, or the git folder a linked worktree's .git file names) and
  // GIT_WORK_TREE=<it>. Unset for a command that makes a repository (clone,
  // init) or works outside one.
  std::optional<std::string> repository;
  // What GIT_ALLOW_PROTOCOL lists; empty means https:http:ssh:file.
  std::vector<std::string> allowed_protocols;
  // The operator's own credential helpers are given again (the host road's
  // transfers); otherwise the command has none.
  bool host_credentials = false;
  // The address a transfer goes to, as git will use it: where its requests
  // go is then pinned for that address too. Unset for a command that makes
  // no request, or one git sends to its repository's remote.
  std::optional<std::string> url;
  // The header that answers the server ("Authorization: ..."), sent to
  // `url` only; git then follows no redirect.
  std::optional<std::string> authorization;
};

// Runs git to its end, after the run's put-back of the operator's git
// configuration (operator_config_guard.hpp). Fails only as process::run
// fails (git missing, a working folder that does not exist), or with
// OperatorConfigError when that put-back could not be finished; the exit
// status is the caller's.
process::RunResult run_git_program(GitInvocation invocation);

// Appends one command-scope configuration entry to a child's variables
// (GIT_CONFIG_COUNT, GIT_CONFIG_KEY_<n>, GIT_CONFIG_VALUE_<n>), never stored.
void add_config(std::map<std::string, std::string>& env, const std::string& key, const std::string& value);

// Whether a configuration key, as `git config --list` names it (section
// and name lower-cased), is one of the family that steers what git runs or
// where it goes, which the operator's own configuration holds for the
// worker: url.*, http.*, remote.*, credential.*, filter.*, diff.*, merge.*,
// gpg.*, include.*, includeIf.*, and core.askPass, core.sshCommand,
// core.fsmonitor, core.hooksPath, core.attributesFile,
// core.alternateRefsCommand, init.templateDir, uploadpack.packObjectsHook.
bool steers_git(std::string_view key);

// The position of the subcommand in `args` (after git's own options, such
// as "-c <key>=<value>"); args.size() when there is none.
std::size_t subcommand_index(const std::vector<std::string>& args);

// The git folder of the work folder `folder`: <folder>/.git, or the folder
// that a linked worktree's .git file names ("gitdir: <path>", relative to
// `folder` unless absolute).
std::string git_folder_of(const std::string& folder);

}  // namespace rirorer::git
