#include "services/git/operator_rewrites.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "services/git/git_command_error.hpp"
#include "support/git/git_program.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::services::git {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRewriteKeys = R"(^url\..*\.(insteadof|pushinsteadof)$)";
constexpr std::string_view kFetchSuffix = ".insteadof";
constexpr std::string_view kPushSuffix = ".pushinsteadof";
constexpr std::array<std::string_view, 2> kHostingAddresses = {"https://github.com/", "https://bitbucket.org/"};

bool is_http_address(std::string_view address) { return address.starts_with("http://") || address.starts_with("https://"); }

// One "<key>\n<value>" record of `git config -z`.
std::optional<AddressRewrite> rewrite_of(std::string_view record) {
  const std::size_t newline = record.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  const std::string_view key = record.substr(0, newline);
  AddressRewrite rewrite{.prefix = std::string(record.substr(newline + 1))};
  rewrite.push = key.ends_with(kPushSuffix);
  const std::size_t suffix = rewrite.push ? kPushSuffix.size() : kFetchSuffix.size();
  if (!key.starts_with("url.") || key.size() < 4 + suffix) return std::nullopt;
  rewrite.base = std::string(key.substr(4, key.size() - 4 - suffix));
  return rewrite;
}

// The rewrites of `git config --show-scope -z --get-regexp` output that the
// system and global configuration (and what they include) give.
std::vector<AddressRewrite> operator_scopes_of(std::string_view listing) {
  std::vector<std::string_view> records;
  for (std::size_t end; !listing.empty(); listing.remove_prefix(end + 1)) {
    end = listing.find('\0');
    records.push_back(listing.substr(0, end));
    if (end == std::string_view::npos) break;
  }
  std::vector<AddressRewrite> rewrites;
  for (std::size_t i = 0; i + 1 < records.size(); i += 2) {
    if (records[i] != "system" && records[i] != "global") continue;
    if (auto rewrite = rewrite_of(records[i + 1])) rewrites.push_back(std::move(*rewrite));
  }
  return rewrites;
}

std::vector<AddressRewrite> listed(::rirorer::git::GitInvocation invocation) {
  invocation.args = {"config", "--show-scope", "-z", "--get-regexp", kRewriteKeys};
  const process::RunResult result = ::rirorer::git::run_git_program(std::move(invocation));
  if (result.timed_out) throw GitCommandError("Git failed: the read of the operator's address rewrites timed out");
  if (result.status.code == 1) return {};  // no such key
  if (!result.status.ok()) throw GitCommandError(utils::redact_secrets("Git failed: " + result.stderr_text));
  return operator_scopes_of(result.stdout_text);
}

// A bare git folder of the worker's at <folder>/.git for one read, removed
// with its guard, and the folder with it when the guard made it.
class ScratchGitFolder {
 public:
  ScratchGitFolder(const std::string& folder, std::chrono::nanoseconds time_limit)
      : folder_(folder), made_folder_(!fs::exists(folder)) {
    const process::RunResult made = ::rirorer::git::run_git_program(
        {.args = {"init", "-q", "--bare", "--template=", (folder_ / ".git").string()}, .cwd = "/", .timeout = time_limit});
    if (!made.status.ok()) {
      remove();
      throw GitCommandError(utils::redact_secrets("Git failed: " + made.stderr_text));
    }
  }
  ~ScratchGitFolder() { remove(); }
  ScratchGitFolder(const ScratchGitFolder&) = delete;
  ScratchGitFolder& operator=(const ScratchGitFolder&) = delete;

 private:
  void remove() const {
    std::error_code ignored;
    fs::remove_all(folder_ / ".git", ignored);
    if (made_folder_) fs::remove(folder_, ignored);
  }

  fs::path folder_;
  bool made_folder_;
};

}  // namespace

std::string AddressRewrite::key() const { return "url." + base + (push ? ".pushInsteadOf" : ".insteadOf"); }

std::vector<AddressRewrite> operator_rewrites_at(const std::string& folder, std::chrono::nanoseconds time_limit) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(fs::path(folder) / ".git", ec)))
    return listed({.timeout = time_limit, .repository = folder});
  const ScratchGitFolder scratch(folder, time_limit);
  return listed({.timeout = time_limit, .repository = folder});
}

std::vector<AddressRewrite> operator_rewrites_outside(std::chrono::nanoseconds time_limit) {
  return listed({.cwd = "/", .timeout = time_limit});
}

std::map<std::string, std::string> only_these_rewrites(const std::vector<AddressRewrite>& rewrites) {
  std::map<std::string, std::string> env = {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}};
  for (const AddressRewrite& rewrite : rewrites) ::rirorer::git::add_config(env, rewrite.key(), rewrite.prefix);
  return env;
}

std::string rewrite_key(const std::vector<AddressRewrite>& rewrites, const std::string& address,
                        const std::string& result, bool push) {
  auto longest = [&](bool of_push) -> const AddressRewrite* {
    const AddressRewrite* found = nullptr;
    for (const AddressRewrite& rewrite : rewrites)
      if (rewrite.push == of_push && address.starts_with(rewrite.prefix) &&
          (!found || rewrite.prefix.size() > found->prefix.size()))
        found = &rewrite;
    return found;
  };
  const AddressRewrite* applied = push ? longest(true) : nullptr;
  if (!applied) applied = longest(false);
  if (!applied || !result.starts_with(applied->base)) return "";
  return applied->key();
}

std::vector<std::string> rewrites_off_http_warnings(const std::vector<AddressRewrite>& rewrites) {
  std::vector<std::string> warnings;
  for (const AddressRewrite& rewrite : rewrites) {
    if (rewrite.push || is_http_address(rewrite.base)) continue;
    bool hosting = false;
    for (std::string_view address : kHostingAddresses)
      hosting = hosting || rewrite.prefix.starts_with(address) || address.starts_with(rewrite.prefix);
    if (!hosting) continue;
    warnings.push_back(fmt::format(
        "The operator's git configuration rewrites {} to {} ({}), which is not an HTTP(S) address: a task on the "
        "token road (gitRemoteStrategy \"pat\", which a repository takes unless it asks for host mode) clones "
        "from there and then refuses every fetch (\"Need an HTTPS URL for PAT auth\"). On the token road the "
        "hosting service's address after the rewrite must be HTTP(S); a mirror of another kind belongs to host "
        "mode (gitRemoteStrategy \"host\").",
        rewrite.prefix, rewrite.base, rewrite.key()));
  }
  return warnings;
}

}  // namespace rirorer::services::git
