#pragma once
// The commits an open pull request already holds, listed for the coding
// agent, and the commit messages the agent writes back.
//
// build_pr_commits_list: "## 📝 Implemented Changes (PR Commits)", a sentence,
// then per repository with commits (map order) "### <name>" and one line
// "- `<short sha>` - <title> (<first ten characters of the time stamp>)" per
// commit, newest first (time stamps compared as text; commits without one
// last, in their order). "" when no repository has commits.
//
// parse_commit_description_info reads the answer form
//   <repos>
//     <repo><repo_name>api</repo_name><commit_message>...</commit_message>
//           <description>...</description></repo>
//   </repos>
// (only the first <repos> block; fields trimmed and decoded, a later element
// of the same name wins). It never throws: no value when the answer is empty,
// has no block or names no repository.
#include <optional>
#include <string>
#include <string_view>

#include "workflow/builder/create_pull_request/repo_dict.hpp"

namespace rirorer::workflow::prompts {

std::string build_pr_commits_list(const std::optional<data::RepoDict<data::PullRequestDataPtr>>& pull_request_data_by_repo_name);

std::optional<data::RepoDict<data::CommitDescriptionInfo>> parse_commit_description_info(
    const std::optional<std::string>& ai_response);

}  // namespace rirorer::workflow::prompts
