/*
 * Fills the planning and the implementation template for one task, using the guidance and the
 * template source given at construction. Each build inlines the work directory's artifacts first,
 * then collects the values, formats them and passes the record through finish_prompt. The planning
 * prompt also looks at the context's iteration count and at the work directory to report earlier
 * attempts and a rejected plan.
 */
#include "workflow/prompts/test_authoring_prompts.hpp"

#include <filesystem>
#include <utility>
#include <vector>

#include "workflow/prompts/prompt_context_inliner.hpp"
#include "workflow/prompts/prompt_helpers.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder_detail.hpp"
#include "workflow/prompts/skills.hpp"
#include "workflow/prompts/test_authoring_prompts_detail.hpp"

namespace rirorer::workflow::prompts {
namespace {

using detail::prompt_builder_logger;

// The unnamed namespace keeps this apart from the function of the same name in the search prompts,
// which also writes the base branch.
std::string repositories_text(const std::map<std::string, std::string>& local_dirs) {
  std::string out;
  for (const auto& [repo_name, local_dir] : local_dirs) {
    if (!out.empty()) out += '\n';
    out += "- **" + repo_name + "**: `" + local_dir + "`";
  }
  return out.empty() ? "No repositories specified" : out;
}

}  // namespace

// The guidance is held by value: an object made before load_test_authoring_guidance() ran keeps
// its empty planning section. The templates are held by reference and must outlive the object, so
// don't pass a temporary.
TestAuthoringPrompts::TestAuthoringPrompts(TestAuthoringGuidance test_authoring_guidance,
                                           const PromptTemplates& templates)
    : test_authoring_guidance_(std::move(test_authoring_guidance)), templates_(templates) {}

data::Prompt TestAuthoringPrompts::build_debug_and_plan_prompt(const std::map<std::string, std::string>& local_dirs,
                                                               const std::string& workdir,
                                                               const state::RirorerContext* rirorer_context) const {
  prompt_builder_logger().debug_ui("Building debug and plan prompt (MD-based)...");
  const std::string tmpl =
      render_inlined_artifacts(templates_.require_template("debug_and_plan_prompt"), std::filesystem::path(workdir));
  const std::string repositories = repositories_text(local_dirs);
  // Both stay empty on a first pass but are still added to the values below, so their placeholders
  // are filled with nothing.
  std::string implementation_status;
  std::string prior_attempts;
  // A null context, which is the default, counts as a first pass, just like 0 iterations.
  if (rirorer_context != nullptr && rirorer_context->iterations > 0) {
    const auto& iteration = rirorer_context->user_input_iteration;
    // A missing iteration record and a missing directRequest both become an empty string, and the
    // status section is built either way.
    const std::string direct_request = iteration ? iteration->directRequest.value_or("") : "";
    implementation_status = build_implementation_status_section(direct_request);
    prior_attempts = detail::_build_prior_attempts_section(workdir);
  }
  // Kept outside the branch above, so a rejected plan is also reported at iteration 0 or without a
  // context.
  const std::string plan_lint_failure = detail::_build_previous_plan_lint_failure_section(workdir);
  TemplateValues values;
  values.emplace("repositories", repositories);
  values.emplace("critical_constraints", get_critical_constraints(templates_));
  values.emplace("skills_usage_instructions", get_skills_usage_instructions(GENERAL_SKILLS, templates_));
  values.emplace("inlined_artifacts_notice", get_inlined_artifacts_notice(templates_));
  values.emplace("tool_preference", get_tool_preference_notice(templates_));
  values.emplace("tdd_plan_section", test_authoring_guidance_.planning_section);
  values.emplace("implementation_status_section", implementation_status);
  values.emplace("prior_attempts_section", prior_attempts);
  values.emplace("previous_plan_lint_failure_section", plan_lint_failure);
  return detail::finish_prompt("Debug and plan", {.name = "DEBUG_AND_PLAN_PROMPT",
                                                  .content = format_template(tmpl, values),
                                                  .effort = "high"});
}

// Takes only the log path from the context, so the iteration count does not alter the result; of
// the object's own members it reads templates_ alone, not the planning section.
data::Prompt TestAuthoringPrompts::build_implement_prompt(const state::RirorerContext& rirorer_context,
                                                          const std::string& workdir) const {
  prompt_builder_logger().debug_ui("Building implement prompt (MD-based)...");
  const std::string tmpl =
      render_inlined_artifacts(templates_.require_template("implement_prompt"), std::filesystem::path(workdir));
  TemplateValues values;
  values.emplace("application_log_path", resolve_application_path_log(rirorer_context.application_log_path));
  values.emplace("critical_constraints", get_critical_constraints(templates_));
  values.emplace("skills_usage_instructions", get_skills_usage_instructions(GENERAL_SKILLS, templates_));
  values.emplace("inlined_artifacts_notice", get_inlined_artifacts_notice(templates_));
  values.emplace("tool_preference", get_tool_preference_notice(templates_));
  values.emplace("review_pr_comments_replies", get_review_pr_comments_replies(templates_));
  return detail::finish_prompt("Implement", {.name = "IMPLEMENT_PROMPT",
                                             .content = format_template(tmpl, values),
                                             .effort = "high"});
}

}  // namespace rirorer::workflow::prompts
