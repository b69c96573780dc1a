#include "services/claudecode/detail/agent_environment.hpp"

#include <filesystem>
#include <set>

#include "services/git/hosting/provider_description.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"

extern char** environ;

namespace rirorer::services::claudecode::detail {

namespace {

constexpr logging::FileLogger<"rirorer.services.claudecode.claude_code_sdk_helper"> logger{};

// Tokens of git hosts and of this worker that well-known tools read: the
// hosting providers' own, and those of hosts and tools the worker does not serve.
const std::set<std::string_view>& credential_names() {
  static const std::set<std::string_view> names = [] {
    std::set<std::string_view> all = {"PELVERIN_GIT_TOKEN", "AUTH_TOKEN_TEST", "PERSONAL_ACCESS_TOKEN_TEST",
                                      "GITLAB_TOKEN", "GIT_TOKEN"};
    for (const auto& provider : services::git::provider_descriptions())
      all.insert(provider.token_variables.begin(), provider.token_variables.end());
    return all;
  }();
  return names;
}

bool holds(std::string_view name, std::string_view part) { return name.find(part) != std::string_view::npos; }

}  // namespace

bool is_worker_credential(std::string_view name) {
  if (credential_names().contains(name)) return true;
  // The worker's own settings (platform tokens included) share these prefixes.
  for (std::string_view prefix : {"PELVERIN_", "QUORVELTA_", "RIRORER_"})
    if (name.starts_with(prefix) && (holds(name, "TOKEN") || holds(name, "PASSWORD") || holds(name, "SECRET")))
      return true;
  return false;
}

std::map<std::string, std::string> build_sdk_env(const std::optional<std::string>& workdir,
                                                 const std::optional<std::string>& ast_grep_bin) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name(text.substr(0, eq));
    if (is_worker_credential(name)) continue;
    env.emplace(std::move(name), std::string(text.substr(eq + 1)));
  }
  if (core::has_text(workdir)) env["QUORVELTA_PELVERIN_WORKDIR"] = *workdir;
  if (core::has_text(ast_grep_bin)) {
    env["AST_GREP_BIN"] = *ast_grep_bin;
    env["PATH"] = std::filesystem::path(*ast_grep_bin).parent_path().string() + ":" + env["PATH"];
    logger().debug("Embedded ast-grep resolved to {}", *ast_grep_bin);
  } else {
    logger().debug("ast-grep not found on PATH or in the program's installation; AST_GREP_BIN will not be set");
  }
  return env;
}

}  // namespace rirorer::services::claudecode::detail
