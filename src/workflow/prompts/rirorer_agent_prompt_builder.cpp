/*
 * Supplies the text pieces and helpers that the prompt builders share. The getters load fragments
 * through the PromptTemplates they are given and keep nothing between calls; two of them also fill
 * a fragment before returning it. The detail functions give the builders one common logger,
 * table-cell escaping and a closing log step.
 */
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

#include "support/core/pytext.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder_detail.hpp"
#include "workflow/prompts/skills.hpp"

namespace rirorer::workflow::prompts {

std::string resolve_application_path_log(const std::optional<std::string>& application_log_path) {
  return core::has_text(application_log_path) ? *application_log_path : std::string(DEFAULT_APPLICATION_LOG_PATH);
}

std::string get_critical_constraints(const PromptTemplates& templates) {
  return templates.require_fragment_template("critical_constraints");
}

std::string get_skills_usage_instructions(const std::optional<std::vector<std::string>>& skills,
                                          const PromptTemplates& templates) {
  // A missing list and an empty one are treated alike. When no instructions come back, control
  // falls through to the base fragment.
  if (auto instructions = build_skills_usage_instructions(skills.value_or(std::vector<std::string>{}), templates))
    return *std::move(instructions);
  // The section has no content here but still needs a value, because the filler fails on a
  // placeholder left unfilled.
  return format_template(templates.require_fragment_template("skills_usage_instructions"),
                         {{"mandatory_skills_section", ""}});
}

std::string get_read_context_files_instructions(const PromptTemplates& templates) {
  const std::string outer = templates.require_fragment_template("read_context_files");
  const std::string guidance = templates.require_fragment_template("context_coding_guidance");
  return format_template(outer, {{"context_coding_guidance", guidance}});
}

std::string get_review_pr_comments_replies(const PromptTemplates& templates) {
  return templates.require_fragment_template("review_pr_comments_replies");
}

std::string get_inlined_artifacts_notice(const PromptTemplates& templates) {
  return templates.require_fragment_template("inlined_artifacts_notice");
}

std::string get_tool_preference_notice(const PromptTemplates& templates) {
  return templates.require_fragment_template("tool_preference");
}

namespace detail {

logging::Logger& prompt_builder_logger() {
  // Looked up once, on the first call, and the same reference is returned from then on.
  static logging::Logger& log = logging::get_logger(PROMPT_BUILDER_LOGGER);
  return log;
}

// Keeps a value inside one table cell: a newline would end the row and a bare pipe would start
// another column. "a|b", newline, "c" becomes "a\|b c".
std::string _escape_markdown_table_cell(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\n') {
      out += ' ';
    } else if (c == '|') {
      out += "\\|";
    } else {
      out += c;
    }
  }
  return out;
}

// Passes the prompt through unchanged; the logged length is in code points, so it can be smaller
// than the byte size.
data::Prompt finish_prompt(std::string_view subject, data::Prompt prompt) {
  prompt_builder_logger().debug_ui("{} prompt built (MD-based). Length: {} chars", subject,
                                   core::code_point_count(prompt.content));
  return prompt;
}

}  // namespace detail
}  // namespace rirorer::workflow::prompts
