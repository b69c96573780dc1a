/*
 * Renders repository instructions in two forms. The section form, reached directly or from a
 * context, trims the texts, collects headed pieces in a list and joins them at the end. The task
 * form appends the texts untrimmed to one string and has no fallback text. Neither keeps state
 * between calls.
 */
#include "workflow/prompts/prompt_helpers.hpp"

#include <vector>

#include "data/rirorer_task.hpp"
#include "support/core/pytext.hpp"
#include "workflow/prompts/repo_instructions_detail.hpp"
#include "workflow/state/rirorer_context.hpp"

namespace rirorer::workflow::prompts {

std::string build_repo_instructions_section(std::string_view all_repo_instructions,
                                            const data::RepoDict<std::string>& repo_instructions_by_repo) {
  std::vector<std::string> elements;
  const std::string general = core::py_strip(all_repo_instructions);
  if (!general.empty()) elements.push_back("### General Repository Instructions\n\n" + general + "\n");
  if (!repo_instructions_by_repo.empty()) {
    // The rule only separates, so it is left out when no general text stands before the
    // repositories.
    if (!elements.empty()) elements.emplace_back("\n---\n");
    for (const auto& [repo_name, instructions] : repo_instructions_by_repo) {
      std::string body = core::py_strip(instructions);
      // A repository in the map keeps its heading even when its text is blank.
      if (body.empty()) body = detail::EMPTY_REPO_INSTRUCTIONS_PLACEHOLDER;
      elements.push_back("### " + core::py_upper(repo_name) + " Repository Specific Instructions\n\n" + body + "\n");
    }
    elements.emplace_back(detail::COMPLIANCE_NOTE);
  }
  if (elements.empty()) return std::string(NO_REPO_INSTRUCTIONS_FALLBACK);
  std::string out;
  // Pieces end in a newline and are joined by another, which leaves a blank line between two
  // repositories' blocks.
  for (std::size_t i = 0; i < elements.size(); ++i) out += (i > 0 ? "\n" : "") + elements[i];
  return out;
}

std::string build_repo_instructions_from_context(const state::RirorerContext& rirorer_context) {
  return build_repo_instructions_section(rirorer_context.all_repo_instructions,
                                         rirorer_context.repo_instructions_by_repo);
}

std::string get_repo_instructions_from_task(const data::RirorerTask* rirorer_task) {
  if (rirorer_task == nullptr || !rirorer_task->settings) return "";
  const data::Settings& settings = *rirorer_task->settings;
  // With no general text the result starts with the two newlines of the first repository's
  // heading.
  std::string out = settings.allRepoInstructions.value_or("");
  for (const data::RepositoryIntegration& repository : settings.repositories) {
    // Must come before the dereference below, since the instructions may hold no value.
    if (!core::has_text(repository.repo_instructions)) continue;
    out += "\n\n### " + repository.formatted_repo_name().value_or("unknown") + "\n" + *repository.repo_instructions;
  }
  return out;
}

}  // namespace rirorer::workflow::prompts
