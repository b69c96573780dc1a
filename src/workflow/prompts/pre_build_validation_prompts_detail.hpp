#pragma once
// Private to the pre-build validation prompts (tests may include it).
#include <optional>
#include <string>
#include <vector>

#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

namespace rirorer::workflow::prompts::detail {

// One list line per container (repository and workspace folder), joined with
// "\n"; a line saying none for none.
std::string _format_available_containers(const std::optional<std::vector<ContainerWorkspace>>& repo_states);
// The file; a placeholder without one, and the file with a note when it was
// missing.
std::string _format_step_failure_output_file(const data::StepFailureContext& failure);
// Write the context file (the step context file) and give its relative path.
std::string _prepare_pre_build_validation_context(const std::string& workdir, const PromptTemplates& templates);
std::string _prepare_pre_build_validation_step_context(const std::string& workdir,
                                                       const data::StepFailureContext& failure);

}  // namespace rirorer::workflow::prompts::detail
