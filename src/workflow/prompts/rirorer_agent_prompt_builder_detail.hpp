#pragma once
// Pieces shared by the prompt builders, for their tests.
#include <string>
#include <string_view>

#include "data/prompt.hpp"
#include "support/logging/logging.hpp"

namespace rirorer::workflow::prompts::detail {

// The logger all prompt builders write their start and end lines to.
inline constexpr std::string_view PROMPT_BUILDER_LOGGER = "rirorer.workflow.prompts.rirorer_agent_prompt_builder";
logging::Logger& prompt_builder_logger();

// One Markdown table cell: a line feed becomes a blank, then every "|" gets
// a backslash. A carriage return stays.
std::string _escape_markdown_table_cell(std::string_view value);

// The end line (the subject and the content's length in characters) at
// debug_ui, and the record itself.
data::Prompt finish_prompt(std::string_view subject, data::Prompt prompt);

}  // namespace rirorer::workflow::prompts::detail
