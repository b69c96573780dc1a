#pragma once
// The prompts with which the coding agent finds out how a repository's
// application runs, writes a compose set-up from that, scaffolds a new
// application, and writes documentation.
//
//   builder                                         template                                  name                               effort  category
//   ----------------------------------------------  ----------------------------------------  ---------------------------------  ------  ----------------------------
//   build_detect_run_instructions_prompt            detect_run_instructions_prompt            DETECT_RUN_INSTRUCTIONS            medium  PELVERIN_REVIEW_PLAN_CHANGES
//   build_generate_docker_compose_from_docs_prompt  generate_docker_compose_from_docs_prompt  GENERATE_DOCKER_COMPOSE_FROM_DOCS  medium  PELVERIN_GENERATE_CHANGES
//   build_scaffold_app_and_docker_prompt            scaffold_app_and_docker_prompt            SCAFFOLD_APP_AND_DOCKER            medium  PELVERIN_GENERATE_CHANGES
//   build_documentation_prompt                      documentation_prompt                      PELVERIN_DOCUMENTATION_PROMPT      medium  PELVERIN_GENERATE_CHANGES
//
// The detection agent writes <absolute project path>/pelverin/
// RUN_INSTRUCTIONS_RESULT.md, whose first line is one of the two markers.
// The three set-up builders log nothing; the documentation builder logs
// only its start, and takes its instructions from the fragment of the
// task's documentation mode (doc_skip_mode without one).
#include <optional>
#include <string>
#include <string_view>

#include "data/prompt.hpp"
#include "data/rirorer_task.hpp"
#include "workflow/prompts/prompts_md/prompt_templates.hpp"

namespace rirorer::workflow::prompts {

inline constexpr std::string_view DETECT_RUN_INSTRUCTIONS_PROMPT_NAME = "DETECT_RUN_INSTRUCTIONS";
inline constexpr std::string_view RUN_INSTRUCTIONS_RESULT_FILENAME = "RUN_INSTRUCTIONS_RESULT.md";
inline constexpr std::string_view RUN_INSTRUCTIONS_FOUND_MARKER = "RUN_INSTRUCTIONS_FOUND";
inline constexpr std::string_view NOTHING_DETECTED_MARKER = "NOTHING_DETECTED";
// The longest run-instruction excerpt handed to the compose prompt, in characters.
inline constexpr std::size_t RUN_INSTRUCTIONS_EXCERPT_CHARS = 8000;

data::Prompt build_detect_run_instructions_prompt(const std::string& project_path,
                                                  const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_generate_docker_compose_from_docs_prompt(
    const std::string& project_path, const std::optional<std::string>& repo_run_instructions_md,
    const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_scaffold_app_and_docker_prompt(const std::string& project_path,
                                                  const std::optional<std::string>& ticket_title,
                                                  const std::optional<std::string>& ticket_description,
                                                  const std::optional<std::string>& user_additional_context,
                                                  const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_documentation_prompt(const data::RirorerTask& rirorer_task,
                                        const PromptTemplates& templates = PromptTemplates::installed());

// The absolute, normalised project path joined with the result file's place:
// the path the detection prompt names, and the one file the real agent may
// write in the runner's protected agent folder during that run.
std::string run_instructions_result_path(const std::string& project_path);

}  // namespace rirorer::workflow::prompts
