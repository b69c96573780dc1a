#include "services/git/hosting/no_op/no_op_git_api_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/log_capture.hpp"

namespace rirorer::services::git {
namespace {

using rirorer::testing::LogCapture;
using ::testing::ElementsAre;

TEST(NoOpBackend, AnswersEmptyDataAndWarnsForEveryWrite) {
  LogCapture log("rirorer.services.git", logging::TRACE);
  NoOpGitApiService api;
  EXPECT_EQ(api.get_clone_url("o/r"), "https://github.com/o/r.git");
  EXPECT_EQ(api.get_username(), "");
  EXPECT_EQ(api.fetch_pull_request_data("o/r", 3), (PullRequestData{.title = "", .body = "", .head_branch = std::nullopt}));
  EXPECT_TRUE(api.find_commits_by_diff("d", "o/r").empty());
  EXPECT_TRUE(api.search_related_commits("o/r", "p").empty());
  EXPECT_EQ(api.fetch_comments("o/r", 3), helper::CommentTree{});
  EXPECT_TRUE(log.logged_lines().empty());

  EXPECT_EQ(api.create_pull_request("o/r", "feature", "main", "title", "body"), std::nullopt);
  api.update_pull_request("o/r", 3, "b");
  api.reply_to_comments("o/r", 3, {});
  api.add_labels("o/r", 3, {});
  api.remove_labels("o/r", 3, {"x"});
  api.assign_pull_request("o/r", 3, {});
  EXPECT_THAT(log.messages(logging::WARN_UI),
              ElementsAre("No 'gh' CLI and no git token: cannot open a PR for o/r. Branch 'feature' was pushed; open the "
                          "PR manually or supply --git-token.",
                          "No PR backend available; skipping update_pull_request.",
                          "No PR backend available; skipping reply_to_comments.",
                          "No PR backend available; skipping add_labels.",
                          "No PR backend available; skipping remove_labels.",
                          "No PR backend available; skipping assign_pull_request."));
  EXPECT_EQ(log.logged_lines().size(), 6u);
}

}  // namespace
}  // namespace rirorer::services::git
