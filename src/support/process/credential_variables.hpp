#pragma once
// Names of environment variables that hold a credential of the worker's
// own, for the layers below the one that knows every credential of the
// worker (utils::is_worker_credential).
#include <array>
#include <string_view>

namespace rirorer::process {

// The model providers' key variables, which the coding agent and the chat
// clients read.
inline constexpr std::array<std::string_view, 2> MODEL_KEY_VARIABLES = {"ANTHROPIC_API_KEY", "OPENAI_API_KEY"};

// True for one of the worker's own settings (prefixes PELVERIN_, QUORVELTA_,
// RIRORER_) that names a token, password or secret: the platform's token
// among them.
constexpr bool is_worker_setting_secret(std::string_view name) {
  for (std::string_view prefix : {"PELVERIN_", "QUORVELTA_", "RIRORER_"}) {
    if (!name.starts_with(prefix)) continue;
    for (std::string_view part : {"TOKEN", "PASSWORD", "SECRET"})
      if (name.find(part) != std::string_view::npos) return true;
  }
  return false;
}

constexpr bool is_model_key(std::string_view name) {
  for (std::string_view key : MODEL_KEY_VARIABLES)
    if (name == key) return true;
  return false;
}

}  // namespace rirorer::process
