// The gh backend against the stand-in `gh` first on PATH.
#include "services/git/hosting/gh_cli/gh_cli_git_api_service.hpp"

#include <ostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/git/hosting/gh_cli/gh_cli_settings.hpp"
#include "support/core/json_value.hpp"
#include "support/process/errors.hpp"
#include "testing/fake_gh_program.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/locations.hpp"

namespace rirorer::services::git {
namespace {

using Json = core::Json;
using Args = std::vector<std::string>;
using rirorer::testing::FakeGhProgram;
using rirorer::testing::LogCapture;
using rirorer::testing::LoggedLine;
using ::testing::ElementsAre;

Json rule(Args args, Json answer = Json::object()) {
  answer["args"] = std::move(args);
  return answer;
}

class GhCliTest : public ::testing::Test {
 protected:
  void answer(std::vector<Json> rules) { gh_.set_scenario({{"rules", rules}}); }

  FakeGhProgram gh_{rirorer::testing::fake_program_dir("fake_gh")};
  std::shared_ptr<void> active_ = gh_.activate();
  GhCliGitApiService api_;
  LogCapture log_{"rirorer.services.git", logging::TRACE};
};

struct ArgvCase {
  std::string name;
  std::function<void(GhCliGitApiService&)> call;
  Args argv;
};
void PrintTo(const ArgvCase& c, std::ostream* os) { *os << c.name; }

class GhArgvTest : public GhCliTest, public ::testing::WithParamInterface<ArgvCase> {};

TEST_P(GhArgvTest, RunsOneCommandWithTheseArguments) {
  answer({{{"prefix", Args{}}, {"stdout", "{}\n"}}});
  GetParam().call(api_);
  EXPECT_THAT(gh_.calls(), ElementsAre(GetParam().argv));
}

INSTANTIATE_TEST_SUITE_P(
    Table, GhArgvTest,
    ::testing::Values(
        ArgvCase{"get_username", [](auto& api) { api.get_username(); }, {"api", "user", "--jq", ".login"}},
        ArgvCase{"create_pull_request",
                 [](auto& api) { api.create_pull_request("o/r", "feat x", "main", "Say \"hi\"", "l1\nl2 'q'"); },
                 {"pr", "create", "--repo", "o/r", "--head", "feat x", "--base", "main", "--title", "Say \"hi\"",
                  "--body", "l1\nl2 'q'"}},
        ArgvCase{"update_pull_request", [](auto& api) { api.update_pull_request("o/r", 7, "new body"); },
                 {"pr", "edit", "7", "--repo", "o/r", "--body", "new body"}},
        ArgvCase{"fetch_pull_request_data", [](auto& api) { api.fetch_pull_request_data("o/r", 7); },
                 {"pr", "view", "7", "--repo", "o/r", "--json", "title,body,headRefName,commits,files"}},
        ArgvCase{"add_labels", [](auto& api) { api.add_labels("owner/name", 7, {"ready", "auto"}); },
                 {"pr", "edit", "7", "--repo", "owner/name", "--add-label", "ready", "--add-label", "auto"}},
        ArgvCase{"remove_labels", [](auto& api) { api.remove_labels("o/r", 7, {"a b"}); },
                 {"pr", "edit", "7", "--repo", "o/r", "--remove-label", "a b"}},
        ArgvCase{"assign_pull_request", [](auto& api) { api.assign_pull_request("o/r", 7, {"al", "bo"}); },
                 {"pr", "edit", "7", "--repo", "o/r", "--add-assignee", "al", "--add-assignee", "bo"}},
        ArgvCase{"fetch_comments_reads_one_page_each_and_the_login",
                 [](auto& api) { api.fetch_comments("o/r", 7); }, {"api", "repos/o/r/pulls/7/comments?per_page=100"}},
        ArgvCase{"reply_in_the_review_thread",
                 [](auto& api) { api.reply_to_comments("o/r", 7, {{.comment_id = 11, .message = "a \"b\"\nc"}}); },
                 {"api", "--method", "POST", "repos/o/r/pulls/7/comments/11/replies", "-f", "body=a \"b\"\nc"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(GhCliTest, CreateAnswersThePrintedAddressAndLogsBothSteps) {
  answer({rule({"pr", "create", "--repo", "o/r", "--head", "f", "--base", "main", "--title", "t", "--body", "b"},
               {{"stdout", "https://github.com/o/r/pull/3\n"}})});
  EXPECT_EQ(api_.create_pull_request("o/r", "f", "main", "t", "b"), "https://github.com/o/r/pull/3");
  EXPECT_THAT(log_.messages(logging::DEBUG_UI),
              ElementsAre("Creating PR via gh: f -> main on o/r",
                          "Pull request created successfully: https://github.com/o/r/pull/3"));
}

TEST_F(GhCliTest, AFailedCommandRepeatsItsArgumentsAndGhsMessage) {
  answer({rule({"api", "user", "--jq", ".login"}, {{"stderr", "\ndenied\n"}, {"exit", 1}}),
          rule({"pr", "edit", "7", "--repo", "o/r", "--body", "b"}, {{"exit", 1}})});
  EXPECT_THROW(
      {
        try {
          api_.get_username();
        } catch (const core::RuntimeError& e) {
          EXPECT_STREQ(e.what(), "gh api user --jq .login failed: denied");
          throw;
        }
      },
      core::RuntimeError);
  try {
    api_.update_pull_request("o/r", 7, "b");
    FAIL() << "no error";
  } catch (const core::RuntimeError& e) {
    EXPECT_STREQ(e.what(), "gh pr edit 7 --repo o/r --body b failed: ");
  }
}

TEST_F(GhCliTest, ACommandPastItsLimitIsKilled) {
  detail::GH_TIMEOUT_SECONDS = 1;
  answer({rule({"api", "user", "--jq", ".login"}, {{"sleep_ms", 30000}, {"stdout", "late"}})});
  std::string text;
  try {
    api_.get_username();
  } catch (const core::RuntimeError& e) {
    text = e.what();
  }
  detail::GH_TIMEOUT_SECONDS = 60;
  EXPECT_EQ(text, "gh api user --jq .login timed out after 1s");
}

TEST_F(GhCliTest, PullRequestDataTakesDefaultsForMissingKeys) {
  answer({rule({"pr", "view", "7", "--repo", "o/r", "--json", "title,body,headRefName,commits,files"},
               {{"json", {{"title", "T"},
                          {"commits", {{{"oid", std::string(40, 'c')}, {"messageHeadline", "Fix"},
                                        {"committedDate", "2024-01-02T03:04:05Z"}},
                                       Json::object()}},
                          {"files", {{{"path", "a.py"}}, Json::object()}}}}})});
  EXPECT_EQ(api_.fetch_pull_request_data("o/r", 7),
            (PullRequestData{.title = "T", .body = "", .head_branch = std::nullopt,
                             .commits = {{std::string(40, 'c'), "ccccccc", "Fix", "", "2024-01-02T03:04:05Z"},
                                         {"", "", "", "", std::nullopt}},
                             .changed_files = {"a.py", ""}}));
  answer({{{"prefix", Args{"pr", "view"}}, {"json", {{"title", nullptr}}}}});
  EXPECT_THROW(api_.fetch_pull_request_data("o/r", 7), core::InvalidValueError);
}

const std::string kMarkedReply = "**Automated Reply from quorvelta RiroRer AI Agent**\n\nDone";

TEST_F(GhCliTest, CommentsAreMappedThreadedAndFiltered) {
  answer({rule({"api", "repos/o/r/pulls/7/comments?per_page=100"},
               {{"json",
                 {{{"id", 1}, {"user", {{"login", "alice"}}}, {"body", "Rename"}, {"created_at", "t1"}, {"path", "a.py"}},
                  {{"id", 2}, {"user", {{"login", "me"}}}, {"body", kMarkedReply}, {"created_at", "t2"}, {"in_reply_to_id", 1}},
                  {{"id", 3}, {"user", nullptr}, {"created_at", "t3"}}}}}),
          rule({"api", "repos/o/r/issues/7/comments?per_page=100"},
               {{"json", {{{"id", 4}, {"created_at", "t0"}, {"body", "hi"}, {"html_url", "https://x/4"}}}}}),
          rule({"api", "user", "--jq", ".login"}, {{"stdout", "me\n"}})});
  const helper::CommentTree tree = api_.fetch_comments("o/r", 7);
  ASSERT_EQ(tree.root_comments.size(), 2u);
  EXPECT_EQ(tree.total_count, 2);
  EXPECT_EQ(tree.root_comments[0],
            (helper::PRComment{.id = 4, .repo_name = "o/r", .type = "issue_comment", .author_login = std::nullopt,
                               .body = "hi", .created_at = "t0", .updated_at = std::nullopt, .url = "https://x/4"}));
  EXPECT_EQ(tree.root_comments[1].id, 3);
  EXPECT_EQ(tree.root_comments[1].author_login, std::nullopt);
  EXPECT_EQ(gh_.calls().size(), 3u);
}

struct FetchFailureCase {
  std::string name;
  std::vector<Json> rules;
  std::string repo;
  std::string warning;
  std::size_t calls;
};
void PrintTo(const FetchFailureCase& c, std::ostream* os) { *os << c.name; }

class GhFetchFailureTest : public GhCliTest, public ::testing::WithParamInterface<FetchFailureCase> {};

TEST_P(GhFetchFailureTest, GivesTheEmptyTreeWithOneWarning) {
  answer(GetParam().rules);
  EXPECT_EQ(api_.fetch_comments(GetParam().repo, 7), helper::CommentTree{});
  EXPECT_THAT(log_.logged_lines(), ElementsAre(LoggedLine{logging::WARN_UI, GetParam().warning}));
  EXPECT_EQ(gh_.calls().size(), GetParam().calls);
}

const Json kEmptyList = {{"json", Json::array()}};

INSTANTIATE_TEST_SUITE_P(
    Cases, GhFetchFailureTest,
    ::testing::Values(
        FetchFailureCase{"review_read_fails",
                         {rule({"api", "repos/o/r/pulls/7/comments?per_page=100"},
                               {{"stderr", "gh: Not Found (HTTP 404)"}, {"exit", 1}})},
                         "o/r",
                         "gh host mode: fetch_comments failed: gh api repos/o/r/pulls/7/comments?per_page=100 failed: "
                         "gh: Not Found (HTTP 404)",
                         1},
        FetchFailureCase{"login_fails_after_both_reads",
                         {rule({"api", "repos/o/r/pulls/7/comments?per_page=100"}, kEmptyList),
                          rule({"api", "repos/o/r/issues/7/comments?per_page=100"}, kEmptyList),
                          rule({"api", "user", "--jq", ".login"}, {{"stderr", "no login"}, {"exit", 4}})},
                         "o/r", "gh host mode: fetch_comments failed: gh api user --jq .login failed: no login", 3},
        FetchFailureCase{"null_body", {rule({"api", "repos/o/r/pulls/7/comments?per_page=100"},
                                            {{"json", {{{"id", 1}, {"body", nullptr}}}}})},
                         "o/r", "gh host mode: fetch_comments failed: Invalid value for 'body': null is not allowed", 1},
        FetchFailureCase{"invalid_repository_name", {}, "o/../../user",
                         "gh host mode: fetch_comments failed: Invalid GitHub repository name 'o/../../user': expected "
                         "'owner/name'",
                         0}),
    [](const auto& info) { return info.param.name; });

TEST_F(GhCliTest, AReplyGhCannotFindInTheReviewThreadsGoesToTheConversation) {
  const std::string replies = "repos/o/r/pulls/7/comments/";
  answer({rule({"api", "--method", "POST", replies + "5/replies", "-f", "body=m5"},
               {{"stderr", "gh: Not Found (HTTP 404)"}, {"exit", 1}}),
          rule({"api", "--method", "POST", replies + "6/replies", "-f", "body=m6"}, {{"stderr", "denied"}, {"exit", 1}}),
          rule({"api", "--method", "POST", replies + "8/replies", "-f", "body=m8"}, {{"stderr", "x"}, {"exit", 1}}),
          rule({"api", "--method", "POST", "repos/o/r/issues/7/comments", "-f", "body=m8"},
               {{"stderr", "locked"}, {"exit", 1}}),
          {{"prefix", Args{"api"}}}});
  api_.reply_to_comments("o/r", 7,
                         {{.comment_id = 5, .message = "m5"}, {.comment_id = 6, .message = "m6"},
                          {.comment_id = 8, .message = "m8"}, {.comment_id = 9, .message = "m9"}});
  EXPECT_THAT(gh_.calls(),
              ElementsAre(Args{"api", "--method", "POST", replies + "5/replies", "-f", "body=m5"},
                          Args{"api", "--method", "POST", "repos/o/r/issues/7/comments", "-f", "body=m5"},
                          Args{"api", "--method", "POST", replies + "6/replies", "-f", "body=m6"},
                          Args{"api", "--method", "POST", replies + "8/replies", "-f", "body=m8"},
                          Args{"api", "--method", "POST", replies + "9/replies", "-f", "body=m9"}));
  EXPECT_THAT(log_.logged_lines(),
              ElementsAre(LoggedLine{logging::DEBUG_UI, "Replied to issue comment 5"},
                          LoggedLine{logging::ERROR, "Failed to reply to comment 6: gh api --method POST " + replies +
                                                         "6/replies -f body=m6 failed: denied"},
                          LoggedLine{logging::ERROR, "Failed to reply to comment 8: gh api --method POST " + replies +
                                                         "8/replies -f body=m8 failed: x"},
                          LoggedLine{logging::DEBUG_UI, "Replied to review comment 9"}));
}

TEST_F(GhCliTest, WordsOfTheCommandLineAloneAlsoLeadToTheConversation) {
  // The whole error text is looked at, the command line included.
  answer({rule({"api", "--method", "POST", "repos/o/r/pulls/404/comments/1/replies", "-f", "body=x"}, {{"exit", 1}}),
          {{"prefix", Args{"api"}}}});
  api_.reply_to_comments("o/r", 404, {{.comment_id = 1, .message = "x"}});
  EXPECT_THAT(log_.messages(logging::DEBUG_UI), ElementsAre("Replied to issue comment 1"));
}

TEST_F(GhCliTest, EmptyListsRunNothingAndSearchesAreEmpty) {
  api_.add_labels("o/r", 7, {});
  api_.remove_labels("o/r", 7, {});
  api_.assign_pull_request("o/r", 7, {});
  api_.reply_to_comments("o/r", 7, {});
  EXPECT_TRUE(api_.find_commits_by_diff("d", "o/r").empty());
  EXPECT_TRUE(api_.search_related_commits("o/r", "p").empty());
  EXPECT_EQ(api_.get_clone_url("owner/name"), "https://github.com/owner/name.git");
  EXPECT_TRUE(gh_.calls().empty());
  EXPECT_TRUE(log_.logged_lines().empty());
}

struct AvailabilityCase {
  std::string name;
  std::vector<Json> rules;
  bool available;
  std::vector<Args> calls;
};
void PrintTo(const AvailabilityCase& c, std::ostream* os) { *os << c.name; }

class GhAvailabilityTest : public GhCliTest, public ::testing::WithParamInterface<AvailabilityCase> {};

TEST_P(GhAvailabilityTest, BothCommandsMustSucceed) {
  answer(GetParam().rules);
  EXPECT_EQ(GhCliGitApiService::is_available(), GetParam().available);
  EXPECT_EQ(gh_.calls(), GetParam().calls);
}

const Args kVersion = {"--version"};
const Args kAuth = {"auth", "status"};

INSTANTIATE_TEST_SUITE_P(
    Table, GhAvailabilityTest,
    ::testing::Values(AvailabilityCase{"installed_and_logged_in", {rule(kVersion), rule(kAuth)}, true, {kVersion, kAuth}},
                      AvailabilityCase{"not_logged_in", {rule(kVersion), rule(kAuth, {{"exit", 1}})}, false,
                                       {kVersion, kAuth}},
                      AvailabilityCase{"broken_program_is_not_asked_for_its_login",
                                       {rule(kVersion, {{"exit", 2}}), rule(kAuth)}, false, {kVersion}}),
    [](const auto& info) { return info.param.name; });

TEST(GhAvailability, MissingProgramIsUnavailable) {
  rirorer::testing::TempDir empty;
  rirorer::testing::ScopedEnv path("PATH", empty.str().c_str());
  EXPECT_FALSE(GhCliGitApiService::is_available());
}

}  // namespace
}  // namespace rirorer::services::git
