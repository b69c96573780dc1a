#pragma once
// The prompts of pre-build validation: the coding agent's turns when the
// validation harness cannot go on by itself.
//
//   builder                                              template (name + "_prompt")                    Prompt name                             effort  category
//   ---------------------------------------------------  ---------------------------------------------  --------------------------------------  ------  ----------------------------
//   build_pre_build_validation_discovery_prompt          pre_build_validation_discovery                 PRE_BUILD_VALIDATION_DISCOVERY          high    PELVERIN_REVIEW_PLAN_CHANGES
//   build_pre_build_validation_classify_failure_prompt   pre_build_validation_classify_failure          PRE_BUILD_VALIDATION_CLASSIFY_FAILURE   medium  PELVERIN_FIX_WORKFLOW
//   build_pre_build_validation_command_fix_prompt        pre_build_validation_command_fix               PRE_BUILD_VALIDATION_COMMAND_FIX        high    PELVERIN_GENERATE_CHANGES
//   build_pre_build_validation_outcome_errors_prompt     pre_build_validation_outcome_errors            PRE_BUILD_VALIDATION_OUTCOME_ERRORS     high    PELVERIN_FIX_WORKFLOW
//   build_pre_build_validation_build_fix_prompt          pre_build_validation_build_fix                 PRE_BUILD_VALIDATION_BUILD_FIX          high    PELVERIN_FIX_WORKFLOW
//   build_pre_build_validation_test_fix_prompt           pre_build_validation_test_fix                  PRE_BUILD_VALIDATION_TEST_FIX           high    PELVERIN_FIX_WORKFLOW
//   build_pre_build_validation_lint_fix_prompt           pre_build_validation_lint_fix                  PRE_BUILD_VALIDATION_LINT_FIX           high    PELVERIN_FIX_WORKFLOW
//
// Every builder but the outcome-errors one writes its context file first
// (pre_build_validation_artifacts.hpp: discovery the artifacts file, the
// others the step context file of their failure) and only then loads its
// template, so a missing template fails with the file already written.
// The prompts name the file by its path relative to the work directory.
//
// Values the templates get (each template names only its own):
//   pre_build_validation_context_file_path    the relative path of the file written
//   pre_build_validation_context_file_notice  the fragment of that name, filled with the path
//   tool_preference                           get_tool_preference_notice()
//   pre_build_validation_command_sources      fragment as read (discovery, command fix)
//   pre_build_validation_command_rules        fragment as read (discovery, command fix)
//   available_containers                      one line per container, or "- (none detected)"
//   skills_usage_instructions                 the skills text of PRE_BUILD_VALIDATION_SKILLS
//   repo_name, command, output_tail           the failure's, unchanged (the tail not escaped)
//   step, failure_class                       the failure's (classification and command fix only)
//   exit_code                                 decimal text: 0 stays "0"
//   output_file                               "(none)"; "<file> (reported by run_in_repo, but file
//                                             is missing)"; or the file
//   outcome_errors                            the outcome check's error, unchanged
//
// Log lines (the prompt builders' logger, debug_ui): the discovery builder
// logs its start line only; the outcome-errors builder its start and end
// lines; the others nothing.
#include <optional>
#include <string>
#include <vector>

#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"
#include "data/prompt.hpp"
#include "workflow/prompts/prompts_md/prompt_templates.hpp"

namespace rirorer::workflow::prompts {

// A repository's dev container as the discovery prompt lists it.
struct ContainerWorkspace {
  std::string repo_name;
  std::string workspace_folder;  // the checkout's folder inside the container; may be empty
  bool operator==(const ContainerWorkspace&) const = default;
};

data::Prompt build_pre_build_validation_discovery_prompt(
    const std::string& workdir, const std::optional<std::vector<ContainerWorkspace>>& repo_states = std::nullopt,
    const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_pre_build_validation_classify_failure_prompt(
    const std::string& workdir, const data::StepFailureContext& failure,
    const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_pre_build_validation_command_fix_prompt(
    const std::string& workdir, const data::StepFailureContext& failure,
    const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_pre_build_validation_outcome_errors_prompt(
    const std::string& error, const PromptTemplates& templates = PromptTemplates::installed());

data::Prompt build_pre_build_validation_build_fix_prompt(const std::string& workdir,
                                                         const data::StepFailureContext& failure,
                                                         const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_pre_build_validation_test_fix_prompt(const std::string& workdir,
                                                        const data::StepFailureContext& failure,
                                                        const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_pre_build_validation_lint_fix_prompt(const std::string& workdir,
                                                        const data::StepFailureContext& failure,
                                                        const PromptTemplates& templates = PromptTemplates::installed());

std::string get_pre_build_validation_command_sources(const PromptTemplates& templates = PromptTemplates::installed());
std::string get_pre_build_validation_command_rules(const PromptTemplates& templates = PromptTemplates::installed());
std::string get_pre_build_validation_context_file_notice(
    const std::string& pre_build_validation_context_file_path,
    const PromptTemplates& templates = PromptTemplates::installed());

}  // namespace rirorer::workflow::prompts
