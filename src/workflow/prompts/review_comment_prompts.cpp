/*
 * Builds the prompts for working through pull request comments: answering them, repairing replies
 * that failed validation, and reconciling replies with reverted changes. The first builder takes
 * its input from the workflow context, the other two from an error text or JSON records passed in.
 * Reverted records are flattened to text, escaped and joined into a Markdown table before the
 * template is filled. Two builders end through detail::finish_prompt for their closing log line,
 * while the reconciling one logs its own to add the record count.
 */
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "workflow/prompts/review_comment_prompts_detail.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder_detail.hpp"
#include "workflow/prompts/skills.hpp"
#include "workflow/state/rirorer_context.hpp"

namespace rirorer::workflow::prompts {
namespace {

using data::PromptCategory;
using detail::prompt_builder_logger;

// Reads one field as plain text without throwing on odd records: a non-object, a missing key and a
// JSON null all give an empty string. Strings are returned as they are, since dump() would wrap
// them in quotes; other values become their JSON text, so the number 12 gives "12".
std::string text_of(const core::Json& record, const char* key) {
  if (!record.is_object()) return "";
  const auto found = record.find(key);
  if (found == record.end() || found->is_null()) return "";
  return found->is_string() ? found->get<std::string>() : found->dump();
}

}  // namespace

data::Prompt build_fix_pr_commands_prompt(const state::RirorerContext& rirorer_context,
                                          const PromptTemplates& templates) {
  prompt_builder_logger().debug_ui("Building fix PR comments prompt (MD-based)...");
  // Checked before any template is loaded, so a run without comments cannot fail on a missing
  // template. This exit also skips finish_prompt, and so the closing log line.
  if (!rirorer_context.has_github_comment_tree()) {
    return {.name = "FIX_PR_COMMENTS_PROMPT",
            .content = "No GitHub comments found to process.",
            .category = PromptCategory::PELVERIN_FIX_WORKFLOW};
  }
  const std::string tmpl = templates.require_template("fix_pr_comments_prompt");
  TemplateValues values;
  // Inserted as read, without a filling pass of its own, unlike the context-file instructions
  // below, whose getter fills a nested fragment first.
  values.emplace("pr_comments_jsonl_structure", templates.require_fragment_template("pr_comments_jsonl_structure"));
  values.emplace("application_log_path", resolve_application_path_log(rirorer_context.application_log_path));
  values.emplace("critical_constraints", get_critical_constraints(templates));
  values.emplace("skills_usage_instructions", get_skills_usage_instructions(GENERAL_SKILLS, templates));
  values.emplace("read_context_files_instructions", get_read_context_files_instructions(templates));
  return detail::finish_prompt("Fix PR comments", {.name = "FIX_PR_COMMENTS_PROMPT",
                                                   .content = format_template(tmpl, values),
                                                   .effort = "medium",
                                                   .category = PromptCategory::PELVERIN_FIX_WORKFLOW});
}

data::Prompt build_fix_pr_comments_validation_errors_prompt(std::string_view error, const PromptTemplates& templates) {
  prompt_builder_logger().debug_ui("Building fix PR comments validation errors prompt (MD-based)...");
  const std::string tmpl = templates.require_template("fix_pr_comments_validation_errors_prompt");
  return detail::finish_prompt("Fix PR comments validation errors",
                               {.name = "FIX_PR_COMMENTS_VALIDATION_ERRORS",
                                .content = format_template(tmpl, {{"validation_errors", error}}),
                                .effort = "medium",
                                .category = PromptCategory::PELVERIN_FIX_WORKFLOW});
}

data::Prompt build_reconcile_pr_replies_against_drift_prompt(const std::vector<core::Json>& drift_records,
                                                             const PromptTemplates& templates) {
  prompt_builder_logger().debug_ui("Building reconcile-PR-replies-against-drift prompt (MD-based)...");
  const std::string tmpl = templates.require_template("reconcile_pr_replies_against_drift_prompt");
  // Kept in a local because its length is logged before it is moved into the result; moving it
  // earlier would leave the log line counting a moved-from string.
  std::string content =
      format_template(tmpl, {{"drift_table", detail::_render_drift_table_for_reconciliation(drift_records)}});
  prompt_builder_logger().debug_ui("Reconcile PR replies prompt built (MD-based). Length: {} chars, records: {}",
                                   core::code_point_count(content), drift_records.size());
  return {.name = "RECONCILE_PR_REPLIES_AGAINST_DRIFT_PROMPT",
          .content = std::move(content),
          .effort = "medium",
          .category = PromptCategory::PELVERIN_FIX_WORKFLOW};
}

namespace detail {

// Rows keep the order of the records and duplicates are not merged. Each row brings its own
// leading newline, so the table ends without a trailing one.
std::string _render_drift_table_for_reconciliation(const std::vector<core::Json>& drift_records) {
  if (drift_records.empty()) return "_(no reverts recorded — this prompt should not have been invoked)_";
  std::string out = "| file | applied_in_phase @ ts | revert_reason |\n|---|---|---|";
  for (const core::Json& record : drift_records) {
    const std::string file = _escape_markdown_table_cell(text_of(record, "path"));
    // Phase and time are joined first and escaped as one cell. With both keys missing the cell
    // still holds the " @ " separator, so the column count stays at three.
    const std::string applied =
        _escape_markdown_table_cell(text_of(record, "applied_in_phase") + " @ " + text_of(record, "applied_in_ts"));
    const std::string reason = _escape_markdown_table_cell(text_of(record, "revert_reason"));
    // For path "src/a.cpp", phase "build", time 12 and reason "x|y" this appends "| `src/a.cpp` |
    // build @ 12 | x\|y |".
    out += "\n| `" + file + "` | " + applied + " | " + reason + " |";
  }
  return out;
}

}  // namespace detail
}  // namespace rirorer::workflow::prompts
