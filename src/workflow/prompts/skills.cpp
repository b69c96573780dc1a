/*
 * Joins the usage texts of the requested skills and sets them into a base fragment.
 */
#include "workflow/prompts/skills.hpp"

#include <algorithm>

namespace rirorer::workflow::prompts {

std::optional<std::string> build_skills_usage_instructions(const std::optional<std::vector<std::string>>& skills,
                                                           const PromptTemplates& templates) {
  if (!skills || skills->empty()) return std::nullopt;
  const std::string base = templates.require_fragment_template("skills_usage_instructions");
  std::string sections;
  for (const std::string& skill : *skills) {
    std::string fragment_name = skill;
    // The name "security-review" is looked up as "skills/security_review".
    std::replace(fragment_name.begin(), fragment_name.end(), '-', '_');
    // The loader rejects empty fragments, so sections is empty only before the first skill.
    if (!sections.empty()) sections += "\n\n";
    sections += templates.require_fragment_template("skills/" + fragment_name);
  }
  return format_template(base, {{"mandatory_skills_section", sections}});
}

}  // namespace rirorer::workflow::prompts
