// The remote recorded per folder, and the check that a transfer goes there:
// the clone's own configuration is the customer's code's to write, so the
// address git would use is compared with the record before every transfer,
// and a push is confirmed, after it, by where git says it went.
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "services/git/detail/local_steps.hpp"
#include "services/git/git_command_error.hpp"
#include "services/git/git_service_local.hpp"
#include "services/git/remote_url.hpp"
#include "support/core/pytext.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::services::git {

namespace {

std::string folder_key(const std::string& local_dir) {
  std::filesystem::path path = std::filesystem::absolute(local_dir).lexically_normal();
  if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
  return path.string();
}

// The keys of the repository's own scopes (its configuration and what that
// includes) that can lead the remote elsewhere: its addresses other than the
// recorded one, and every rewrite of addresses.
std::string repository_keys_leading_elsewhere(const GitCommands& commands, const std::string& local_dir,
                                              const std::string& remote, const std::string& expected) {
  const GitOutcome listed = commands.run_unchecked(
      local_dir, {"config", "--show-scope", "--get-regexp",
                  R"(^(remote\..*\.(url|pushurl)|url\..*\.(insteadof|pushinsteadof))$)"});
  std::vector<std::string> keys;
  for (const std::string& line : core::splitlines(listed.stdout_text)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string scope = line.substr(0, tab);
    if (scope != "local" && scope != "worktree") continue;
    const std::size_t space = line.find(' ', tab);
    const std::string key = line.substr(tab + 1, space - tab - 1);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key.starts_with("remote.") && (key != "remote." + remote + ".url" && key != "remote." + remote + ".pushurl"))
      continue;
    if (key.starts_with("remote.") && url_without_credentials(value) == expected) continue;
    keys.push_back(key);
  }
  if (keys.empty()) return "";
  std::string text = "; the repository's own configuration sets ";
  for (std::size_t i = 0; i < keys.size(); ++i) text += (i ? ", " : "") + keys[i];
  return text;
}

bool over_http(const std::string& url) { return url.starts_with("http://") || url.starts_with("https://"); }

// On the token road, a record that is not HTTP(S): the clone reaches it,
// and then every fetch refuses it. Names the record and the operator's key.
std::optional<std::string> record_off_http_warning(const std::string& local_dir, const std::string& clone_url,
                                                   const RecordedRemote& remote) {
  const bool fetch_off = !over_http(remote.fetch_url);
  if (!fetch_off && over_http(remote.push_url)) return std::nullopt;
  const std::string& address = fetch_off ? remote.fetch_url : remote.push_url;
  const std::string& key = fetch_off ? remote.fetch_rewrite : remote.push_rewrite;
  return fmt::format(
      "The remote recorded for {} is {} for {}{}, not an HTTP(S) address: on the token road {}. On the token "
      "road the hosting service's address after the operator's rewrite must be HTTP(S); a mirror of another kind "
      "belongs to host mode (gitRemoteStrategy \"host\").",
      local_dir, address, fetch_off ? "fetches" : "pushes",
      key.empty() ? "" : ", where the operator's own " + key + " leads " + clone_url,
      fetch_off ? "the clone reaches it, and every later fetch refuses it (\"Need an HTTPS URL for PAT auth\")"
                : "every push to it is refused");
}

// Where remote "origin" of the folder leads fetches and pushes now.
RecordedRemote origin_as_it_leads(const GitCommands& commands, const std::string& local_dir) {
  return {url_without_credentials(commands.run(local_dir, {"ls-remote", "--get-url", "origin"})),
          url_without_credentials(commands.run(local_dir, {"remote", "get-url", "--push", "origin"}))};
}

}  // namespace

void GitServiceLocal::record_remote(const std::string& local_dir, const std::optional<std::string>& clone_url) {
  // The clone step records its folder before the clone as well: the warning
  // comes once the clone is in place.
  std::error_code ec;
  const bool holds_clone = std::filesystem::exists(std::filesystem::symlink_status(local_dir + "/.git", ec));
  const std::string shown_url = clone_url ? url_without_credentials(*clone_url) : "";
  RecordedRemote remote = clone_url ? commands_.resolve_outside_repository(shown_url, local_dir)
                                    : origin_as_it_leads(commands_, local_dir);
  _git_logger().trace("Remote recorded for {}: fetch {}, push {}", local_dir, remote.fetch_url, remote.push_url);
  if (clone_url && holds_clone && !uses_host_git())
    if (const auto warning = record_off_http_warning(local_dir, shown_url, remote)) _git_logger().warn_ui("{}", *warning);
  const std::lock_guard lock(records_mutex_);
  records_[folder_key(local_dir)] = std::move(remote);
}

RecordedRemote GitServiceLocal::recorded_remote(const std::string& local_dir) const {
  const std::string key = folder_key(local_dir);
  {
    const std::lock_guard lock(records_mutex_);
    if (auto it = records_.find(key); it != records_.end()) return it->second;
  }
  RecordedRemote remote = origin_as_it_leads(commands_, local_dir);
  _git_logger().trace("Remote recorded for {} at its first transfer: fetch {}, push {}", local_dir, remote.fetch_url,
                      remote.push_url);
  const std::lock_guard lock(records_mutex_);
  return records_.try_emplace(key, std::move(remote)).first->second;
}

void GitServiceLocal::require_recorded_address(const std::string& local_dir, Direction direction,
                                               const std::string& remote, const std::string& expected) const {
  // A push goes to every push address; a fetch to the first address.
  const std::string listed = direction == Direction::Push
                                 ? run_git(local_dir, {"remote", "get-url", "--push", "--all", remote})
                                 : run_git(local_dir, {"ls-remote", "--get-url", remote});
  for (const std::string& line : core::splitlines(listed)) {
    const std::string actual = url_without_credentials(core::py_strip(line));
    if (actual == expected) continue;
    throw GitCommandError(fmt::format("The {} of {} would go to {}, not to the remote recorded for it, {}{}",
                                      direction == Direction::Push ? "push" : "fetch", local_dir, actual, expected,
                                      repository_keys_leading_elsewhere(commands_, local_dir, remote, expected)));
  }
}

std::string GitServiceLocal::transfer_to(const std::string& local_dir, Direction direction, const std::string& remote,
                                         const std::string& expected, const std::vector<std::string>& cmd,
                                         RemoteCredentials credentials) const {
  require_recorded_address(local_dir, direction, remote, expected);
  return commands_.transfer(local_dir, cmd, credentials, expected);
}

void GitServiceLocal::push_confirmed(const std::string& local_dir, const std::string& remote_name,
                                     const std::vector<std::string>& options, const std::string& ref,
                                     const std::optional<std::string>& commit, RemoteCredentials credentials) const {
  const RecordedRemote remote = recorded_remote(local_dir);
  if (credentials == RemoteCredentials::Token && !remote.push_rewrite.empty()) {
    try {
      allowed_protocols(remote.push_url, credentials);
    } catch (const GitCommandError& error) {
      throw GitCommandError(fmt::format(
          "{}: the operator's own {} leads the pushes of {} there, and the token road pushes with the token alone. "
          "A push over ssh belongs to host mode (gitRemoteStrategy \"host\").",
          error.what(), remote.push_rewrite, remote.fetch_url));
    }
  }
  require_recorded_address(local_dir, Direction::Push, remote_name, remote.push_url);
  // By commit, so that what git says it updated is that commit.
  std::vector<std::string> cmd = {"push", "--porcelain"};
  cmd.insert(cmd.end(), options.begin(), options.end());
  cmd.insert(cmd.end(), {remote_name, commit.value_or(ref) + ":" + ref});
  const GitOutcome outcome = commands_.transfer_outcome(local_dir, cmd, credentials, remote.push_url);
  // A refusal by another host (a lease its branch does not meet) is said as
  // where the push went, not as a refusal of the recorded remote.
  if (const auto elsewhere = _push_went_elsewhere(local_dir, outcome.stdout_text, remote.push_url, ref))
    throw GitCommandError(*elsewhere);
  // The porcelain lines say why a ref was refused ("stale info").
  if (outcome.exit_code != 0)
    throw GitCommandError(utils::redact_secrets("Git failed: " + outcome.stderr_text + outcome.stdout_text));
  if (!commit) return;
  if (const auto problem = _push_landing_problem(local_dir, outcome.stdout_text, remote.push_url, ref, *commit))
    throw GitCommandError(*problem);
}

std::string GitServiceLocal::transfer_to_recorded(const std::string& local_dir, Direction direction,
                                                  const std::string& remote_name, const std::vector<std::string>& cmd,
                                                  RemoteCredentials credentials) const {
  const RecordedRemote remote = recorded_remote(local_dir);
  return transfer_to(local_dir, direction, remote_name,
                     direction == Direction::Push ? remote.push_url : remote.fetch_url, cmd, credentials);
}

}  // namespace rirorer::services::git
