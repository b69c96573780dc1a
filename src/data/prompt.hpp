#pragma once
// The record of one prompt for the coding agent: built by the workflow's
// prompt builders, sent by the coding-agent driver.
#include <optional>
#include <string>

#include "data/prompt_category.hpp"
#include "support/core/json_map.hpp"

namespace rirorer::data {

struct Prompt {
  // Names the prompt in logs and interaction records and selects the tools
  // denied to the agent for it.
  std::string name;
  // What is sent to the agent.
  std::string content;
  // "low", "medium" or "high", handed to the agent's options when set.
  std::optional<std::string> effort;
  PromptCategory category = PromptCategory::PELVERIN_GENERATE_CHANGES;

  bool operator==(const Prompt&) const = default;

  static const core::JsonFields<Prompt>& json_fields() {
    static const auto fields = core::JsonFields<Prompt>()
                                   .field("name", &Prompt::name)
                                   .field("content", &Prompt::content)
                                   .field("effort", &Prompt::effort)
                                   .field("category", &Prompt::category);
    return fields;
  }
};

}  // namespace rirorer::data
