// What the pre-build validation node lends its harness of the task's
// repositories, and the result it checks when no agent turn ran.
#include <set>
#include <string>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/devcontainer/detail/prebuild_validation_node_detail.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::node_action::detail {

// No value means that no selection is known. A selection that exists but is empty comes back as an
// empty vector instead, so callers must keep the two apart.
std::optional<std::vector<std::string>> _selected_repo_names(
    const customer_project_manager::CustomerProjectsManager* customer_projects_manager) {
  if (!customer_projects_manager) return std::nullopt;
  const std::optional<std::vector<std::string>> selected = customer_projects_manager->get_selected_repo_names();
  if (!selected) return std::nullopt;
  // Each selected name stays in beside its project's formatted name, so either spelling can be
  // found. The set merges equal spellings and sorts the result, which therefore loses the
  // selection's order. A name without a project is kept as it is.
  std::set<std::string> names(selected->begin(), selected->end());
  for (const std::string& name : *selected) {
    if (const auto project = customer_projects_manager->find_project(name)) names.insert(project->formatted_repo_name());
  }
  return std::vector<std::string>(names.begin(), names.end());
}

// Null stands both for an absent manager and for a lookup that threw one of the two errors caught
// below; only the latter is logged. Other errors pass through.
std::shared_ptr<RepoManager> _get_repo_manager(
    const customer_project_manager::CustomerProjectsManager* customer_projects_manager,
    const std::string& repo_name) {
  if (!customer_projects_manager) return nullptr;
  // Inside the handler, so that the line carries the error being handled.
  const auto log_missing = [&repo_name] {
    prebuild_validation_node_logger().exception("No RepoManager for repo {}", core::py_repr(repo_name));
  };
  try {
    return customer_projects_manager->get_repo(repo_name);
  } catch (const core::KeyError&) {
    log_missing();
  } catch (const core::InvalidValueError&) {
    log_missing();
  }
  return nullptr;
}

// Here terminated_early has to be false, or the outcome check would report an early end without
// reading the progress entry.
RirorerAgentResult _synthetic_success_result() {
  return {.messages = {}, .ai_result_changes = state::AiResultChanges("", "", {}), .result_subtype = std::nullopt,
          .terminated_early = false};
}

}  // namespace rirorer::workflow::node_action::detail
