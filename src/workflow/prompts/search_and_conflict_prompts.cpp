/*
 * Turns repository maps and the conflict rules into Markdown text, fills a template with it and
 * wraps the result in a prompt record. Both builders log a start line, load the template, format
 * the values into it and pass the record through finish_prompt, which logs the end line. They keep
 * no state between calls.
 */
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

#include "workflow/context/conflict_rules.hpp"
#include "workflow/prompts/prompt_context_inliner.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder_detail.hpp"
#include "workflow/prompts/search_and_conflict_prompts_detail.hpp"

namespace rirorer::workflow::prompts {
namespace {

using data::PromptCategory;
using detail::prompt_builder_logger;

// Walks local_dirs, so lines come in the map's key order and a branch recorded for a repository
// without a local directory is ignored. The pair api and /w/api without a branch gives "- **api**:
// `/w/api` (base branch: `origin/master`)". An entry holding an empty branch name is used as it is
// and gives `origin/`.
std::string repositories_text(const std::map<std::string, std::string>& local_dirs,
                              const std::map<std::string, std::string>& branches) {
  std::string out;
  for (const auto& [repo_name, local_dir] : local_dirs) {
    const auto branch = branches.find(repo_name);
    if (!out.empty()) out += '\n';
    out += "- **" + repo_name + "**: `" + local_dir + "` (base branch: `origin/" +
           (branch == branches.end() ? std::string("master") : branch->second) + "`)";
  }
  return out.empty() ? "No repositories specified" : out;
}

}  // namespace

data::Prompt build_search_commits_prompt(const std::map<std::string, std::string>& local_dirs,
                                         const std::filesystem::path& workdir,
                                         const std::optional<std::map<std::string, std::string>>& main_branches,
                                         const PromptTemplates& templates) {
  prompt_builder_logger().debug_ui("Building search commits prompt (MD-based)...");
  // Inlining comes before formatting, so format_template reads the inlined artifacts as part of
  // its template.
  const std::string tmpl = render_inlined_artifacts(templates.require_template("search_commits_prompt"), workdir);
  const std::string repositories = repositories_text(local_dirs, main_branches.value_or(std::map<std::string, std::string>{}));
  TemplateValues values;
  values.emplace("repositories", repositories);
  values.emplace("tool_preference", get_tool_preference_notice(templates));
  return detail::finish_prompt("Search commits", {.name = "SEARCH_COMMITS_PROMPT",
                                                  .content = format_template(tmpl, values),
                                                  .effort = "medium",
                                                  .category = PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES});
}

data::Prompt build_context_conflict_detection_prompt(const PromptTemplates& templates) {
  prompt_builder_logger().debug_ui("Building context conflict detection prompt (MD-based)...");
  const std::string tmpl = templates.require_template("context_conflict_detection_prompt");
  return detail::finish_prompt(
      "Context conflict detection",
      {.name = "CONTEXT_CONFLICT_DETECTION_PROMPT",
       .content = format_template(tmpl, {{"conflict_reporting_table", detail::_build_conflict_reporting_table()}}),
       .effort = "medium",
       .category = PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES});
}

namespace detail {

std::string _build_conflict_reporting_table() {
  using context::ConflictReporting;
  // The separator row ends without a line feed because each rule row starts with one; the table
  // therefore has no trailing line feed, and without rules only these two rows remain.
  std::string out =
      "| Source | In case of conflict, yields to | If conflicting |\n"
      "|--------|-------------------------------|----------------|";
  for (const auto& [file_name, rule] : context::CONFLICT_RULES) {
    // For a NOTE_ONLY rule yields_to is not read. Cells go in unescaped, so a rule's texts must
    // hold no "|" or line feed, or the row breaks.
    const std::string yields =
        rule.reporting == ConflictReporting::NOTE_ONLY ? std::string("Implement regardless") : std::string(rule.yields_to);
    out += "\n| `" + std::string(file_name) + "` | " + yields + " | " + std::string(core::to_text(rule.reporting)) +
           " |";
  }
  return out;
}

}  // namespace detail
}  // namespace rirorer::workflow::prompts
