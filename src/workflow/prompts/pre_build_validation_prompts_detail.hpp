#pragma once
// Private to the pre-build validation prompts (tests may include it).
#include <optional>
#include <string>
#include <vector>

#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"
#include "workflow/prompts/pre_build_validation_prompts.hpp"

namespace rirorer::workflow::prompts::detail {

// "- `<repo>` (workspace: `<folder>`)" per container, joined with "\n";
// "- (none detected)" for none.
std::string _format_available_containers(const std::optional<std::vector<ContainerWorkspace>>& repo_states);
// "(none)" without a file; the file with " (reported by run_in_repo, but
// file is missing)" when it was missing; else the file.
std::string _format_step_failure_output_file(const data::StepFailureContext& failure);
// Write the context file (the step context file) and give its relative path.
std::string _prepare_pre_build_validation_context(const std::string& workdir, const PromptTemplates& templates);
std::string _prepare_pre_build_validation_step_context(const std::string& workdir,
                                                       const data::StepFailureContext& failure);

}  // namespace rirorer::workflow::prompts::detail
