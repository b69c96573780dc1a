#pragma once
// A rirorer context whose comment tree holds one single-comment thread per
// id, all on "acme/api"; no ids give a tree without comments.
#include <cstdint>
#include <memory>
#include <vector>

#include "services/git/helper/github_comments_api_handler.hpp"
#include "workflow/state/rirorer_context.hpp"

namespace rirorer::workflow::node_action::testing {

inline state::RirorerContextPtr context_with_threads(const std::vector<std::int64_t>& ids) {
  auto tree = std::make_shared<services::git::helper::CommentTree>();
  for (std::int64_t id : ids) {
    services::git::helper::PRComment root;
    root.id = id;
    root.repo_name = "acme/api";
    tree->root_comments.push_back(root);
  }
  tree->total_count = static_cast<std::int64_t>(ids.size());
  return std::make_shared<state::RirorerContext>(0, "issue", std::vector<data::AffectedTestCase>{},
                                                 std::vector<data::Error>{}, "", data::RepoDict<std::string>{},
                                                 state::RirorerContextOptionalFields{.github_comment_tree = tree});
}

}  // namespace rirorer::workflow::node_action::testing
