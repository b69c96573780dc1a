/*
 * Looks for conditions that let the worker start but would cost it tasks later, and words each as
 * a warning with its remedy. The work-folder, pull-request and address-rewrite functions look at
 * once and return their texts, while missing_program_checks hands back closures that look only
 * when called. In both styles an empty optional or list means there is nothing to report. Nothing
 * is printed or logged here; that is left to the caller.
 */
#include "cli/startup_warnings.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "services/claudecode/ast_grep_env.hpp"
#include "services/devcontainer/helpers/devcontainer_cli.hpp"
#include "services/git/operator_rewrites.hpp"
#include "services/quorvelta/cli/quorvelta_cli_service_impl.hpp"
#include "support/core/pytext.hpp"
#include "support/process/process.hpp"
#include "utils/docker_cli.hpp"
#include "utils/program_location.hpp"
#include "utils/worker_credentials.hpp"

namespace rirorer::cli {
namespace {

namespace fs = std::filesystem;

// Every program that npm installs comes the same way.
constexpr const char* kFromInstallDeps =
    "Install it with scripts/install-deps.sh and append tools/claude-code/node_modules/.bin to PATH.";

// A read of the operator's git configuration.
constexpr std::chrono::seconds kGitConfigReadTimeout{30};

// `docker compose version` needs no engine; a client without the plug-in
// answers at once.
constexpr std::chrono::seconds kComposeCheckTimeout{30};

// An unset PATH gives an empty string, since building a std::string from getenv's null pointer
// would be undefined behaviour.
std::string search_path() {
  const char* path = std::getenv("PATH");
  return path ? std::string(path) : std::string();
}

// Searches the path composed for the agent from the ast-grep location and PATH, not PATH alone, so
// the answer matches that composed path.
bool agent_program_found() {
  return process::find_program("claude",
                               services::claudecode::agent_search_path(services::claudecode::resolve_ast_grep_bin(),
                                                                       search_path()))
      .has_value();
}

// The programs looked at get what a task's docker and dev-container
// commands get: this program's environment without the worker's secrets.
std::map<std::string, std::string> checked_program_environment() {
  return utils::environment_without_credentials(utils::RegisteredSecrets::Drop);
}

// Why `docker compose` cannot run, or nothing when it can.
std::optional<std::string> compose_failure() {
  // Copied into a vector because the shared command constant must stay as it is while "version" is
  // appended.
  std::vector<std::string> argv(utils::DOCKER_COMPOSE_CMD.begin(), utils::DOCKER_COMPOSE_CMD.end());
  argv.push_back("version");
  process::SpawnOptions options;
  options.argv = std::move(argv);
  options.env = checked_program_environment();
  // The map above is then the whole environment; inheriting would bring back the secrets just left
  // out.
  options.inherit_env = false;
  options.group = process::GroupMode::NewSession;
  try {
    const process::RunResult result = process::run(std::move(options), kComposeCheckTimeout);
    // The returned text is a clause that the warning puts in brackets, as in "it timed out after
    // 30 seconds". The time-out is tested before the status so that it gets its own wording. Only
    // a missing docker program is caught below; other exceptions reach whoever runs the check.
    if (result.ok()) return std::nullopt;
    if (result.timed_out) return "it timed out after " + std::to_string(kComposeCheckTimeout.count()) + " seconds";
    return "it ended with " + result.status.describe();
  } catch (const process::ProgramNotFoundError&) {
    return std::string("docker is not on PATH");
  }
}

// Checked in the work folder, where a task's dev-container commands run.
bool devcontainer_cli_found(const std::string& workdir) {
  // The check reports failure by throwing, so returning normally means found. Any std::exception
  // counts as not found and its reason is dropped.
  try {
    services::devcontainer::check_cli_available(workdir, {.environment = checked_program_environment()});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::optional<std::string> work_folder_warning(const std::string& workdir) {
  std::error_code ec;
  const fs::perms mode = fs::status(workdir, ec).permissions();
  // The error code is tested first because a failed status carries perms::unknown, whose set bits
  // would look like an open folder. Any group or other bit is enough to warn: 0755 leaves 0055 and
  // is reported, 0700 leaves nothing and is not.
  if (ec || (mode & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none) return std::nullopt;
  return fmt::format(
      "Work folder '{0}' has mode {1:04o}, open to other users of this machine: every clone in it is made mode "
      "777, for any of them to read and change. Run `chmod 700 {0}`.",
      workdir, static_cast<unsigned>(mode & fs::perms::mask));
}

std::vector<std::string> pull_request_warnings(const std::vector<std::string>& operator_clones,
                                               data::GitRemoteStrategy git_remote,
                                               const std::optional<std::string>& git_token,
                                               const std::function<bool()>& gh_is_available) {
  // A usable gh settles both warnings, so nothing else is looked at. The function is called
  // without a test for emptiness, and an empty one would throw std::bad_function_call.
  if (gh_is_available()) return {};
  // A task that names its repositories takes the remote mode and the token
  // from each repository's own record: the worker's settings do not reach it.
  std::vector<std::string> warnings = {
      "No usable 'gh' (not installed, or not logged in as this user): a GitHub task whose repository asks for "
      "host mode (gitRemoteStrategy \"host\") without an access token will push its branch and end without a "
      "pull request, and a Bitbucket one in host mode without a token is refused outright. The worker's "
      "--git-remote, --git-token and PELVERIN_GIT_TOKEN play no part for a task that names its repositories. Run "
      "`gh auth login` as the worker's user, or give such a repository an access token."};
  // The second warning needs all three: at least one operator clone, host mode, and a token
  // without text. Otherwise the first warning stands alone.
  if (operator_clones.empty() || git_remote != data::GitRemoteStrategy::HOST || core::has_text(git_token))
    return warnings;
  std::string clones;
  // Clones /a and /b become "'/a', '/b'".
  for (const std::string& clone : operator_clones) clones += (clones.empty() ? "'" : ", '") + clone + "'";
  warnings.push_back("No git token and no usable 'gh' in --git-remote host mode: a task that names no repositories "
                     "works in " + clones +
                     " with these settings and will push its branch and end without a pull request on GitHub, or "
                     "be refused on Bitbucket. Run `gh auth login` as the worker's user, or pass --git-token / set "
                     "PELVERIN_GIT_TOKEN.");
  return warnings;
}

std::vector<std::string> address_rewrite_warnings() {
  // Reading git's configuration may fail or run out of time; that yields no warnings rather than
  // an exception, so this advice cannot stop the start-up.
  try {
    return services::git::rewrites_off_http_warnings(services::git::operator_rewrites_outside(kGitConfigReadTimeout));
  } catch (const std::exception&) {
    return {};
  }
}

// Gives six checks with the real agent and five without, in the order git, agent, test runner,
// compose, dev container, ast-grep. Building the list starts no program.
std::vector<ProgramCheck> missing_program_checks(bool runs_real_agent, const std::string& workdir) {
  std::vector<ProgramCheck> checks;
  checks.push_back([]() -> std::optional<std::string> {
    if (process::find_program("git")) return std::nullopt;  // looked up, not the git program started
    return "Program 'git' not found on PATH: every task clones, branches, commits and pushes with it. Install "
           "Debian's git (scripts/install-deps.sh does).";
  });
  if (runs_real_agent)
    checks.push_back([]() -> std::optional<std::string> {
      if (agent_program_found()) return std::nullopt;
      // The std::string on the left makes this a concatenation, as two character pointers cannot
      // be added.
      return std::string("Program 'claude' (the coding agent) not found on PATH: every agent step will fail. ") +
             kFromInstallDeps;
    });
  checks.push_back([]() -> std::optional<std::string> {
    if (process::find_program(services::quorvelta::QUORVELTA_COMMAND)) return std::nullopt;
    return "Program 'quorvelta' (the platform's test runner) not found on PATH: \"Run Test Cases\" will fail. Put "
           "the test runner the platform provides on PATH.";
  });
  checks.push_back([]() -> std::optional<std::string> {
    // Unlike the plain lookups, this check starts a process, so calling it can block for up to the
    // compose time-out.
    const auto failure = compose_failure();
    if (!failure) return std::nullopt;
    return "Program 'docker compose' (Docker with its compose v2 plug-in) does not run (`docker compose version`: " +
           *failure +
           "): the compose start of the application (the default) and the dev-container road will fail. Install "
           "Docker's own packages with the compose plug-in; Debian's docker-compose is compose v1, which the "
           "worker cannot use.";
  });
  // The folder is captured by value because the closure outlives this call, and a reference could
  // dangle by the time it runs.
  checks.push_back([workdir]() -> std::optional<std::string> {
    if (devcontainer_cli_found(workdir)) return std::nullopt;
    return "Program 'devcontainer' not found on PATH, nor through `npx --no --offline -- " +
           std::string(services::devcontainer::DEVCONTAINER_CLI_PACKAGE) +
           "` in the work folder: the dev-container road will fail at \"Activate DevContainer\". " + kFromInstallDeps;
  });
  checks.push_back([]() -> std::optional<std::string> {
    if (services::claudecode::resolve_ast_grep_bin()) return std::nullopt;
    return "Program 'ast-grep' not found on PATH, nor as " + (utils::program_prefix() / "bin" / "ast-grep").string() +
           ": plan lint will fail for every repository a plan leaves out. " + kFromInstallDeps;
  });
  return checks;
}

}  // namespace rirorer::cli
