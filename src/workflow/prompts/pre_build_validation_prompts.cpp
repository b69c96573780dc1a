/*
 * Builds the prompts that hand a pre-build validation problem to the coding agent. Builders that
 * point the agent to a context file go through a `_prepare_...` helper, which writes the file and
 * returns the path to show, then collect named values and fill a template with them.
 * Classification and command fix share `fill_step_prompt`, the build, test and lint fixes share
 * `build_step_fix_prompt`, and both take the failure's own values from `add_failure_values`. The
 * outcome-errors builder needs only the error text and touches no file. The code keeps no state
 * between calls, but the context files on disk are shared by all prompts built for one work
 * directory.
 */
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

#include <string>
#include <utility>

#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"
#include "workflow/prompts/pre_build_validation_artifacts.hpp"
#include "workflow/prompts/pre_build_validation_prompts_detail.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder_detail.hpp"
#include "workflow/prompts/skills.hpp"

namespace rirorer::workflow::prompts {
namespace {

using data::PromptCategory;
using detail::prompt_builder_logger;

// The values every prompt about one failed step carries, in the order they
// are computed; `with_step_and_class` adds what classification and the
// command fix also show.
void add_failure_values(TemplateValues& values, const data::StepFailureContext& failure, bool with_step_and_class) {
  values.emplace("repo_name", failure.repo_name);
  // The build, test and lint fix prompts pass false, as each has a template of its own for its
  // kind of step. A template shared by those three that names `step` or `failure_class` needs this
  // flag turned on for them.
  if (with_step_and_class) values.emplace("step", failure.step);
  values.emplace("command", failure.command);
  values.emplace("exit_code", std::to_string(failure.exit_code));
  if (with_step_and_class) values.emplace("failure_class", std::string(core::to_text(failure.failure_class)));
  values.emplace("output_tail", failure.output_tail);
  // This is display text and not always a usable path: it may be a placeholder or carry a note
  // after the file name.
  values.emplace("output_file", detail::_format_step_failure_output_file(failure));
}

// The classification and command-fix prompts: step context first, then the
// template, then the values.
std::string fill_step_prompt(std::string_view template_name, const std::string& workdir,
                             const data::StepFailureContext& failure, bool with_command_guidance,
                             const PromptTemplates& templates) {
  // Writing the file is a side effect of building the prompt. A second step prompt for the same
  // work directory replaces the file, so an earlier prompt's path then leads to the later
  // failure's context.
  const std::string path = detail::_prepare_pre_build_validation_step_context(workdir, failure);
  const std::string tmpl = templates.require_template(template_name);
  TemplateValues values;
  values.emplace("pre_build_validation_context_file_path", path);
  // The notice is a template too: it is filled with the path first, and the finished text then
  // goes into the outer template as one value.
  values.emplace("pre_build_validation_context_file_notice",
                 get_pre_build_validation_context_file_notice(path, templates));
  // True for the command fix only. Classification gets neither value, so its template cannot name
  // them without a change here.
  if (with_command_guidance) {
    values.emplace("pre_build_validation_command_sources", get_pre_build_validation_command_sources(templates));
    values.emplace("pre_build_validation_command_rules", get_pre_build_validation_command_rules(templates));
  }
  values.emplace("tool_preference", get_tool_preference_notice(templates));
  add_failure_values(values, failure, true);
  return format_template(tmpl, values);
}

// Takes the same path as `fill_step_prompt` without command guidance, step or failure class, and
// wraps the text in a finished prompt. Effort and category are fixed here, so changing them
// affects the build, test and lint fixes together.
data::Prompt build_step_fix_prompt(std::string_view template_name, std::string prompt_name, const std::string& workdir,
                                   const data::StepFailureContext& failure, const PromptTemplates& templates) {
  const std::string path = detail::_prepare_pre_build_validation_step_context(workdir, failure);
  const std::string tmpl = templates.require_template(template_name);
  TemplateValues values;
  values.emplace("pre_build_validation_context_file_path", path);
  values.emplace("pre_build_validation_context_file_notice",
                 get_pre_build_validation_context_file_notice(path, templates));
  values.emplace("tool_preference", get_tool_preference_notice(templates));
  add_failure_values(values, failure, false);
  return {.name = std::move(prompt_name),
          .content = format_template(tmpl, values),
          .effort = "high",
          .category = PromptCategory::PELVERIN_FIX_WORKFLOW};
}

}  // namespace

data::Prompt build_pre_build_validation_discovery_prompt(
    const std::string& workdir, const std::optional<std::vector<ContainerWorkspace>>& repo_states,
    const PromptTemplates& templates) {
  prompt_builder_logger().debug_ui("Building pre-build validation discovery prompt...");
  // `templates` is passed on because the artifacts file is itself made from a template of that
  // set. A missing XML template therefore fails here, before the discovery template is looked up.
  const std::string path = detail::_prepare_pre_build_validation_context(workdir, templates);
  const std::string tmpl = templates.require_template("pre_build_validation_discovery_prompt");
  TemplateValues values;
  values.emplace("pre_build_validation_context_file_path", path);
  values.emplace("pre_build_validation_context_file_notice",
                 get_pre_build_validation_context_file_notice(path, templates));
  values.emplace("tool_preference", get_tool_preference_notice(templates));
  values.emplace("pre_build_validation_command_sources", get_pre_build_validation_command_sources(templates));
  values.emplace("pre_build_validation_command_rules", get_pre_build_validation_command_rules(templates));
  // Containers not given and an empty list read the same in the prompt.
  values.emplace("available_containers", detail::_format_available_containers(repo_states));
  values.emplace("skills_usage_instructions", get_skills_usage_instructions(PRE_BUILD_VALIDATION_SKILLS, templates));
  return {.name = "PRE_BUILD_VALIDATION_DISCOVERY",
          .content = format_template(tmpl, values),
          .effort = "high",
          .category = PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES};
}

// The flag false leaves out the command sources and rules. This is the one builder here that asks
// for medium effort.
data::Prompt build_pre_build_validation_classify_failure_prompt(const std::string& workdir,
                                                                const data::StepFailureContext& failure,
                                                                const PromptTemplates& templates) {
  return {.name = "PRE_BUILD_VALIDATION_CLASSIFY_FAILURE",
          .content = fill_step_prompt("pre_build_validation_classify_failure_prompt", workdir, failure, false,
                                      templates),
          .effort = "medium",
          .category = PromptCategory::PELVERIN_FIX_WORKFLOW};
}

data::Prompt build_pre_build_validation_command_fix_prompt(const std::string& workdir,
                                                           const data::StepFailureContext& failure,
                                                           const PromptTemplates& templates) {
  return {.name = "PRE_BUILD_VALIDATION_COMMAND_FIX",
          .content = fill_step_prompt("pre_build_validation_command_fix_prompt", workdir, failure, true, templates),
          .effort = "high"};
}

// Takes no work directory, since the error text is put straight into the prompt.
data::Prompt build_pre_build_validation_outcome_errors_prompt(const std::string& error,
                                                              const PromptTemplates& templates) {
  prompt_builder_logger().debug_ui("Building pre-build validation outcome errors prompt (MD-based)...");
  const std::string tmpl = templates.require_template("pre_build_validation_outcome_errors_prompt");
  // `finish_prompt` receives the complete prompt with a label, unlike the other builders, which
  // return theirs directly.
  return detail::finish_prompt("Pre-build validation outcome errors",
                               {.name = "PRE_BUILD_VALIDATION_OUTCOME_ERRORS",
                                .content = format_template(tmpl, {{"outcome_errors", error}}),
                                .effort = "high",
                                .category = PromptCategory::PELVERIN_FIX_WORKFLOW});
}

// Differs from the test and lint builders only in template and prompt name, so shared changes
// belong in `build_step_fix_prompt`.
data::Prompt build_pre_build_validation_build_fix_prompt(const std::string& workdir,
                                                         const data::StepFailureContext& failure,
                                                         const PromptTemplates& templates) {
  return build_step_fix_prompt("pre_build_validation_build_fix_prompt", "PRE_BUILD_VALIDATION_BUILD_FIX", workdir,
                               failure, templates);
}

data::Prompt build_pre_build_validation_test_fix_prompt(const std::string& workdir,
                                                        const data::StepFailureContext& failure,
                                                        const PromptTemplates& templates) {
  return build_step_fix_prompt("pre_build_validation_test_fix_prompt", "PRE_BUILD_VALIDATION_TEST_FIX", workdir,
                               failure, templates);
}

data::Prompt build_pre_build_validation_lint_fix_prompt(const std::string& workdir,
                                                        const data::StepFailureContext& failure,
                                                        const PromptTemplates& templates) {
  return build_step_fix_prompt("pre_build_validation_lint_fix_prompt", "PRE_BUILD_VALIDATION_LINT_FIX", workdir,
                               failure, templates);
}

// The fragment is returned without `format_template`, so a placeholder written in it is not filled
// at this point.
std::string get_pre_build_validation_command_sources(const PromptTemplates& templates) {
  return templates.require_fragment_template("pre_build_validation_command_sources");
}

std::string get_pre_build_validation_command_rules(const PromptTemplates& templates) {
  return templates.require_fragment_template("pre_build_validation_command_rules");
}

// Takes the path and not the work directory, so one fragment serves both the artifacts file and
// the step context file.
std::string get_pre_build_validation_context_file_notice(const std::string& pre_build_validation_context_file_path,
                                                         const PromptTemplates& templates) {
  return format_template(templates.require_fragment_template("pre_build_validation_context_file_notice"),
                         {{"pre_build_validation_context_file_path", pre_build_validation_context_file_path}});
}

namespace detail {

std::string _format_available_containers(const std::optional<std::vector<ContainerWorkspace>>& repo_states) {
  // The null test must come first, as the list is dereferenced right after it.
  if (!repo_states || repo_states->empty()) return "- (none detected)";
  std::string out;
  for (const ContainerWorkspace& state : *repo_states) {
    // The separator goes before each line but the first, so the text has no trailing line feed.
    // Containers api in /w/api and web with an empty folder give "- `api` (workspace: `/w/api`)",
    // a line feed, then "- `web` (workspace: ``)".
    if (!out.empty()) out += '\n';
    out += "- `" + state.repo_name + "` (workspace: `" + state.workspace_folder + "`)";
  }
  return out;
}

std::string _format_step_failure_output_file(const data::StepFailureContext& failure) {
  // Tested before the missing flag, so a failure without a file name gives "(none)" even when the
  // flag is set.
  if (failure.output_file.empty()) return "(none)";
  if (failure.output_file_missing) return failure.output_file + " (reported by run_in_repo, but file is missing)";
  return failure.output_file;
}

std::string _prepare_pre_build_validation_context(const std::string& workdir, const PromptTemplates& templates) {
  // The writer returns the full path, which is dropped here because prompts show the relative one.
  // The size limit is spelled out only to reach the `templates` parameter behind it.
  write_pre_build_validation_context_file(workdir, DEFAULT_ARTIFACT_MAX_BYTES, templates);
  return get_pre_build_validation_context_file_path(workdir);
}

std::string _prepare_pre_build_validation_step_context(const std::string& workdir,
                                                       const data::StepFailureContext& failure) {
  // The number of progress entries stays at its default of 5. No template set is involved, so a
  // custom one changes the prompt's wording but not this file.
  write_pre_build_validation_step_context_file(workdir, failure);
  return get_pre_build_validation_step_context_file_path(workdir);
}

}  // namespace detail
}  // namespace rirorer::workflow::prompts
