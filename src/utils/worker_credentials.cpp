/*
 * Builds child environments by copying this process's variables and leaving out credentials, first
 * by name and then, on request, by value. The value test relies on what register_secret has
 * recorded so far, so a secret registered later is not caught in an environment already built.
 */
#include "utils/worker_credentials.hpp"

#include <algorithm>

#include "support/process/credential_variables.hpp"
#include "support/process/process.hpp"
#include "utils/sanitizer_utils.hpp"

extern char** environ;

namespace rirorer::utils {
namespace {

constexpr std::array<std::string_view, 5> OTHER_TOKEN_VARIABLES = {"PELVERIN_GIT_TOKEN", "AUTH_TOKEN_TEST",
                                                                   "PERSONAL_ACCESS_TOKEN_TEST", "GITLAB_TOKEN",
                                                                   "GIT_TOKEN"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool is_worker_credential(std::string_view name) {
  if (listed(GITHUB_TOKEN_VARIABLES, name) || listed(BITBUCKET_TOKEN_VARIABLES, name) ||
      listed(OTHER_TOKEN_VARIABLES, name))
    return true;
  return process::is_worker_setting_secret(name);
}

std::map<std::string, std::string> environment_without_credentials(RegisteredSecrets registered_secrets) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    // Splits at the first "=", so "A=b=c" gives the name "A" and the value "b=c".
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, eq);
    const std::string_view value = text.substr(eq + 1);
    if (is_worker_credential(name)) continue;
    if (registered_secrets == RegisteredSecrets::Drop && holds_registered_secret(value)) continue;
    // emplace keeps the first entry should a name occur twice.
    env.emplace(name, value);
  }
  return env;
}

process::SpawnOptions without_worker_credentials(process::SpawnOptions options) {
  if (!options.inherit_env) return options;
  std::map<std::string, std::string> env = environment_without_credentials(RegisteredSecrets::Drop);
  // Order sets precedence: the variables for every child replace inherited ones, and the options'
  // own replace both. Neither overlay passes through the filter above.
  for (auto& [name, value] : process::child_variables()) env.insert_or_assign(name, std::move(value));
  for (auto& [name, value] : options.env) env.insert_or_assign(name, std::move(value));
  options.env = std::move(env);
  // The map is now the child's whole environment; left true, the flag would let the inherited
  // variables back in. It also makes a second pass return the options unchanged.
  options.inherit_env = false;
  return options;
}

}  // namespace rirorer::utils
