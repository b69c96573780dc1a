#pragma once
// Which of the five context files that can contradict each other gives way
// to which, and whether a contradiction is only noted or blocks the work.
// The context-conflict detection prompt renders this table for the agent,
// in this order:
//
//   file                   reporting         yields to
//   test_cases.md          Note only         Self (internal step contradictions)
//   jira_ticket.md         Note only         Customer instructions (iteration_context, user_context)
//   iteration_context.md   Note only         Test cases only
//   user_context.md        Note only         Test cases, iteration context
//   github_comments.md     Flag as blocker   All above
#include <string_view>
#include <utility>

#include "support/core/enum_text.hpp"
#include "workflow/context/pelverin_constants.hpp"

namespace rirorer::workflow::context {

// Members compare equal to their text values.
enum class ConflictReporting {
  FLAG_AS_BLOCKER,
  NOTE_ONLY,
};

}  // namespace rirorer::workflow::context

template <>
struct rirorer::core::EnumTable<rirorer::workflow::context::ConflictReporting> {
  using E = rirorer::workflow::context::ConflictReporting;
  static constexpr std::string_view type_name = "ConflictReporting";
  static constexpr EnumEntry<E> entries[] = {
      {E::FLAG_AS_BLOCKER, "FLAG_AS_BLOCKER", "Flag as blocker"},
      {E::NOTE_ONLY, "NOTE_ONLY", "Note only"},
  };
};

namespace rirorer::workflow::context {

RIRORER_ENUM_EQUALS_TEXT(ConflictReporting);
RIRORER_ENUM_OSTREAM(ConflictReporting);

// Both fields are given at construction and never change.
struct ConflictRule {
  constexpr ConflictRule(ConflictReporting reporting, std::string_view yields_to)
      : reporting(reporting), yields_to(yields_to) {}

  const ConflictReporting reporting;
  const std::string_view yields_to;  // the sources that win over this file
};

// Pairs of file name and rule, walked in this order.
inline constexpr std::pair<std::string_view, ConflictRule> CONFLICT_RULES[] = {
    {TEST_CASES_FILE, {ConflictReporting::NOTE_ONLY, "Self (internal step contradictions)"}},
    {JIRA_TICKET_FILE, {ConflictReporting::NOTE_ONLY, "Customer instructions (iteration_context, user_context)"}},
    {ITERATION_CONTEXT_FILE, {ConflictReporting::NOTE_ONLY, "Test cases only"}},
    {USER_CONTEXT_FILE, {ConflictReporting::NOTE_ONLY, "Test cases, iteration context"}},
    {GITHUB_COMMENTS_FILE, {ConflictReporting::FLAG_AS_BLOCKER, "All above"}},
};

}  // namespace rirorer::workflow::context
