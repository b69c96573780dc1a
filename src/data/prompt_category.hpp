#pragma once
// The kind of prompt asked of the coding agent, as reported with each AI
// interaction. The text values are display strings, not the member names.
#include "support/core/enum_text.hpp"

namespace rirorer::data {

enum class PromptCategory {
  PELVERIN_GENERATE_CHANGES,     // the main change prompt, and any prompt without a category
  PELVERIN_FIX_WORKFLOW,         // commit errors, conflicts, review comments, start failures ...
  PELVERIN_REVIEW_PLAN_CHANGES,  // review, analysis and planning prompts
};

}  // namespace rirorer::data

template <>
struct rirorer::core::EnumTable<rirorer::data::PromptCategory> {
  using E = rirorer::data::PromptCategory;
  static constexpr std::string_view type_name = "PromptCategory";
  static constexpr EnumEntry<E> entries[] = {
      {E::PELVERIN_GENERATE_CHANGES, "PELVERIN_GENERATE_CHANGES", "Pelverin Generate Changes"},
      {E::PELVERIN_FIX_WORKFLOW, "PELVERIN_FIX_WORKFLOW", "Pelverin Fix Workflow"},
      {E::PELVERIN_REVIEW_PLAN_CHANGES, "PELVERIN_REVIEW_PLAN_CHANGES", "Pelverin Review Plan Changes"},
  };
};

namespace rirorer::data {
RIRORER_ENUM_OSTREAM(PromptCategory);
}  // namespace rirorer::data
