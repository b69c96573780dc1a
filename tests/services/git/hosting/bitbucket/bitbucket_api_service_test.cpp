// The Bitbucket Cloud client against a loopback Bitbucket: what it sends,
// what it reads back, what it logs when Bitbucket does not go along, and
// that the token shows in no log line and no error text.
#include "services/git/hosting/bitbucket/bitbucket_api_service.hpp"

#include <chrono>
#include <functional>
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/http/curl_http_client.hpp"
#include "support/http/errors.hpp"
#include "support/http/url.hpp"
#include "testing/fake_bitbucket.hpp"
#include "testing/fakes/support/http/fake_http_client.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::services::git {
namespace {

using Json = core::Json;
using rirorer::testing::FakeBitbucket;
using rirorer::testing::FakeHttpClient;
using rirorer::testing::FakeReply;
using rirorer::testing::LogCapture;
using rirorer::testing::LoggedLine;
using rirorer::testing::RecordedRequest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kToken = "bb-access/TOKEN+never=shown@4711";
constexpr const char* kPull = "/repositories/ws/app/pullrequests/7";

Json commit_item(const std::string& hash, const std::string& message, const Json& date = "2024-05-01T10:00:00+00:00") {
  return {{"hash", hash},
          {"message", message},
          {"date", date},
          {"author", {{"raw", "Ann <ann@example.com>"}, {"user", {{"display_name", "Ann Example"}}}}}};
}

class BitbucketApiServiceTest : public ::testing::Test {
 protected:
  BitbucketApiService make() {
    return BitbucketApiService(kToken, {.http_client = std::make_shared<http::CurlHttpClient>(),
                                        .base_url = bitbucket_.api_url()});
  }
  // No log line and no error text holds the token, plain or percent-encoded.
  void expect_token_hidden(const std::vector<std::string>& error_texts = {}) const {
    std::vector<std::string> texts = log_.messages();
    texts.insert(texts.end(), error_texts.begin(), error_texts.end());
    for (const std::string& text : texts) {
      EXPECT_EQ(text.find(kToken), std::string::npos) << text;
      EXPECT_EQ(text.find(http::url_quote(kToken)), std::string::npos) << text;
    }
  }
  // A pull request as Bitbucket answers it, with fields the client must keep.
  static Json pull_request(const Json& reviewers) {
    return {{"id", 7},
            {"title", "Fix login"},
            {"description", "Body"},
            {"reviewers", reviewers},
            {"source", {{"branch", {{"name", "fix/login"}}}}},
            {"state", "OPEN"}};
  }

  FakeBitbucket bitbucket_;
  LogCapture log_{"rirorer.services.git", logging::TRACE};
};

// ---- the account, the headers, the clone URL -------------------------------------------------

TEST_F(BitbucketApiServiceTest, EveryRequestCarriesTheBearerTokenAndJsonHeadersAndTheUserNameIsKept) {
  bitbucket_.on_api("GET", "/user",
                    {FakeReply::json(200, {{"display_name", "Bot"}}), FakeReply::json(200, {{"username", "rirorer-bot"}})});
  BitbucketApiService api = make();
  EXPECT_EQ(api.get_username(), "") << "an answer without a user name";
  EXPECT_EQ(api.get_username(), "rirorer-bot") << "nothing kept, so asked again";
  EXPECT_EQ(api.get_username(), "rirorer-bot");
  EXPECT_EQ(bitbucket_.api_requests("GET", "/user").size(), 2u);
  for (const RecordedRequest& request : bitbucket_.requests()) {
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_TRUE(request.body.empty());
  }
  EXPECT_THAT(log_.messages(), IsEmpty());
}

struct CloneUrlCase {
  std::string name;
  std::string token;
  std::string url;
};

class BitbucketCloneUrlTest : public ::testing::TestWithParam<CloneUrlCase> {};

TEST_P(BitbucketCloneUrlTest, CarriesTheTokenPercentEncodedForTheWebHostWithoutAnyRequest) {
  FakeBitbucket bitbucket;
  BitbucketApiService api(GetParam().token, {.http_client = std::make_shared<http::CurlHttpClient>(), .base_url = bitbucket.api_url()});
  const std::string url = api.get_clone_url("Work-Space/my_repo.v2");
  EXPECT_EQ(url, GetParam().url);
  EXPECT_EQ(bitbucket.request_count(), 0u);
  // The URL is a credential: its form of the token is a secret as well.
  EXPECT_TRUE(utils::holds_registered_secret(http::url_quote(GetParam().token)));
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, BitbucketCloneUrlTest,
    ::testing::Values(
        CloneUrlCase{"Unreserved", "Abc-123._~xyz", "https://x-token-auth:Abc-123._~xyz@bitbucket.org/Work-Space/my_repo.v2.git"},
        CloneUrlCase{"Reserved", "ab/cd+ef=gh@ij",
                     "https://x-token-auth:ab%2Fcd%2Bef%3Dgh%40ij@bitbucket.org/Work-Space/my_repo.v2.git"},
        CloneUrlCase{"NonAscii", "tök:en%1 x",
                     "https://x-token-auth:t%C3%B6k%3Aen%251%20x@bitbucket.org/Work-Space/my_repo.v2.git"}),
    [](const auto& info) { return info.param.name; });

TEST_F(BitbucketApiServiceTest, ARepositoryNameThatCouldReachAnotherEndpointIsRefusedBeforeAnyRequest) {
  BitbucketApiService api = make();
  for (const std::string name : {"ws", "ws/app/pullrequests", "../app", "ws/..", "ws/app?x=1", "ws/app#x", "ws/a b"}) {
    EXPECT_THROW(api.get_clone_url(name), core::InvalidValueError) << name;
    EXPECT_THROW(api.fetch_pull_request_data(name, 1), core::InvalidValueError) << name;
    EXPECT_THROW(api.fetch_comments(name, 1), core::InvalidValueError) << name;
  }
  EXPECT_THAT([&] { (void)api.get_clone_url("ws/.."); },
              ::testing::ThrowsMessage<core::InvalidValueError>(
                  ::testing::StrEq("Invalid Bitbucket repository name 'ws/..': expected 'workspace/repository'")));
  EXPECT_EQ(bitbucket_.request_count(), 0u);
}

// ---- pull-request data -----------------------------------------------------------------------

TEST_F(BitbucketApiServiceTest, PullRequestDataReadsOnePageOfCommitsWithTheirStatisticsAndOfChangedFiles) {
  const std::string sha1(40, 'a'), sha2(40, 'b'), sha3 = "c0ffee";
  bitbucket_.on_api("GET", kPull,
                    {FakeReply::json(200, {{"title", "Fix login"},
                                           {"description", nullptr},
                                           {"source", {{"branch", {{"name", "fix/login"}}}}}})});
  bitbucket_.on_api("GET", std::string(kPull) + "/commits",
                    {FakeBitbucket::page({commit_item(sha1, "\n\n  Fix the login  \nbody text\n"),
                                          commit_item(sha2, "One line", nullptr), commit_item(sha3, "")})});
  bitbucket_.on_api("GET", "/repositories/ws/app/commit/" + sha1 + "/diffstat",
                    {FakeBitbucket::page({{{"lines_added", 10}, {"lines_removed", 3}},
                                          {{"lines_added", 2}, {"status", "added"}}})});
  bitbucket_.on_api("GET", "/repositories/ws/app/commit/" + sha2 + "/diffstat", {FakeReply::status_only(500)});
  bitbucket_.on_api("GET", "/repositories/ws/app/commit/" + sha3 + "/diffstat",
                    {FakeReply::text(200, "<html>not json</html>")});
  bitbucket_.on_api("GET", std::string(kPull) + "/diffstat",
                    {FakeBitbucket::page({{{"status", "modified"}, {"old", {{"path", "a.py"}}}, {"new", {{"path", "a.py"}}}},
                                          {{"status", "added"}, {"old", nullptr}, {"new", {{"path", "docs/b.md"}}}},
                                          {{"status", "renamed"}, {"old", {{"path", "old.c"}}}, {"new", {{"path", "new.c"}}}},
                                          {{"status", "removed"}, {"old", {{"path", "gone.txt"}}}, {"new", nullptr}},
                                          {{"status", "odd"}, {"new", {{"path", ""}}}}})});

  const PullRequestData data = make().fetch_pull_request_data("ws/app", 7);

  EXPECT_EQ(data, (PullRequestData{
                      .title = "Fix login",
                      .body = "",
                      .head_branch = "fix/login",
                      .commits = {{sha1, "aaaaaaa", "Fix the login  ", "+12 -3 (15 total)", "2024-05-01T10:00:00+00:00"},
                                  {sha2, "bbbbbbb", "One line", "+0 -0 (0 total)", std::nullopt},
                                  {sha3, "c0ffee", "", "+0 -0 (0 total)", "2024-05-01T10:00:00+00:00"}},
                      .changed_files = {"a.py", "docs/b.md", "new.c", "gone.txt"}}));
  const std::string commit = "GET /repositories/ws/app/commit/";
  EXPECT_THAT(bitbucket_.seen(),
              ElementsAre(std::string("GET ") + kPull, std::string("GET ") + kPull + "/commits",
                          commit + sha1 + "/diffstat", commit + sha2 + "/diffstat", commit + sha3 + "/diffstat",
                          std::string("GET ") + kPull + "/diffstat?pagelen=500"));
  EXPECT_THAT(log_.logged_lines(),
              ElementsAre(LoggedLine{logging::DEBUG_UI, "Fetching changed files for PR #7 in ws/app"},
                          LoggedLine{logging::DEBUG_UI,
                                     "PR #7 changed files (4): ['a.py', 'docs/b.md', 'new.c', 'gone.txt']"}));
}

// ---- pull-request writes ---------------------------------------------------------------------

class BitbucketCreatePullRequestTest : public BitbucketApiServiceTest, public ::testing::WithParamInterface<int> {};

TEST_P(BitbucketCreatePullRequestTest, SendsTheFourFieldsAndGivesTheWebLink) {
  bitbucket_.on_api("POST", "/repositories/ws/app/pullrequests",
                    {FakeReply::json(GetParam(), {{"id", 9}, {"links", {{"html", {{"href", "https://bitbucket.org/ws/app/pull-requests/9"}}}}}})});
  EXPECT_EQ(make().create_pull_request("ws/app", "feature", "main", "Add it", "Line 1\nLine 2"),
            "https://bitbucket.org/ws/app/pull-requests/9");
  const auto posts = bitbucket_.api_requests("POST", "/repositories/ws/app/pullrequests");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].json().dump(), Json({{"title", "Add it"},
                                          {"description", "Line 1\nLine 2"},
                                          {"source", {{"branch", {{"name", "feature"}}}}},
                                          {"destination", {{"branch", {{"name", "main"}}}}}})
                                        .dump());
  EXPECT_THAT(log_.messages(logging::DEBUG_UI),
              ElementsAre("Creating pull request from feature to main...",
                          "Pull request created successfully: https://bitbucket.org/ws/app/pull-requests/9"));
}

INSTANTIATE_TEST_SUITE_P(Statuses, BitbucketCreatePullRequestTest, ::testing::Values(200, 201));

TEST_F(BitbucketApiServiceTest, UpdatingPutsOnlyTheDescriptionEvenWhenEmpty) {
  bitbucket_.on_api("PUT", kPull, {FakeReply::json(200, {{"id", 7}})});
  make().update_pull_request("ws/app", 7, "");
  const auto puts = bitbucket_.api_requests("PUT", kPull);
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].json(), (Json{{"description", ""}}));
  EXPECT_THAT(log_.messages(logging::DEBUG_UI),
              ElementsAre("Updating pull request #7...", "Pull request #7 updated successfully"));
}

TEST_F(BitbucketApiServiceTest, AssigningAddsOnlyNewReviewersToTheWholePullRequestAsRead) {
  const Json reviewers = Json::array({{{"username", "alice"}, {"uuid", "{1}"}},
                                      {{"nickname", "bob"}},
                                      {{"username", ""}, {"nickname", "carol"}},
                                      {{"display_name", "Nameless"}}});
  bitbucket_.on_api("GET", kPull, {FakeReply::json(200, pull_request(reviewers))});
  bitbucket_.on_api("PUT", kPull, {FakeReply::json(200, Json::object())});

  make().assign_pull_request("ws/app", 7, {"alice", "bob", "Carol", "dave"});

  Json expected = pull_request(reviewers);
  expected["reviewers"].push_back({{"username", "Carol"}});
  expected["reviewers"].push_back({{"username", "dave"}});
  const auto puts = bitbucket_.api_requests("PUT", kPull);
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].json().dump(), expected.dump());
  EXPECT_THAT(log_.logged_lines(),
              ElementsAre(LoggedLine{logging::DEBUG_UI,
                                     "Assigned ['alice', 'bob', 'Carol', 'dave'] to PR #7 in ws/app"}));
}

TEST_F(BitbucketApiServiceTest, AssigningOnlyPresentReviewersReadsOnceAndWritesNothing) {
  bitbucket_.on_api("GET", kPull,
                    {FakeReply::json(200, pull_request({{{"username", "alice"}}, {{"nickname", "bob"}}}))});
  BitbucketApiService api = make();
  api.assign_pull_request("ws/app", 7, {});
  api.assign_pull_request("ws/app", 7, {"bob", "alice"});
  EXPECT_THAT(bitbucket_.seen(), ElementsAre(std::string("GET ") + kPull));
  EXPECT_THAT(log_.messages(), IsEmpty());
}

TEST_F(BitbucketApiServiceTest, LabelsAreNotSentOnlyWarnedAbout) {
  BitbucketApiService api = make();
  api.add_labels("ws/app", 7, {"bug"});
  api.add_labels("ws/app", 7, {});
  api.remove_labels("ws/app", 7, {"done"});
  EXPECT_EQ(bitbucket_.request_count(), 0u);
  const std::string prefix = "Bitbucket Cloud does not support labels on pull requests via API. ";
  EXPECT_THAT(log_.logged_lines(),
              ElementsAre(LoggedLine{logging::WARN_UI, prefix + "Label addition is not implemented."},
                          LoggedLine{logging::WARN_UI, prefix + "Label addition is not implemented."},
                          LoggedLine{logging::WARN_UI, prefix + "Label removal is not implemented."}));
}

// ---- commit searches -------------------------------------------------------------------------

struct CommitSearchCase {
  std::string name;
  std::function<std::vector<CommitMatch>(BitbucketApiService&)> search;
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<std::string> shas;
};

class BitbucketCommitSearchTest : public BitbucketApiServiceTest, public ::testing::WithParamInterface<CommitSearchCase> {};

TEST_P(BitbucketCommitSearchTest, AsksForOnePageAndHandsOnTheCommitsThatMatch) {
  bitbucket_.on_api("GET", "/repositories/ws/app/commits",
                    {FakeBitbucket::page({commit_item("s1", "Fix the LOGIN form"), commit_item("s2", "Docs"),
                                          commit_item("s3", "ÄNDERUNG am Login"), commit_item("s4", "login again")})});
  BitbucketApiService api = make();
  const std::vector<CommitMatch> found = GetParam().search(api);
  std::vector<std::string> shas;
  for (const CommitMatch& match : found) shas.push_back(match["sha"]);
  EXPECT_EQ(shas, GetParam().shas);
  const auto requests = bitbucket_.api_requests("GET", "/repositories/ws/app/commits");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].params, GetParam().params);
  if (!found.empty()) {
    EXPECT_EQ(found[0].dump(), Json({{"sha", shas[0]},
                                     {"message", found[0]["message"]},
                                     {"author", "Ann Example"},
                                     {"date", "2024-05-01T10:00:00+00:00"}})
                                   .dump());
  }
  EXPECT_THAT(log_.messages(), IsEmpty());
}

using Params = std::vector<std::pair<std::string, std::string>>;
using Shas = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Searches, BitbucketCommitSearchTest,
    ::testing::Values(
        CommitSearchCase{"ByDiffDefaultsIgnoreTheDiff",
                         [](BitbucketApiService& api) { return api.find_commits_by_diff("any diff", "ws/app"); },
                         Params{{"pagelen", "10"}}, Shas{"s1", "s2", "s3", "s4"}},
        CommitSearchCase{"ByDiffOnABranch",
                         [](BitbucketApiService& api) { return api.find_commits_by_diff("", "ws/app", "dev", 5); },
                         Params{{"pagelen", "5"}, {"include", "dev"}}, Shas{"s1", "s2", "s3", "s4"}},
        CommitSearchCase{"ByDiffWithAnEmptyBranch",
                         [](BitbucketApiService& api) { return api.find_commits_by_diff("", "ws/app", "", 5); },
                         Params{{"pagelen", "5"}}, Shas{"s1", "s2", "s3", "s4"}},
        CommitSearchCase{"PhraseInAnyLetterCase",
                         [](BitbucketApiService& api) { return api.search_related_commits("ws/app", "Login"); },
                         Params{{"pagelen", "50"}}, Shas{"s1", "s3", "s4"}},
        CommitSearchCase{"PhraseLowerCasedByUnicodeRules",
                         [](BitbucketApiService& api) { return api.search_related_commits("ws/app", "änderung", "dev", 5); },
                         Params{{"pagelen", "50"}, {"include", "dev"}}, Shas{"s3"}},
        CommitSearchCase{"PhraseStopsAtTopK",
                         [](BitbucketApiService& api) { return api.search_related_commits("ws/app", "login", std::nullopt, 2); },
                         Params{{"pagelen", "50"}}, Shas{"s1", "s3"}},
        CommitSearchCase{"NoTopKStillGivesTheFirstMatch",
                         [](BitbucketApiService& api) { return api.search_related_commits("ws/app", "login", std::nullopt, 0); },
                         Params{{"pagelen", "50"}}, Shas{"s1"}},
        CommitSearchCase{"EmptyPhraseMatchesEveryCommit",
                         [](BitbucketApiService& api) { return api.search_related_commits("ws/app", "", std::nullopt, 3); },
                         Params{{"pagelen", "50"}}, Shas{"s1", "s2", "s3"}}),
    [](const auto& info) { return info.param.name; });

// ---- when Bitbucket does not go along ---------------------------------------------------------

struct FailureCase {
  std::string name;
  std::function<void(FakeBitbucket&)> serve;
  // What the operation gives, as text; a failure as "raised: <its text>".
  std::function<std::string(BitbucketApiService&)> run;
  std::string outcome;  // exact, or the beginning of it when it ends in "..."
  std::vector<LoggedLine> lines;  // exact, or their beginnings where they end in "..."
};

std::string files_text(const std::vector<std::string>& files) {
  std::string out;
  for (const std::string& file : files) out += (out.empty() ? "" : ",") + file;
  return out;
}

// The pull request and its lists, each answered as given.
std::function<void(FakeBitbucket&)> serve_pull(FakeReply pull, FakeReply commits, FakeReply files) {
  return [=](FakeBitbucket& bitbucket) {
    bitbucket.on_api("GET", kPull, {pull});
    bitbucket.on_api("GET", std::string(kPull) + "/commits", {commits});
    bitbucket.on_api("GET", "/repositories/ws/app/commit/abc/diffstat", {FakeBitbucket::page(Json::array())});
    bitbucket.on_api("GET", std::string(kPull) + "/diffstat", {files});
  };
}

std::function<void(FakeBitbucket&)> serve(const std::string& method, const std::string& path, FakeReply reply) {
  return [=](FakeBitbucket& bitbucket) { bitbucket.on_api(method, path, {reply}); };
}

std::string pull_text(BitbucketApiService& api) {
  const PullRequestData data = api.fetch_pull_request_data("ws/app", 7);
  return data.title + "|" + std::to_string(data.commits.size()) + " commits|" + files_text(data.changed_files);
}

std::string commits_text(const std::vector<CommitMatch>& commits) { return std::to_string(commits.size()) + " commits"; }

const Json kPullJson = {{"title", "T"}, {"source", {{"branch", {{"name", "b"}}}}}};
const FakeReply kOneCommit = FakeBitbucket::page(Json::array({commit_item("abc", "m")}));
const FakeReply kOneFile = FakeBitbucket::page(Json::array({{{"new", {{"path", "f.c"}}}}}));
const Json kNoUserCommit = {{"hash", "s2"}, {"message", "login"}, {"date", "d"}, {"author", {{"raw", "x"}}}};

class BitbucketFailureTest : public BitbucketApiServiceTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BitbucketFailureTest, GivesWhatTheClientPromisesAndLogsItsLines) {
  const FailureCase& c = GetParam();
  c.serve(bitbucket_);
  BitbucketApiService api = make();
  std::string outcome;
  try {
    outcome = c.run(api);
  } catch (const std::exception& e) {
    outcome = std::string("raised: ") + e.what();
  }
  auto matches = [](const std::string& actual, const std::string& expected) {
    return expected.ends_with("...") ? actual.starts_with(expected.substr(0, expected.size() - 3)) : actual == expected;
  };
  EXPECT_TRUE(matches(outcome, c.outcome)) << outcome;
  const std::vector<LoggedLine> lines = log_.logged_lines();
  ASSERT_EQ(lines.size(), c.lines.size()) << ::testing::PrintToString(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].level, c.lines[i].level) << lines[i].message;
    EXPECT_TRUE(matches(lines[i].message, c.lines[i].message)) << lines[i].message;
  }
  expect_token_hidden({outcome});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BitbucketFailureTest,
    ::testing::Values(
        FailureCase{"UserRefused", serve("GET", "/user", FakeReply::status_only(401)),
                    [](BitbucketApiService& api) { return api.get_username(); }, "raised: Failed to fetch user info: 401",
                    {}},
        FailureCase{"UserNotJson", serve("GET", "/user", FakeReply::text(200, "oops")),
                    [](BitbucketApiService& api) { return api.get_username(); }, "raised: Invalid JSON...", {}},
        FailureCase{"UserUnreachable", [](FakeBitbucket&) {},
                    [](BitbucketApiService&) {
                      BitbucketApiService unreachable(
                          kToken, {.http_client = std::make_shared<http::CurlHttpClient>(), .base_url = "http://127.0.0.1:" + std::to_string(rirorer::testing::closed_loopback_port())});
                      return unreachable.get_username();
                    },
                    "raised: ...", {}},
        FailureCase{"PullRequestMissing", serve_pull(FakeReply::status_only(404), kOneCommit, kOneFile), pull_text,
                    "raised: Failed to fetch pull request: 404", {}},
        FailureCase{"PullRequestWithoutTitle",
                    serve_pull(FakeReply::json(200, {{"source", {{"branch", {{"name", "b"}}}}}}), kOneCommit, kOneFile),
                    pull_text, "raised: Missing key 'title'", {}},
        FailureCase{"PullRequestWithoutBranch", serve_pull(FakeReply::json(200, {{"title", "T"}}), kOneCommit, kOneFile),
                    pull_text, "raised: Missing key 'source'", {}},
        FailureCase{"CommitsRefused", serve_pull(FakeReply::json(200, kPullJson), FakeReply::status_only(404), kOneFile),
                    pull_text, "T|0 commits|f.c",
                    {{logging::DEBUG_UI, "Fetching changed files for PR #7 in ws/app"},
                     {logging::DEBUG_UI, "PR #7 changed files (1): ['f.c']"}}},
        FailureCase{"CommitWithoutHash",
                    serve_pull(FakeReply::json(200, kPullJson), FakeBitbucket::page({{{"message", "m"}}}), kOneFile),
                    pull_text, "raised: Missing key 'hash'", {}},
        FailureCase{"ChangedFilesRefused",
                    serve_pull(FakeReply::json(200, kPullJson), kOneCommit, FakeReply::status_only(500)), pull_text,
                    "T|1 commits|",
                    {{logging::DEBUG_UI, "Fetching changed files for PR #7 in ws/app"},
                     {logging::DEBUG_UI, "Failed to fetch PR diffstat: 500"}}},
        FailureCase{"ChangedFilesOfAnotherShape",
                    serve_pull(FakeReply::json(200, kPullJson), kOneCommit, FakeBitbucket::page({{{"new", "f.c"}}})),
                    pull_text, "T|1 commits|",
                    {{logging::DEBUG_UI, "Fetching changed files for PR #7 in ws/app"},
                     {logging::DEBUG_UI, "Error fetching PR changed files: Invalid value for 'new': expected an object"}}},
        FailureCase{"CreationRefused",
                    serve("POST", "/repositories/ws/app/pullrequests",
                          FakeReply::json(400, {{"type", "error"}, {"error", {{"message", "branch not found"}}}})),
                    [](BitbucketApiService& api) { return *api.create_pull_request("ws/app", "f", "main", "t", "b"); },
                    R"(raised: Failed to create pull request: 400 - {"type":"error","error":{"message":"branch not found"}})",
                    {{logging::DEBUG_UI, "Creating pull request from f to main..."},
                     {logging::DEBUG_UI,
                      R"(Error creating pull request: Failed to create pull request: 400 - {"type":"error","error":{"message":"branch not found"}})"}}},
        FailureCase{"CreationWithoutLink",
                    serve("POST", "/repositories/ws/app/pullrequests", FakeReply::json(201, {{"id", 9}})),
                    [](BitbucketApiService& api) { return *api.create_pull_request("ws/app", "f", "main", "t", "b"); },
                    "raised: Missing key 'links'",
                    {{logging::DEBUG_UI, "Creating pull request from f to main..."},
                     {logging::DEBUG_UI, "Error creating pull request: Missing key 'links'"}}},
        FailureCase{"UpdateRefused", serve("PUT", kPull, FakeReply::text(403, "Forbidden")),
                    [](BitbucketApiService& api) {
                      api.update_pull_request("ws/app", 7, "x");
                      return std::string("returned");
                    },
                    "raised: Failed to update pull request: 403 - Forbidden",
                    {{logging::DEBUG_UI, "Updating pull request #7..."},
                     {logging::DEBUG_UI, "Error updating pull request: Failed to update pull request: 403 - Forbidden"}}},
        FailureCase{"AssignReadRefused", serve("GET", kPull, FakeReply::text(404, "no such pull request")),
                    [](BitbucketApiService& api) {
                      api.assign_pull_request("ws/app", 7, {"dave"});
                      return std::string("returned");
                    },
                    "returned",
                    {{logging::DEBUG_UI, "Error assigning users to pull request: Failed to fetch pull request: 404"},
                     {logging::WARN_UI, "Failed to assign users to PR #7: Failed to fetch pull request: 404"}}},
        FailureCase{"AssignWriteRefused",
                    [](FakeBitbucket& bitbucket) {
                      bitbucket.on_api("GET", kPull, {FakeReply::json(200, kPullJson)});
                      bitbucket.on_api("PUT", kPull, {FakeReply::text(400, "bad reviewer")});
                    },
                    [](BitbucketApiService& api) {
                      api.assign_pull_request("ws/app", 7, {"dave"});
                      return std::string("returned");
                    },
                    "returned",
                    {{logging::DEBUG_UI, "Error assigning users to pull request: Failed to assign users to pull request: 400"},
                     {logging::WARN_UI, "Failed to assign users to PR #7: Failed to assign users to pull request: 400"}}},
        FailureCase{"CommitsByDiffRefused", serve("GET", "/repositories/ws/app/commits", FakeReply::status_only(404)),
                    [](BitbucketApiService& api) { return commits_text(api.find_commits_by_diff("d", "ws/app")); },
                    "0 commits", {{logging::DEBUG_UI, "Error fetching commits: 404"}}},
        FailureCase{"CommitsByDiffWithoutAuthorUser",
                    serve("GET", "/repositories/ws/app/commits",
                          FakeBitbucket::page({commit_item("s1", "login"), kNoUserCommit})),
                    [](BitbucketApiService& api) { return commits_text(api.find_commits_by_diff("d", "ws/app")); },
                    "0 commits", {{logging::DEBUG_UI, "Error finding commits by diff: Missing key 'user'"}}},
        FailureCase{"RelatedCommitsRefused", serve("GET", "/repositories/ws/app/commits", FakeReply::status_only(500)),
                    [](BitbucketApiService& api) { return commits_text(api.search_related_commits("ws/app", "x")); },
                    "0 commits", {{logging::DEBUG_UI, "Error fetching commits: 500"}}},
        FailureCase{"RelatedCommitsWithoutAuthorUser",
                    serve("GET", "/repositories/ws/app/commits",
                          FakeBitbucket::page({commit_item("s1", "login"), kNoUserCommit})),
                    [](BitbucketApiService& api) { return commits_text(api.search_related_commits("ws/app", "login")); },
                    "0 commits", {{logging::DEBUG_UI, "Error searching related commits: Missing key 'user'"}}},
        FailureCase{"CommentsRefused", serve("GET", std::string(kPull) + "/comments", FakeReply::status_only(403)),
                    [](BitbucketApiService& api) {
                      const helper::CommentTree tree = api.fetch_comments("ws/app", 7);
                      return std::to_string(tree.root_comments.size()) + " threads, " +
                             std::to_string(tree.total_count) + " counted";
                    },
                    "0 threads, 0 counted", {}},
        FailureCase{"CommentWithoutId",
                    serve("GET", std::string(kPull) + "/comments", FakeBitbucket::page({{{"content", {{"raw", "x"}}}}})),
                    [](BitbucketApiService& api) { return std::to_string(api.fetch_comments("ws/app", 7).total_count); },
                    "raised: Missing key 'id'", {}},
        FailureCase{"CommentWithAFractionalId",
                    serve("GET", std::string(kPull) + "/comments", FakeBitbucket::page({{{"id", 1.5}}})),
                    [](BitbucketApiService& api) { return std::to_string(api.fetch_comments("ws/app", 7).total_count); },
                    "raised: Invalid value for 'id': expected a whole number", {}},
        FailureCase{"CommentsButNoUser",
                    [](FakeBitbucket& bitbucket) {
                      bitbucket.on_api("GET", std::string(kPull) + "/comments", {FakeBitbucket::page({{{"id", "12"}}})});
                      bitbucket.on_api("GET", "/user", {FakeReply::status_only(500)});
                    },
                    [](BitbucketApiService& api) { return std::to_string(api.fetch_comments("ws/app", 7).total_count); },
                    "raised: Failed to fetch user info: 500", {}}),
    [](const auto& info) { return info.param.name; });

// ---- review comments -------------------------------------------------------------------------

TEST_F(BitbucketApiServiceTest, CommentsBecomeThreadsAndThreadsEndingInOurSignedReplyAreLeftOut) {
  const std::string base = "https://bitbucket.org/ws/app/pull-requests/7#comment-";
  auto comment = [&](int id, const Json& user, const std::string& raw, const std::string& at) {
    return Json{{"id", id},
                {"user", user},
                {"content", {{"raw", raw}, {"markup", "markdown"}}},
                {"created_on", at},
                {"updated_on", at},
                {"links", {{"html", {{"href", base + std::to_string(id)}}}}}};
  };
  const Json alice = {{"nickname", "alice"}, {"username", "alice-u"}};
  const Json bot = {{"nickname", ""}, {"username", "rirorer-bot"}};
  Json inline_root = comment(1, alice, "Rename this", "2024-05-01T10:00:00+00:00");
  inline_root["inline"] = {{"path", "src/a.c"}, {"to", 12}};
  Json answer = comment(2, bot, "Renamed.\n\nAutomated by Quorvelta RiroRer", "2024-05-01T11:00:00+00:00");
  answer["parent"] = {{"id", 1}};
  Json open_root = comment(3, Json::object(), "", "2024-05-01T09:00:00+00:00");
  open_root.erase("content");
  open_root.erase("links");
  open_root["inline"] = {{"from", nullptr}};
  Json reply_first = comment(5, alice, "Why?", "2024-05-02T10:00:00+00:00");  // listed before its parent
  reply_first["parent"] = {{"id", 4}};
  Json parent = comment(4, bot, "Automated by Quorvelta RiroRer", "2024-05-02T09:00:00+00:00");
  parent["parent"] = {{"id", 3}};
  Json orphan = comment(6, alice, "Still there", "2024-05-03T09:00:00+00:00");
  orphan["parent"] = {{"id", 999}};  // its parent lies beyond the first page
  bitbucket_.on_api("GET", std::string(kPull) + "/comments",
                    {FakeBitbucket::page({inline_root, answer, open_root, reply_first, parent, orphan})});
  bitbucket_.on_api("GET", "/user", {FakeReply::json(200, {{"username", "rirorer-bot"}})});
  BitbucketApiService api = make();

  const helper::CommentTree tree = api.fetch_comments("ws/app", 7);
  api.fetch_comments("ws/app", 7);

  EXPECT_EQ(tree.total_count, 2);
  ASSERT_EQ(tree.root_comments.size(), 2u);
  const helper::PRComment& open = tree.root_comments[0];
  EXPECT_EQ(open.id, 3);
  EXPECT_EQ(open.type, "review_comment");
  EXPECT_EQ(open.author_login, std::nullopt);
  EXPECT_EQ(open.body, "");
  EXPECT_EQ(open.url, "");
  EXPECT_EQ(open.path, std::nullopt);
  ASSERT_EQ(open.replies.size(), 1u);
  EXPECT_EQ(open.replies[0].id, 4);
  EXPECT_EQ(open.replies[0].author_login, "rirorer-bot");
  EXPECT_EQ(open.replies[0].in_reply_to_id, 3);
  ASSERT_EQ(open.replies[0].replies.size(), 1u);
  EXPECT_EQ(open.replies[0].replies[0],
            (helper::PRComment{.id = 5,
                               .repo_name = "ws/app",
                               .type = "issue_comment",
                               .author_login = "alice",
                               .body = "Why?",
                               .created_at = "2024-05-02T10:00:00+00:00",
                               .updated_at = "2024-05-02T10:00:00+00:00",
                               .url = base + "5",
                               .path = std::nullopt,
                               .commit_id = std::nullopt,
                               .in_reply_to_id = 4}));
  EXPECT_EQ(tree.root_comments[1].id, 6);
  EXPECT_EQ(tree.root_comments[1].in_reply_to_id, 999);
  EXPECT_THAT(bitbucket_.seen(), ElementsAre(std::string("GET ") + kPull + "/comments?pagelen=100", "GET /user",
                                             std::string("GET ") + kPull + "/comments?pagelen=100"));
}

TEST_F(BitbucketApiServiceTest, RepliesArePostedInTheirThreadsOneByOneAndARefusedOneOnlyLogged) {
  bitbucket_.on_api("POST", std::string(kPull) + "/comments",
                    {FakeReply::json(201, {{"id", 50}}), FakeReply::text(400, "bad parent"),
                     FakeReply::json(200, {{"id", 52}})});
  const std::vector<helper::CommentReply> replies = {
      {.comment_id = 11, .repo_name = "ws/app", .reply_type = "fixed", .message = "Done.", .requires_code_change = true},
      {.comment_id = 12, .repo_name = "ws/app", .reply_type = "explained", .message = "Because."},
      {.comment_id = 0, .repo_name = "ws/app", .reply_type = "general", .message = "Summary",
       .suggested_action = "none"}};

  make().reply_to_comments("ws/app", 7, replies);

  const auto posts = bitbucket_.api_requests("POST", std::string(kPull) + "/comments");
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0].json().dump(), Json({{"content", {{"raw", "Done."}}}, {"parent", {{"id", 11}}}}).dump());
  EXPECT_EQ(posts[1].json().dump(), Json({{"content", {{"raw", "Because."}}}, {"parent", {{"id", 12}}}}).dump());
  EXPECT_EQ(posts[2].json().dump(), Json({{"content", {{"raw", "Summary"}}}}).dump());
  EXPECT_THAT(log_.logged_lines(), ElementsAre(LoggedLine{logging::DEBUG_UI, "Error creating comment: 400 - bad parent"}));

  bitbucket_.clear_requests();
  make().reply_to_comments("ws/app", 7, {});
  EXPECT_EQ(bitbucket_.request_count(), 0u);
  EXPECT_EQ(log_.logged_lines().size(), 1u);
}

TEST_F(BitbucketApiServiceTest, AReplyThatCannotBeSentStopsTheWalkAndPassesOn) {
  bitbucket_.on_api("POST", std::string(kPull) + "/comments",
                    {FakeReply::json(201, {{"id", 50}}), FakeReply::dropped(), FakeReply::json(201, {{"id", 52}})});
  const std::vector<helper::CommentReply> replies = {{.comment_id = 1, .message = "a"},
                                                     {.comment_id = 2, .message = "b"},
                                                     {.comment_id = 3, .message = "c"}};
  std::string text;
  try {
    make().reply_to_comments("ws/app", 7, replies);
  } catch (const core::Error& e) {
    text = e.what();
  }
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(bitbucket_.api_requests("POST", std::string(kPull) + "/comments").size(), 2u);
  EXPECT_THAT(log_.logged_lines(), ElementsAre(LoggedLine{logging::DEBUG_UI, "Error replying to comments: " + text}));
  expect_token_hidden({text});
}

// ---- the API root ------------------------------------------------------------------------------

struct BitbucketApiRootCase {
  std::string name;
  const char* setting;  // BITBUCKET_API_URL, or null for unset
  std::string root;
};

class BitbucketApiRootTest : public ::testing::TestWithParam<BitbucketApiRootCase> {};

TEST_P(BitbucketApiRootTest, TheServiceMadeUnderTheSettingSendsToItsRootAndClonesFromTheWebHost) {
  const BitbucketApiRootCase& c = GetParam();
  rirorer::testing::ScopedEnv setting(std::string(BITBUCKET_API_URL_ENV), c.setting);
  EXPECT_EQ(bitbucket_api_base_url(), c.root);
  auto http = std::make_shared<FakeHttpClient>();
  http->answer({.status = 200, .body = R"({"username": "bot"})"});
  std::shared_ptr<GitApiService> api = create_bitbucket_api_service(kToken, http);
  EXPECT_EQ(api->get_username(), "bot");
  ASSERT_EQ(http->requests().size(), 1u);
  EXPECT_EQ(http->requests().at(0).url, c.root + "/user");
  EXPECT_EQ(api->get_clone_url("ws/app"), "https://x-token-auth:" + http::url_quote(kToken) + "@bitbucket.org/ws/app.git");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, BitbucketApiRootTest,
    ::testing::Values(BitbucketApiRootCase{"Unset", nullptr, "https://api.bitbucket.org/2.0"},
                      BitbucketApiRootCase{"Empty", "", "https://api.bitbucket.org/2.0"},
                      BitbucketApiRootCase{"Loopback", "http://127.0.0.1:8080/2.0", "http://127.0.0.1:8080/2.0"}),
    [](const auto& info) { return info.param.name; });

// ---- a connection that stalls ------------------------------------------------------------------

TEST(BitbucketStallBoundsTest, EveryRequestTakesTheHttpClientsBoundsAndNoTotalLimit) {
  auto http = std::make_shared<FakeHttpClient>();
  http->answer({.status = 200, .body = R"({"username": "bot"})"});
  BitbucketApiService(kToken, {.http_client = http, .base_url = "http://127.0.0.1:9/2.0"}).get_username();
  ASSERT_EQ(http->requests().size(), 1u);
  const http::Request sent = http->requests().at(0);
  EXPECT_EQ(sent.connect_timeout, http::Request{}.connect_timeout);
  EXPECT_EQ(sent.read_timeout, http::Request{}.read_timeout);
  EXPECT_GT(sent.read_timeout.count(), 0) << "a dead connection must end";
  EXPECT_FALSE(sent.total_timeout.has_value()) << "a slow but living answer is never cut";
}

class BitbucketStallTest : public BitbucketApiServiceTest {
 protected:
  // Bounds lowered so a held answer is a stall within the test's time.
  BitbucketApiService make_bounded(core::Seconds read_timeout) {
    return BitbucketApiService(kToken, {.http_client = std::make_shared<http::CurlHttpClient>(),
                                        .base_url = bitbucket_.api_url(),
                                        .connect_timeout = core::Seconds{5.0},
                                        .read_timeout = read_timeout});
  }
  static constexpr core::Seconds kBitbucketStallBound{0.2};
};

TEST_F(BitbucketStallTest, AStalledPullRequestRaisesTheClientsTimeOut) {
  bitbucket_.on_api("GET", kPull, {FakeReply::held()});
  BitbucketApiService api = make_bounded(kBitbucketStallBound);
  EXPECT_THROW(api.fetch_pull_request_data("ws/app", 7), http::ReadTimeout);
  EXPECT_EQ(bitbucket_.api_requests("GET", kPull).size(), 1u) << "no retry";
}

TEST_F(BitbucketStallTest, AStalledCommitSearchLogsItsLineAndGivesNone) {
  bitbucket_.on_api("GET", "/repositories/ws/app/commits", {FakeReply::held()});
  BitbucketApiService api = make_bounded(kBitbucketStallBound);
  EXPECT_THAT(api.search_related_commits("ws/app", "login", std::nullopt, 3), IsEmpty());
  const std::vector<LoggedLine> lines = log_.logged_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, logging::DEBUG_UI);
  EXPECT_TRUE(lines[0].message.starts_with("Error searching related commits: Read timed out")) << lines[0].message;
}

TEST_F(BitbucketStallTest, AStalledReplyLogsItsLineAndPassesOn) {
  bitbucket_.on_api("POST", std::string(kPull) + "/comments", {FakeReply::held()});
  BitbucketApiService api = make_bounded(kBitbucketStallBound);
  std::string text;
  try {
    api.reply_to_comments("ws/app", 7, {{.comment_id = 1, .message = "a"}, {.comment_id = 2, .message = "b"}});
  } catch (const http::ReadTimeout& e) {
    text = e.what();
  }
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(bitbucket_.api_requests("POST", std::string(kPull) + "/comments").size(), 1u);
  EXPECT_THAT(log_.logged_lines(), ElementsAre(LoggedLine{logging::DEBUG_UI, "Error replying to comments: " + text}));
  expect_token_hidden({text});
}

TEST_F(BitbucketStallTest, ASlowAnswerInsideTheBoundsSucceeds) {
  FakeReply slow = FakeReply::json(200, {{"username", "slow-bot"}});
  slow.hold = true;
  bitbucket_.on_api("GET", "/user", {slow});
  BitbucketApiService api = make_bounded(core::Seconds{30.0});
  std::future<std::string> name = std::async(std::launch::async, [&api] { return api.get_username(); });
  ASSERT_TRUE(bitbucket_.wait_for_requests(1));
  bitbucket_.release();
  EXPECT_EQ(name.get(), "slow-bot");
}

}  // namespace
}  // namespace rirorer::services::git
