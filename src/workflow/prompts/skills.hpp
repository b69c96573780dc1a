#pragma once
// The skills a prompt makes mandatory for the coding agent, and the
// instructions text that names them.
//
// A skill's usage text is the fragment "skills/<name with every - as _>";
// the text around them is the fragment "skills_usage_instructions", whose
// placeholder `mandatory_skills_section` receives the usage texts in list
// order, two line feeds between neighbours, each exactly as read (a name
// given twice gives its text twice).
//
//   skills                  result
//   ----------------------  ---------------------------------------------------------------
//   absent or empty         no value; no file is read
//   otherwise               the base fragment filled with the joined usage texts
//   a fragment missing      the loader's error naming the missing fragment,
//   or empty                the base's first; no partial text
#include <optional>
#include <string>
#include <vector>

#include "workflow/prompts/prompts_md/prompt_templates.hpp"

namespace rirorer::workflow::prompts {

inline const std::vector<std::string> GENERAL_SKILLS = {
    "fixing-java-static-analysis", "python-code-quality",   "javascript-typescript-quality",
    "frontend-review",             "security-review",       "systematic-debugging",
    "implementation-planning",     "test-driven-development",
};

inline const std::vector<std::string> PRE_BUILD_VALIDATION_SKILLS = {"dev-container-validation"};

std::optional<std::string> build_skills_usage_instructions(
    const std::optional<std::vector<std::string>>& skills,
    const PromptTemplates& templates = PromptTemplates::installed());

}  // namespace rirorer::workflow::prompts
