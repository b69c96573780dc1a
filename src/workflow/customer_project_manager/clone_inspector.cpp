#include "workflow/customer_project_manager/clone_inspector.hpp"
#include "support/core/ascii.hpp"
#include "workflow/customer_project_manager/clone_inspector_detail.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "data/mock_repo_path.hpp"
#include "services/git/hosting/provider_description.hpp"
#include "services/git/remote_url.hpp"
#include "support/core/enum_text.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/http/url.hpp"
#include "support/logging/file_logger.hpp"
#include "support/git/git_program.hpp"
#include "support/process/process.hpp"
#include "support/regex/regex.hpp"

namespace rirorer::workflow::customer_project_manager {

namespace {

constexpr logging::FileLogger<"rirorer.workflow.customer_project_manager.clone_inspector"> clone_inspector_logger{};

// No lookup may wait forever: the remote query talks to the server.
constexpr std::chrono::seconds kGitTimeout{60};

std::string join_args(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) {
    if (!text.empty()) text += ' ';
    text += arg;
  }
  return text;
}

// The remote query answers with the operator's own credential helpers: the
// clone is theirs. It names the address it goes to, so that where its
// requests go is the operator's, not the clone's configuration's.
process::RunResult run_git(const std::string& clone_dir, const std::vector<std::string>& args,
                           std::optional<std::string> url = std::nullopt) {
  return ::rirorer::git::run_git_program({.args = args,
                                          .timeout = kGitTimeout,
                                          .repository = clone_dir,
                                          .host_credentials = true,
                                          .url = std::move(url)});
}

}  // namespace

std::string _git(const std::string& clone_dir, const std::vector<std::string>& args) {
  const auto result = run_git(clone_dir, args);
  if (!result.ok()) {
    const std::string reason = result.timed_out ? "timed out after " + std::to_string(kGitTimeout.count()) + " seconds"
                                                : core::py_strip(result.stderr_text);
    throw core::RuntimeError("git " + join_args(args) + " failed in " + clone_dir + ": " + reason);
  }
  return core::py_strip(result.stdout_text);
}

std::optional<std::string> _git_quiet(const std::string& clone_dir, const std::vector<std::string>& args) {
  auto out = core::py_strip(run_git(clone_dir, args).stdout_text);
  if (out.empty()) return std::nullopt;
  return out;
}

std::pair<std::string, std::string> _parse_remote(const std::string& origin_url) {
  static const regex::Regex remote(R"(^https?://([^/]+)/(.+?)(?:\.git)?/?$)");
  const std::string converted = services::git::ssh_to_https(origin_url);
  const auto m = remote.search(converted);
  // The URL is quoted as git reported it, except for credentials it carries
  // (https://<token>@host/...), which never go into a message.
  if (!m)
    throw core::InvalidValueError("Could not parse repo name from remote URL: " +
                                  (origin_url.find("://") != std::string::npos ? http::redact_url(origin_url)
                                                                               : origin_url));
  return {std::string(m->group(1)), std::string(m->group(2))};
}

std::optional<std::string> local_default_branch(const std::string& clone_path) {
  if (auto head = _git_quiet(clone_path, {"symbolic-ref", "--short", "refs/remotes/origin/HEAD"})) {
    const auto slash = head->find('/');
    return slash == std::string::npos ? *head : head->substr(slash + 1);
  }
  for (const char* candidate : {"main", "master"})
    if (_git_quiet(clone_path, {"rev-parse", "--verify", std::string("origin/") + candidate})) return candidate;
  return std::nullopt;
}

std::string _default_branch(const std::string& clone_dir) {
  if (auto local = local_default_branch(clone_dir)) return *local;

  // What `git remote show origin` reports as the HEAD branch, asked through
  // a command that takes git's own upload program: `remote show` takes no
  // option for it, so an `uploadpack` the clone's configuration names would
  // run there. A HEAD the remote cannot resolve is not advertised.
  static constexpr std::string_view kSymref = "ref: refs/heads/";
  const std::optional<std::string> address = _git_quiet(clone_dir, {"remote", "get-url", "origin"});
  const std::string shown =
      core::py_strip(run_git(clone_dir, {"ls-remote", "--symref", "origin", "HEAD"}, address).stdout_text);
  for (const auto& raw_line : core::splitlines(shown)) {
    const std::string line = core::py_strip(raw_line);
    const std::size_t tab = line.find('\t');
    if (!line.starts_with(kSymref) || tab == std::string::npos || line.substr(tab + 1) != "HEAD") continue;
    const std::string branch = core::py_strip(line.substr(kSymref.size(), tab - kSymref.size()));
    if (!branch.empty()) return branch;
  }
  throw core::RuntimeError("Could not determine the default branch for the clone at '" + clone_dir +
                           "': origin/HEAD is not set, neither origin/main nor origin/master exist, and 'git remote "
                           "show origin' did not report a HEAD branch.");
}

std::optional<std::string> _autodetect_startup_file(const std::string& clone_dir) {
  for (const auto& name : STARTUP_CANDIDATES) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::path(clone_dir) / name, ec)) return name;
  }
  return std::nullopt;
}

data::RepositoryIntegration derive_repo_integration(const std::string& clone_dir,
                                                    const std::optional<std::string>& token,
                                                    data::GitRemoteStrategy strategy) {
  const std::string origin_url = _git(clone_dir, {"remote", "get-url", "origin"});
  const auto [host, repo_name] = _parse_remote(origin_url);
  const data::GitProvider provider = services::git::provider_of_host(host);
  const std::string main_branch = _default_branch(clone_dir);
  auto committer_name = _git_quiet(clone_dir, {"config", "user.name"});
  auto committer_email = _git_quiet(clone_dir, {"config", "user.email"});
  auto startup_file = _autodetect_startup_file(clone_dir);

  // Neither the token, the host (it may carry user information) nor the
  // committer goes into the log.
  clone_inspector_logger().debug_ui(
      "Derived repo from clone {}: repo_name={}, provider={}, main_branch={}, startup_file={}, strategy={}", clone_dir,
      repo_name, core::to_text(provider), main_branch, startup_file.value_or("None"), core::to_text(strategy));

  data::RepositoryIntegration integration;
  integration.repo_name = repo_name;
  integration.main_branch = main_branch;
  integration.provider = provider;
  integration.startup_file = std::move(startup_file);
  integration.committerName = std::move(committer_name);
  integration.committerEmail = std::move(committer_email);
  integration.personal_access_token = token;
  integration.git_remote_strategy = strategy;
  return integration;
}

void check_clone_work_tree(const std::string& clone_path) {
  data::validate_project_clone(clone_path);
  const process::RunResult shown = run_git(clone_path, {"rev-parse", "--show-toplevel"});
  if (!shown.ok())
    throw core::InvalidValueError("Project path '" + clone_path + "' is not a git work tree: " +
                                  (shown.timed_out ? std::string("git timed out") : core::py_strip(shown.stderr_text)));
  const std::string top_level = core::py_strip(shown.stdout_text);
  // A ".git" that git does not take as a repository sends it on to a
  // repository further up, whose work tree is not this folder.
  std::error_code ec;
  const auto folder = std::filesystem::canonical(clone_path, ec);
  if (!ec && std::filesystem::path(top_level) != folder)
    throw core::InvalidValueError("Project path '" + clone_path + "' is not a git work tree: its repository is '" +
                                  top_level + "'");
}

namespace {

// The clone's origin as the clean-task resolution reads it: nothing without
// an origin, else the repository it names or the refusal of its URL.
struct OriginReading {
  std::optional<std::string> repo_name;
  std::optional<std::string> refusal;
};

OriginReading read_origin(const std::string& clone_path) {
  const std::optional<std::string> origin_url = _git_quiet(clone_path, {"remote", "get-url", "origin"});
  if (!origin_url) return {};
  try {
    return {.repo_name = _parse_remote(*origin_url).second, .refusal = std::nullopt};
  } catch (const core::InvalidValueError& e) {
    return {.repo_name = std::nullopt, .refusal = std::string(e.what())};
  }
}

}  // namespace

std::optional<std::string> origin_repo_name(const std::string& clone_path) { return read_origin(clone_path).repo_name; }

std::optional<std::string> origin_refusal(const std::string& clone_path) { return read_origin(clone_path).refusal; }

data::RepositoryIntegration GitCloneInspector::derive_integration(const std::string& clone_path,
                                                                  const std::optional<std::string>& token,
                                                                  data::GitRemoteStrategy strategy) {
  data::validate_project_clone(clone_path);
  return derive_repo_integration(clone_path, token, strategy);
}

}  // namespace rirorer::workflow::customer_project_manager
