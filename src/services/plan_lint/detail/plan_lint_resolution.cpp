/*
 * Turns the repository and file names found in the analysis and the plan into project keys and
 * repo-qualified paths, so that the checks can compare plain strings. Repository names go through
 * find_project, files through relative_to_repo, which tries the checkout folder before the leading
 * segments. The two walks at the end apply these to a whole analysis or plan, and no state is kept
 * between calls.
 */
#include "services/plan_lint/detail/plan_lint_resolution.hpp"

#include <algorithm>
#include <ranges>
#include <string_view>
#include <vector>

#include "services/plan_lint/detail/plan_lint_logger.hpp"

namespace rirorer::services::plan_lint::detail {
namespace {

std::string with_forward_slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Leading, trailing and doubled slashes leave no segment: "/billing//src/" gives "billing" and
// "src".
std::vector<std::string> non_empty_segments(std::string_view path) {
  std::vector<std::string> segments;
  for (auto segment : std::views::split(path, '/'))
    if (!segment.empty()) segments.emplace_back(segment.begin(), segment.end());
  return segments;
}

// Drops the first `skip` segments and puts the key in their place: {"acme", "billing", "src",
// "a.py"} with skip 2 and key "billing" gives "billing/src/a.py". With nothing left the result is
// the root form "billing/".
std::string key_path(const std::string& key, const std::vector<std::string>& segments, std::size_t skip) {
  std::string out = key + "/";
  for (std::size_t i = skip; i < segments.size(); ++i) out += (i > skip ? "/" : "") + segments[i];
  return out;
}

// Steps on the checkout folder: the folder itself or a path below it.
std::optional<std::string> relative_to_checkout(const std::string& path, const LintProject& project) {
  std::string local = with_forward_slashes(project.local_dir());
  // Without this return an empty folder would yield the prefix "/" and claim every absolute path.
  if (local.empty()) return std::nullopt;
  while (!local.empty() && local.back() == '/') local.pop_back();
  const std::string& key = project.formatted_repo_name();
  if (path == local) return key + "/";
  // The closing slash keeps "/work/billing-old/a.py" out of a checkout at "/work/billing".
  const std::string prefix = local + "/";
  if (path.starts_with(prefix)) return key + "/" + path.substr(prefix.size());
  return std::nullopt;
}

}  // namespace

// The pointer is borrowed from the shared_ptr in `projects` and must not outlive it.
const LintProject* find_project(const std::string& name, const LintProjects& projects) {
  if (name.empty()) return nullptr;
  for (const auto& project : projects)
    if (project->matches(name)) return project.get();
  return nullptr;
}

std::string resolve_or_raw(const std::string& name, const LintProjects& projects) {
  const LintProject* project = find_project(name, projects);
  return project ? project->formatted_repo_name() : name;
}

std::optional<std::string> relative_to_repo(const std::string& file_path, const LintProject& project) {
  if (file_path.empty()) return std::nullopt;
  const std::string path = with_forward_slashes(file_path);
  if (auto placed = relative_to_checkout(path, project)) return placed;

  const std::vector<std::string> segments = non_empty_segments(path);
  if (segments.empty()) return std::nullopt;
  const std::string& key = project.formatted_repo_name();
  if (segments[0] == key) return key_path(key, segments, 1);
  const std::string& qualified = project.repo_name();
  // Only a name with a slash can match two segments, and the size test guards segments[1].
  if (qualified.find('/') != std::string::npos && segments.size() >= 2 &&
      segments[0] + "/" + segments[1] == qualified)
    return key_path(key, segments, 2);
  return std::nullopt;
}

void iter_consumer_projects(const claudecode::DebugAnalysis& analysis, const LintProjects& projects,
                            const ConsumerVisitor& visit) {
  for (const auto& consumer : analysis.cross_repo_consumers) {
    for (const auto& entry : consumer.missing_in) {
      const LintProject* project = find_project(entry.repo, projects);
      if (!project) {
        plan_lint_logger().warn_ui(
            "Plan-lint: cross_repo_consumers references unknown repo '{}'; dropping symbol-level checks.", entry.repo);
        continue;
      }
      visit(consumer, *project, entry);
    }
  }
}

std::map<std::string, std::set<std::string>> planned_files_by_project(const claudecode::ImplementationPlan& plan,
                                                                      const LintProjects& projects) {
  std::map<std::string, std::set<std::string>> placed;
  for (const auto& change : plan.planned_changes) {
    for (const auto& file : change.files) {
      for (const auto& project : projects) {
        if (auto relative = relative_to_repo(file, *project)) {
          placed[project->formatted_repo_name()].insert(*relative);
          // Stopping here credits a file to one repository only, so the order of the projects
          // decides when several could place it.
          break;
        }
      }
    }
  }
  return placed;
}

}  // namespace rirorer::services::plan_lint::detail
