#pragma once
// The model the coding agent runs with, from the system's model choice.
//
//   resolve_claude_model("opus" | "Sonnet" | "HAIKU")  its model identifier
//   resolve_claude_model(absent | "" | unknown)        CLAUDE_MODEL_DEFAULT
//
// Only the letter case of the choice is ignored; an unknown name is not
// reported, it silently gives the default.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rirorer::services::claudecode {

inline constexpr std::string_view CLAUDE_MODEL_DEFAULT = "claude-opus-4-8[1m]";

// Upper-case choice -> model identifier, in table order.
const std::vector<std::pair<std::string, std::string>>& claude_model_map();

std::string resolve_claude_model(const std::optional<std::string>& model_type = std::nullopt);

}  // namespace rirorer::services::claudecode
