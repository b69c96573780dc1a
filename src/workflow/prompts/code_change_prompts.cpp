#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

#include <filesystem>

#include "support/core/pytext.hpp"
#include "workflow/prompts/prompt_context_inliner.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder_detail.hpp"
#include "workflow/prompts/skills.hpp"
#include "workflow/state/rirorer_context.hpp"

namespace rirorer::workflow::prompts {
namespace {

using data::PromptCategory;
using detail::prompt_builder_logger;

// The five values the main and the direct-request templates share.
std::string fill_code_change_template(const std::string& tmpl, const state::RirorerContext& rirorer_context,
                                      const PromptTemplates& templates) {
  TemplateValues values;
  values.emplace("application_log_path", resolve_application_path_log(rirorer_context.application_log_path));
  values.emplace("critical_constraints", get_critical_constraints(templates));
  values.emplace("skills_usage_instructions", get_skills_usage_instructions(GENERAL_SKILLS, templates));
  values.emplace("read_context_files_instructions", get_read_context_files_instructions(templates));
  values.emplace("review_pr_comments_replies", get_review_pr_comments_replies(templates));
  return format_template(tmpl, values);
}

int count_previous_requirements(const std::vector<data::Iteration>& iterations) {
  int count = 0;
  for (const data::Iteration& iteration : iterations) {
    const bool has_request = iteration.directRequest && !core::py_strip(*iteration.directRequest).empty();
    if (has_request || iteration.updatePrComments.value_or(false)) ++count;
  }
  return count;
}

}  // namespace

data::Prompt build_rirorer_agent_prompt(const state::RirorerContext& rirorer_context,
                                        const PromptTemplates& templates) {
  prompt_builder_logger().debug_ui("Building code generation agent prompt (MD-based)...");
  const std::string tmpl = templates.require_template("rirorer_agent_prompt");
  return detail::finish_prompt("Code generation agent",
                               {.name = "RIRORER_AGENT_PROMPT",
                                .content = fill_code_change_template(tmpl, rirorer_context, templates),
                                .effort = "high"});
}

data::Prompt build_rirorer_agent_with_direct_request_prompt(const state::RirorerContext& rirorer_context,
                                                            const PromptTemplates& templates) {
  prompt_builder_logger().debug_ui("Building iteration mode rirorer prompt (MD-based)...");
  const auto& iteration = rirorer_context.user_input_iteration;
  if (!iteration || !core::has_text(iteration->directRequest)) {
    prompt_builder_logger().warning("No direct request found, falling back to regular prompt");
    return build_rirorer_agent_prompt(rirorer_context, templates);
  }
  const std::string tmpl = templates.require_template("direct_request_prompt");
  return detail::finish_prompt("Iteration mode rirorer",
                               {.name = "RIRORER_AGENT_DIRECT_REQUEST_PROMPT",
                                .content = fill_code_change_template(tmpl, rirorer_context, templates),
                                .effort = "high"});
}

data::Prompt build_verify_prior_iteration_work_prompt(const state::RirorerContext& rirorer_context) {
  const int count = count_previous_requirements(rirorer_context.user_input_previous_iterations);
  std::string content =
      "# VERIFY PRIOR ITERATION WORK\n\n"
      "You are in iteration mode and there are " +
      std::to_string(count) +
      " previous iteration requirement(s).\n\n"
      "Read `.pelverin/iteration_context.md` first. Its section `Previous Iteration Requirements` describes the "
      "behaviour requested in earlier iterations; all of it must remain implemented before the current request is "
      "handled.\n\n"
      "Your task:\n"
      "1. Inspect the current repository state and determine whether each previous iteration requirement is still "
      "implemented.\n"
      "2. If a branch checkout, reset, rebase or a later change removed any previous requirement, restore only the "
      "missing work.\n"
      "3. Do not implement the `Current Iteration Request` in this step unless that is necessary to preserve a "
      "previous requirement.\n"
      "4. Do not commit, amend, or push changes.\n\n"
      "If all previous iteration requirements are already present, make no code changes and state that they are "
      "preserved.\n";
  return {.name = "VERIFY_PRIOR_ITERATION_WORK_PROMPT",
          .content = std::move(content),
          .effort = "high",
          .category = data::PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES};
}

data::Prompt build_self_review_prompt(const std::string& workdir, const PromptTemplates& templates) {
  prompt_builder_logger().debug_ui("Building self-review prompt (MD-based)...");
  const std::string tmpl =
      render_inlined_artifacts(templates.require_template("self_review_prompt"), std::filesystem::path(workdir));
  TemplateValues values;
  values.emplace("critical_constraints", get_critical_constraints(templates));
  values.emplace("skills_usage_instructions", get_skills_usage_instructions(GENERAL_SKILLS, templates));
  values.emplace("inlined_artifacts_notice", get_inlined_artifacts_notice(templates));
  values.emplace("tool_preference", get_tool_preference_notice(templates));
  values.emplace("review_pr_comments_replies", get_review_pr_comments_replies(templates));
  return detail::finish_prompt("Self-review", {.name = "RIRORER_SELF_REVIEW_PROMPT",
                                               .content = format_template(tmpl, values),
                                               .effort = "medium",
                                               .category = PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES});
}

}  // namespace rirorer::workflow::prompts
