#pragma once
// The worker's own credentials among environment variables: the one list
// that every child environment leaves out where it must not carry them
// (the coding agent's, the dev-container road's, and that of every program
// that runs or reads the customer's code or files).
#include <array>
#include <map>
#include <string>
#include <string_view>

namespace rirorer::process {
struct SpawnOptions;
}  // namespace rirorer::process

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

// `options` made to start its child with this program's environment
// without the worker's credentials and without any value that holds a
// registered secret (RegisteredSecrets::Drop), the variables set for every
// child (process::set_child_variable) and the options' own variables on
// top. For whatever runs or reads the customer's code or files: a start
// script, the test runner, docker compose (which reads `${...}` of the
// customer's compose file from its own environment). PATH, HOME and the
// proxy variables stay, as every other variable the operator set. Options
// that name their child's whole environment (inherit_env false) already
// chose it and are returned as they are.
process::SpawnOptions without_worker_credentials(process::SpawnOptions options);

}  // namespace rirorer::utils
