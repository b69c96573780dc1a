/*
 * Turns a few task values into data::Prompt objects for repository set-up and documentation work.
 * Each builder fetches its template by name, gathers the values for its placeholders and lets
 * format_template join the two, so the names used as map keys must match those in the template.
 * Absent optional inputs become fixed wording before they reach the template. The documentation
 * builder works in two stages: a fragment chosen by the task's mode is filled first and then
 * placed inside the outer template.
 */
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

#include <filesystem>

#include "data/rirorer_task.hpp"
#include "support/core/pytext.hpp"
#include "utils/pelverin_folders.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder_detail.hpp"

namespace rirorer::workflow::prompts {
namespace {

using data::PromptCategory;

std::string or_none(const std::optional<std::string>& value) { return core::has_text(value) ? *value : "(none)"; }

// Returns views of string literals, which live for the whole program, so the caller may hold the
// view without owning a copy.
std::string_view documentation_fragment(const data::RirorerTask& task) {
  auto mode = data::RirorerTaskDocumentation::SKIP_EXISTING_FILES;
  // Both levels are optional, so userInputs is tested before its member is read; if either is
  // unset, the skip mode chosen above stands.
  if (task.userInputs && task.userInputs->documentationMode) mode = *task.userInputs->documentationMode;
  if (mode == data::RirorerTaskDocumentation::APPEND_TO_EXISTING_FILES) return "doc_append_mode";
  if (mode == data::RirorerTaskDocumentation::REPLACE_EXISTING_FILES) return "doc_replace_mode";
  // Any mode other than append or replace also ends here, so a newly added enum value would leave
  // existing files alone until it gets its own branch.
  return "doc_skip_mode";
}

}  // namespace

std::string run_instructions_result_path(const std::string& project_path) {
  // A relative path is resolved against the current working directory, and "." and ".." are folded
  // by text alone, without following symlinks. A trailing slash survives normalising, so the loop
  // strips it: "/work/app/../repo/" becomes "/work/repo/", then "/work/repo". The size check keeps
  // the root "/" from being emptied.
  std::string base = std::filesystem::absolute(project_path).lexically_normal().string();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + std::string(utils::PELVERIN_REPO_FOLDER) + "/" + std::string(RUN_INSTRUCTIONS_RESULT_FILENAME);
}

data::Prompt build_detect_run_instructions_prompt(const std::string& project_path, const PromptTemplates& templates) {
  // Taken from the shared helper rather than joined here, so the path named in the prompt stays
  // equal to the one other callers compute.
  const std::string output_file_absolute = run_instructions_result_path(project_path);
  const std::string tmpl = templates.require_template("detect_run_instructions_prompt");
  TemplateValues values;
  values.emplace("project_path", project_path);
  values.emplace("pelverin_repo_folder", utils::PELVERIN_REPO_FOLDER);
  values.emplace("run_instructions_found_marker", RUN_INSTRUCTIONS_FOUND_MARKER);
  values.emplace("nothing_detected_marker", NOTHING_DETECTED_MARKER);
  values.emplace("output_file_absolute", output_file_absolute);
  // The category is set explicitly because this prompt does not belong to the default one, which
  // the other builders here rely on by leaving the field out.
  return {.name = std::string(DETECT_RUN_INSTRUCTIONS_PROMPT_NAME),
          .content = format_template(tmpl, values),
          .effort = "medium",
          .category = PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES};
}

data::Prompt build_generate_docker_compose_from_docs_prompt(const std::string& project_path,
                                                            const std::optional<std::string>& repo_run_instructions_md,
                                                            const PromptTemplates& templates) {
  // The limit counts code points, not bytes, so a multi-byte character is not split at the cut.
  // The fallback sentence has 29 characters and passes through the same call unchanged.
  const std::string excerpt = core::cut_code_points(
      core::has_text(repo_run_instructions_md) ? *repo_run_instructions_md : "No run instructions provided.",
      RUN_INSTRUCTIONS_EXCERPT_CHARS);
  const std::string tmpl = templates.require_template("generate_docker_compose_from_docs_prompt");
  TemplateValues values;
  values.emplace("project_path", project_path);
  values.emplace("pelverin_repo_folder", utils::PELVERIN_REPO_FOLDER);
  values.emplace("run_instructions_excerpt", excerpt);
  return {.name = "GENERATE_DOCKER_COMPOSE_FROM_DOCS", .content = format_template(tmpl, values), .effort = "medium"};
}

data::Prompt build_scaffold_app_and_docker_prompt(const std::string& project_path,
                                                  const std::optional<std::string>& ticket_title,
                                                  const std::optional<std::string>& ticket_description,
                                                  const std::optional<std::string>& user_additional_context,
                                                  const PromptTemplates& templates) {
  const std::string tmpl = templates.require_template("scaffold_app_and_docker_prompt");
  TemplateValues values;
  values.emplace("project_path", project_path);
  values.emplace("pelverin_repo_folder", utils::PELVERIN_REPO_FOLDER);
  // These three inputs may each be missing; "(none)" tells the agent so, where a blank would look
  // like a broken prompt.
  values.emplace("ticket_title", or_none(ticket_title));
  values.emplace("ticket_description", or_none(ticket_description));
  values.emplace("user_additional_context", or_none(user_additional_context));
  return {.name = "SCAFFOLD_APP_AND_DOCKER", .content = format_template(tmpl, values), .effort = "medium"};
}

data::Prompt build_documentation_prompt(const data::RirorerTask& rirorer_task, const PromptTemplates& templates) {
  detail::prompt_builder_logger().debug_ui("Building documentation prompt...");
  const std::string_view fragment_name = documentation_fragment(rirorer_task);
  const std::string tmpl = templates.require_template("documentation_prompt");
  // Filled without any values, so a placeholder added to one of these mode fragments makes the
  // build fail here.
  const std::string instructions = format_template(templates.require_fragment_template(fragment_name));
  return {.name = "PELVERIN_DOCUMENTATION_PROMPT",
          .content = format_template(tmpl, {{"documentation_instructions", instructions}}),
          .effort = "medium"};
}

}  // namespace rirorer::workflow::prompts
