/*
 * Turns a free-form model choice into a model identifier by folding its letter case and searching
 * a small fixed table, with one default for whatever the table does not hold.
 */
#include "services/claudecode/claude_model.hpp"

#include <algorithm>

namespace rirorer::services::claudecode {

const std::vector<std::pair<std::string, std::string>>& claude_model_map() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"OPUS", "claude-opus-4-8[1m]"},
      {"SONNET", "claude-sonnet-5"},
      {"HAIKU", "claude-haiku-4-5"},
  };
  return table;
}

std::string resolve_claude_model(const std::optional<std::string>& model_type) {
  if (model_type && !model_type->empty()) {
    std::string key = *model_type;
    // Folds ASCII letters only, so the locale has no influence: "Sonnet" becomes "SONNET" and
    // matches "claude-sonnet-5".
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    for (const auto& [name, model] : claude_model_map())
      if (name == key) return model;
  }
  return std::string(CLAUDE_MODEL_DEFAULT);
}

}  // namespace rirorer::services::claudecode
