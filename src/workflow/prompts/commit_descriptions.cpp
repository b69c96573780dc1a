#include "workflow/prompts/prompt_helpers.hpp"

#include <algorithm>
#include <vector>

#include "services/git/hosting/git_api_service.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/excerpt.hpp"
#include "support/logging/file_logger.hpp"
#include "support/text/tag_extraction.hpp"

namespace rirorer::workflow::prompts {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.prompts.commit_descriptions"> commit_descriptions_logger{};

std::string commit_line(const services::git::PrCommit& commit) {
  std::string line = "- `" + commit.short_sha + "` - " + commit.title;
  if (core::has_text(commit.timestamp)) line += " (" + core::cut_code_points(*commit.timestamp, 10) + ")";
  return line;
}

std::vector<services::git::PrCommit> newest_first(std::vector<services::git::PrCommit> commits) {
  std::stable_sort(commits.begin(), commits.end(), [](const auto& a, const auto& b) {
    return a.timestamp.value_or("") > b.timestamp.value_or("");
  });
  return commits;
}

// One repository element: stored under its name, or skipped with a warning.
void read_repo_element(std::string_view element, data::RepoDict<data::CommitDescriptionInfo>& out) {
  const std::optional<std::string> name = text::extract_tag_content(element, "repo_name");
  if (!core::has_text(name)) {
    commit_descriptions_logger().warning("Found repo element without valid repo_name");
    return;
  }
  auto field = [&](std::string_view tag) {
    std::optional<std::string> value = text::extract_tag_content(element, tag);
    if (!value) commit_descriptions_logger().warning("Found repo '{}' without valid {}", *name, tag);
    return value.value_or("");
  };
  std::string commit_message = field("commit_message");
  std::string description = field("description");
  out.set(*name, data::CommitDescriptionInfo{std::move(commit_message), std::move(description)});
}

std::optional<data::RepoDict<data::CommitDescriptionInfo>> parse_answer(const std::string& answer) {
  // The answer was logged whole as its message arrived.
  commit_descriptions_logger().debug("Parsing AI response for commit messages: {}", logging::excerpt(answer));
  const auto block = text::detail::find_element(answer, "repos");
  if (!block) {
    commit_descriptions_logger().debug("No <repos> tags found in AI response");
    return std::nullopt;
  }
  commit_descriptions_logger().debug("Extracted repos content: {}", logging::excerpt(block->inner));
  data::RepoDict<data::CommitDescriptionInfo> found;
  for (auto element = text::detail::find_element(block->inner, "repo"); element;
       element = text::detail::find_element(block->inner, "repo", element->end)) {
    read_repo_element(element->inner, found);
  }
  if (found.empty()) return std::nullopt;
  return found;
}

}  // namespace

std::string build_pr_commits_list(
    const std::optional<data::RepoDict<data::PullRequestDataPtr>>& pull_request_data_by_repo_name) {
  if (!pull_request_data_by_repo_name) return "";
  std::vector<std::string> lines;
  for (const auto& [repo_name, data] : *pull_request_data_by_repo_name) {
    if (!data || data->commits.empty()) continue;
    lines.push_back("### " + repo_name);
    lines.emplace_back();
    for (const auto& commit : newest_first(data->commits)) lines.push_back(commit_line(commit));
    lines.emplace_back();
  }
  if (lines.empty()) return "";
  std::string out =
      "## 📝 Implemented Changes (PR Commits)\n\nThe following commits contain changes that were already implemented "
      "in this PR:\n\n";
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i > 0 ? "\n" : "") + lines[i];
  return out;
}

std::optional<data::RepoDict<data::CommitDescriptionInfo>> parse_commit_description_info(
    const std::optional<std::string>& ai_response) {
  if (!core::has_text(ai_response)) return std::nullopt;
  try {
    return parse_answer(*ai_response);
  } catch (const std::exception& error) {
    commit_descriptions_logger().error("Error extracting commit messages in AI response: {}", error.what());
    commit_descriptions_logger().debug("Original AI response: {}", logging::excerpt(*ai_response));
    return std::nullopt;
  }
}

}  // namespace rirorer::workflow::prompts
