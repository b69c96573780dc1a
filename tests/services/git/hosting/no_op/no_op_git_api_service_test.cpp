/*
 * Checks the backend used when there is neither a gh CLI nor a usable token. Reads must answer
 * with empty values and log nothing, while writes must change nothing and leave one warning each
 * for the user. A log capture is set up before the service in each test, and the logged lines are
 * compared after the calls. One test walks through reads and then writes; the other fixes the full
 * advice given for a pull request, which depends on the token source passed to the constructor.
 */
#include "services/git/hosting/no_op/no_op_git_api_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/log_capture.hpp"

namespace rirorer::services::git {
namespace {

using rirorer::testing::LogCapture;
using ::testing::ElementsAre;

// The order matters: all reads run first and the log is checked while it must still be empty, so
// the lines counted at the end can come only from the writes.
TEST(NoOpBackend, AnswersEmptyDataAndWarnsForEveryWrite) {
  // Capturing from TRACE makes the silence check strict, since a read that logged below warning
  // level would be noticed too.
  LogCapture log("rirorer.services.git", logging::TRACE);
  NoOpGitApiService api(TokenSource::WORKER_SETTINGS);
  // The clone URL is the exception among the reads: it is built from the repository name and needs
  // no backend.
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
  // An empty label list still produces a warning, so the skip is reported without looking at the
  // arguments.
  api.add_labels("o/r", 3, {});
  api.remove_labels("o/r", 3, {"x"});
  api.assign_pull_request("o/r", 3, {});
  // ElementsAre fixes number and order, so the warnings must follow the order of the calls above.
  // The first is matched by its beginning only, because its ending varies with the token source
  // and is covered by PullRequestAdvice.
  EXPECT_THAT(log.messages(logging::WARN_UI),
              ElementsAre(::testing::StartsWith("No 'gh' CLI and no git token: cannot open a PR for o/r. Branch "
                                                "'feature' was pushed; open the PR manually"),
                          "No PR backend available; skipping update_pull_request.",
                          "No PR backend available; skipping reply_to_comments.",
                          "No PR backend available; skipping add_labels.",
                          "No PR backend available; skipping remove_labels.",
                          "No PR backend available; skipping assign_pull_request."));
  // Equal to the number of warnings matched above, which rules out extra lines at other levels.
  EXPECT_EQ(log.logged_lines().size(), 6u);
}

// What the line of a pull request it cannot open names as the fix: the
// worker's --git-token only where that token is the repository's.
struct AdviceCase {
  // Used directly as the test name, so it must be a valid and unique identifier.
  std::string name;
  TokenSource token_source;
  std::string line;
};

std::ostream& operator<<(std::ostream& os, const AdviceCase& c) { return os << c.name; }

class PullRequestAdvice : public ::testing::TestWithParam<AdviceCase> {};

TEST_P(PullRequestAdvice, NamesWhatWouldHelpTheTaskAtHand) {
  LogCapture log("rirorer.services.git", logging::TRACE);
  NoOpGitApiService api(GetParam().token_source);
  EXPECT_EQ(api.create_pull_request("acme/shop-api", "fix-issue-7", "main", "title", "body"), std::nullopt);
  // One expected element means the whole text must match and no second warning may follow.
  EXPECT_THAT(log.messages(logging::WARN_UI), ElementsAre(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PullRequestAdvice,
    ::testing::Values(
        AdviceCase{"a_repository_the_task_names_needs_gh_or_its_own_token", TokenSource::REPOSITORY_SETTINGS,
                   "No 'gh' CLI and no access token for this repository: cannot open a PR for acme/shop-api. Branch "
                   "'fix-issue-7' was pushed; open the PR manually, or run `gh auth login` as the worker's user or "
                   "give the repository an access token."},
        AdviceCase{"the_operators_checkout_takes_the_workers_token", TokenSource::WORKER_SETTINGS,
                   "No 'gh' CLI and no git token: cannot open a PR for acme/shop-api. Branch 'fix-issue-7' was "
                   "pushed; open the PR manually, or run `gh auth login` as the worker's user or supply --git-token "
                   "/ set PELVERIN_GIT_TOKEN."}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::services::git
