/*
 * Puts credential-like values built from one prefix into the environment and searches a text for
 * them as plain substrings, so a value is found whatever variable name it travels under.
 */
#include "testing/utils/worker_credential_canaries.hpp"

#include "utils/sanitizer_utils.hpp"

namespace rirorer::testing {

WorkerCredentialCanaries::WorkerCredentialCanaries(const std::string& prefix) {
  const std::string model_key = prefix + "-canary-model-key-41c7e0";
  utils::register_secret(model_key);
  const std::vector<std::pair<std::string, std::string>> variables = {
      {"PELVERIN_GIT_TOKEN", prefix + "-canary-git-token-8c41af"},
      {"QUORVELTA_AUTH_TOKEN", prefix + "-canary-suite-token-3e9d52"},
      {"ANTHROPIC_API_KEY", model_key},
      {"CANARY_COPIED_MODEL_KEY", "copied:" + model_key}};
  for (const auto& [name, value] : variables) {
    variables_.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
    // The copied value is "copied:" plus the model key, so a text that holds it already matches
    // the model key's own entry.
    if (name != "CANARY_COPIED_MODEL_KEY") values_.push_back(value);
  }
}

std::vector<std::string> WorkerCredentialCanaries::found_in(std::string_view text) const {
  std::vector<std::string> found;
  for (const std::string& value : values_)
    if (text.find(value) != std::string_view::npos) found.push_back(value);
  return found;
}

}  // namespace rirorer::testing
