#pragma once
// The worker's own credentials among environment variables: the one list
// that every child environment leaves out where it must not carry them
// (the coding agent's, the dev-container road's).
#include <array>
#include <map>
#include <string>
#include <string_view>

namespace rirorer::utils {

// The variables well-known tools read a hosting provider's tokens from.
inline constexpr std::array<std::string_view, 4> GITHUB_TOKEN_VARIABLES = {"GITHUB_TOKEN", "GH_TOKEN",
                                                                           "GH_ENTERPRISE_TOKEN",
                                                                           "GITHUB_ENTERPRISE_TOKEN"};
inline constexpr std::array<std::string_view, 3> BITBUCKET_TOKEN_VARIABLES = {"BITBUCKET_TOKEN",
                                                                              "BITBUCKET_ACCESS_TOKEN",
                                                                              "BITBUCKET_APP_PASSWORD"};

// True for a variable that holds one of the worker's own git or platform
// credentials: the hosting providers' token variables, those of hosts and
// tools the worker does not serve, and the worker's own settings (prefixes
// PELVERIN_, QUORVELTA_, RIRORER_) that name a token, password or secret.
// The model's keys are not among them.
bool is_worker_credential(std::string_view name);

// What a child environment does with a variable whose value holds a
// registered secret (utils::holds_registered_secret) under another name.
enum class RegisteredSecrets { Keep, Drop };

// A copy of this program's environment, taken at the call, without the
// worker's credentials (and, with Drop, without any value that holds a
// registered secret). The process environment itself never changes.
std::map<std::string, std::string> environment_without_credentials(RegisteredSecrets registered_secrets);

}  // namespace rirorer::utils
