/*
 * Builds two prompts from workflow state: one for repairing a failed application start, one for
 * describing the commits. Small helpers first turn optional or empty state into a fixed sentence,
 * so the placeholders they feed receive readable text. The builders then format the values into
 * the loaded template and hand the record to finish_prompt.
 */
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder_detail.hpp"
#include "workflow/prompts/skills.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"
#include "workflow/state/git_pr_state.hpp"

namespace rirorer::workflow::prompts {
namespace {

using data::PromptCategory;
using detail::prompt_builder_logger;

std::string changed_files_text(const std::optional<state::AiResultChanges>& changes) {
  if (!changes || changes->reviewed_files.empty()) return "No changed files recorded.";
  std::string out;
  // The parentheses matter: without them the path would be appended only to the second literal,
  // and the first line would lose its file name. Paths a.py and b.py give "- `a.py`" and "-
  // `b.py`" on two lines.
  for (const std::string& path : changes->reviewed_files) out += (out.empty() ? "- `" : "\n- `") + path + "`";
  return out;
}

std::string diff_text(const std::optional<state::AiResultChanges>& changes) {
  if (!changes || changes->changes_diff.empty()) return "No diff available.";
  return changes->changes_diff;
}

// A repository with an empty diff still gets its block, so the replacement sentence appears only
// when the map has no entries. Names and diffs are inserted unchanged, without escaping.
std::string diffs_text(const std::map<std::string, std::string>& diffs) {
  std::string out;
  for (const auto& [repo_name, diff] : diffs) {
    if (!out.empty()) out += '\n';
    out += "<repo><repo_name>" + repo_name + "</repo_name>\n<diff>\n" + diff + "\n</diff></repo>";
  }
  return out.empty() ? "No diffs available." : out;
}

}  // namespace

data::Prompt build_start_app_fix_prompt(const state::FixIssueGraphState& state,
                                        const std::optional<std::string>& application_log_path,
                                        const PromptTemplates& templates) {
  prompt_builder_logger().debug_ui("Building start app fix prompt (MD-based)...");
  const std::string tmpl = templates.require_template("fix_start_app_prompt");
  // No recorded count is treated as 0, so the prompt then names attempt 1; a count of 2 names
  // attempt 3.
  const int retry_count = state.start_app_retry_count.value_or(0);
  const auto& changes = state.ai_result_changes;
  TemplateValues values;
  values.emplace("retry_count", retry_count + 1);
  values.emplace("application_log_path", resolve_application_path_log(application_log_path));
  // The file list and the diff are checked separately, so the prompt can list files and still say
  // that no diff is available.
  values.emplace("changed_files", changed_files_text(changes));
  values.emplace("changes_diff", diff_text(changes));
  values.emplace("critical_constraints", get_critical_constraints(templates));
  values.emplace("skills_usage_instructions", get_skills_usage_instructions(GENERAL_SKILLS, templates));
  values.emplace("read_context_files_instructions", get_read_context_files_instructions(templates));
  values.emplace("review_pr_comments_replies", get_review_pr_comments_replies(templates));
  return detail::finish_prompt("Start app fix", {.name = "START_APP_FIX_PROMPT",
                                                 .content = format_template(tmpl, values),
                                                 .effort = "high",
                                                 .category = PromptCategory::PELVERIN_FIX_WORKFLOW});
}

data::Prompt build_commit_description_info_prompt(
    const state::GitPRState& state, const customer_project_manager::CustomerProjectsManager& customer_projects_manager,
    const PromptTemplates& templates) {
  prompt_builder_logger().debug_ui("Building commit description info prompt (MD-based)...");
  const std::string tmpl = templates.require_template("commit_description_prompt");
  const std::string diffs = diffs_text(customer_projects_manager.get_all_diffs());
  TemplateValues values;
  values.emplace("diffs", diffs);
  // Only an absent input gets the sentence; an input that is present but empty is passed on as an
  // empty string.
  values.emplace("user_inputs", state.user_inputs.has_value() ? *state.user_inputs : "No description provided.");
  return detail::finish_prompt("Commit description info",
                               {.name = "COMMIT_DESCRIPTION_INFO_PROMPT",
                                .content = format_template(tmpl, values),
                                .effort = "low",
                                .category = PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES});
}

}  // namespace rirorer::workflow::prompts
