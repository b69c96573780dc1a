#pragma once
// How plan lint brings the agent's names for repositories and files to its
// two canonical forms: the repository key (a project's formatted_repo_name)
// and the repo-qualified path ("<key>/<path inside the repository>", the
// root itself "<key>/"). Private to the checks; tests include it.
//
// relative_to_repo(path, project), first fitting step wins (backslashes read
// as "/", nothing else normalised, all comparisons case-sensitive):
//   ""                                         nothing
//   the checkout folder itself                 "<key>/"
//   below the checkout folder                  "<key>/" + the rest, unchanged ("//" kept)
//   segments (empty ones dropped) led by the   "<key>/" + the other segments
//   key
//   led by the two segments of an owner/name   "<key>/" + the segments after them
//   repo_name
//   anything else (src/app.py, ./billing/x)    nothing
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "services/claudecode/structured_output_schemas.hpp"
#include "services/plan_lint/lint_project.hpp"

namespace rirorer::services::plan_lint::detail {

// The first project that `name` matches; null for "" and when none does.
const LintProject* find_project(const std::string& name, const LintProjects& projects);

// The key of the project `name` matches, else `name` unchanged.
std::string resolve_or_raw(const std::string& name, const LintProjects& projects);

// The repo-qualified path of `file_path` in `project`, or nothing when it
// cannot be placed there.
std::optional<std::string> relative_to_repo(const std::string& file_path, const LintProject& project);

using ConsumerVisitor = std::function<void(const claudecode::CrossRepoConsumer& consumer, const LintProject& project,
                                           const claudecode::CrossRepoConsumerEntry& entry)>;
// Calls `visit` for every missing_in entry of every consumer, in document
// order, whose repository is one of the projects. An entry naming a
// repository the task does not have is skipped with a warning, on every walk.
void iter_consumer_projects(const claudecode::DebugAnalysis& analysis, const LintProjects& projects,
                            const ConsumerVisitor& visit);

// Repository key -> the repo-qualified paths of the plan's files placed in it
// (by the first project that places each file). Files no project places are
// dropped; a repository without placed files has no key.
std::map<std::string, std::set<std::string>> planned_files_by_project(const claudecode::ImplementationPlan& plan,
                                                                      const LintProjects& projects);

}  // namespace rirorer::services::plan_lint::detail
