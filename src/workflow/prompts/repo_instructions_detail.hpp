/*
 * Holds the two fixed texts that build_repo_instructions_section adds around the customer's own:
 * one replaces a blank body, the other closes the list of repositories.
 */
#pragma once
// The fixed texts of the repository-instructions section, for tests.
#include <string_view>

namespace rirorer::workflow::prompts::detail {

// Has no final newline because the builder adds one after each body, whether customer text or
// this. The literals join without a separator, so each piece carries its own trailing space.
inline constexpr std::string_view EMPTY_REPO_INSTRUCTIONS_PLACEHOLDER =
    "This repository has no custom instructions configured. Treat it as a first-class edit target on equal footing "
    "with the others: investigate it whenever evidence (file paths in the failing test, the producer or consumer of "
    "the field at fault, code that the assertion exercises) points here, and apply the same investigation process you "
    "use on any other repository.";

// Refers to instructions "above", so it has to stay the last element. The leading newline keeps a
// blank line before "---", which Markdown would otherwise read as underlining the text before it
// as a heading.
inline constexpr std::string_view COMPLIANCE_NOTE =
    "\n---\n\n"
    "**⚠️ CRITICAL COMPLIANCE NOTE:**\n"
    "\n"
    "When there are conflicts between general and repository-specific instructions, the repository-specific "
    "instructions take precedence for files in that repository.\n"
    "\n"
    "**MANDATORY REQUIREMENTS:**\n"
    "- If any instruction above says \"search documentation\", you MUST perform that search BEFORE modifying related "
    "files\n"
    "- If any instruction mentions specific frameworks (Blaze, Meteor, React, etc.), you MUST understand their "
    "syntax/patterns before making changes\n"
    "- If any instruction specifies file types (.html, .hbs, templates), you MUST follow the special handling rules "
    "for those files\n"
    "- Ignoring these requirements will result in incorrect implementations and failed tests\n";

}  // namespace rirorer::workflow::prompts::detail
