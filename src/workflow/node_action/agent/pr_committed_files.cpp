#include "workflow/node_action/agent/pr_committed_files.hpp"

#include <filesystem>
#include <utility>

#include "support/logging/file_logger.hpp"

namespace rirorer::workflow::node_action {
namespace {

using state::FixIssueGraphState;

// The lines keep the logger of the graph builder that first listed these files.
constexpr logging::FileLogger<"rirorer.workflow.builder.rirorer.rirorer_workflow_builder"> pr_committed_files_logger{};

// The path elements that matter for containment: "." and the empty name a
// trailing separator leaves are dropped.
std::vector<std::filesystem::path> elements(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> out;
  for (const auto& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    out.push_back(part);
  }
  return out;
}

// Whether `joined`, lexically normalised, lies in `local_dir` (or is it).
bool stays_inside(const std::string& local_dir, const std::string& joined) {
  const std::filesystem::path dir = std::filesystem::path(local_dir).lexically_normal();
  const std::filesystem::path file = std::filesystem::path(joined).lexically_normal();
  if (dir.root_path() != file.root_path()) return false;
  const auto dir_parts = elements(dir);
  const auto file_parts = elements(file);
  if (file_parts.size() < dir_parts.size()) return false;
  for (std::size_t i = 0; i < dir_parts.size(); ++i)
    if (dir_parts[i] != file_parts[i]) return false;
  for (std::size_t i = dir_parts.size(); i < file_parts.size(); ++i)
    if (file_parts[i] == "..") return false;
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> extract_pr_committed_files(const FixIssueGraphState& state,
                                                                    const PrCommittedFilesSources& sources) {
  std::vector<std::string> files;
  if (state.repos_pull_request) {
    for (const auto& entry : *state.repos_pull_request) {
      const std::string& repo_name = entry.first;
      const data::PullRequestDataPtr& pull_request_data = entry.second.pull_request_data();
      std::vector<std::string> changed_files;
      if (pull_request_data) changed_files = sources.changed_files(pull_request_data);
      if (changed_files.empty()) {
        pr_committed_files_logger().debug_ui("No PR changed files found for repo: {}", repo_name);
        continue;
      }
      std::optional<std::string> local_dir = sources.project_local_dir(repo_name);
      if (!local_dir) {
        pr_committed_files_logger().debug_ui("No project found for repo: {}, skipping PR committed files", repo_name);
        continue;
      }
      std::size_t added = 0;
      for (const std::string& path : changed_files) {
        std::string joined = *local_dir + "/" + path;
        if (!stays_inside(*local_dir, joined)) {
          pr_committed_files_logger().warn_ui("Skipping PR changed file outside the repository for repo: {}: {}",
                                              repo_name, path);
          continue;
        }
        files.push_back(std::move(joined));
        ++added;
      }
      pr_committed_files_logger().debug_ui("Extracted {} PR committed files for repo: {}", added, repo_name);
    }
  }
  if (files.empty()) {
    pr_committed_files_logger().debug_ui("No PR committed files found in any repo");
    return std::nullopt;
  }
  pr_committed_files_logger().debug_ui("Total PR committed files across all repos: {}", files.size());
  return files;
}

}  // namespace rirorer::workflow::node_action
