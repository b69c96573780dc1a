#include "services/git/hosting/git_api_backend_choice.hpp"

#include <ostream>

#include <gtest/gtest.h>

#include "services/git/hosting/bitbucket/bitbucket_api_service.hpp"
#include "services/git/hosting/gh_cli/gh_cli_git_api_service.hpp"
#include "services/git/hosting/github/github_api_service.hpp"
#include "services/git/hosting/no_op/no_op_git_api_service.hpp"
#include "support/core/errors.hpp"
#include "support/http/curl_http_client.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::git {
namespace {

using data::GitProvider;
using data::GitRemoteStrategy;
using rirorer::testing::LogCapture;

struct BackendCase {
  std::string name;
  GitProvider provider;
  GitRemoteStrategy strategy;
  std::optional<std::string> token;
  bool gh_available;
  bool gh_asked;
  GitApiBackend backend;
  std::string backend_token;
  int level;
  std::string line;
};

void PrintTo(const BackendCase& c, std::ostream* os) { *os << c.name; }

class BackendChoiceTest : public ::testing::TestWithParam<BackendCase> {};

TEST_P(BackendChoiceTest, FirstMatchingRowWins) {
  const BackendCase& c = GetParam();
  int gh_calls = 0;
  LogCapture log("rirorer.services.git", logging::TRACE);
  const GitApiServiceChoice choice = resolve_git_api_service(c.provider, c.token, c.strategy, [&] {
    ++gh_calls;
    return c.gh_available;
  });
  EXPECT_EQ(choice, (GitApiServiceChoice{c.backend, c.backend_token}));
  EXPECT_EQ(gh_calls, c.gh_asked ? 1 : 0);
  EXPECT_EQ(log.logged_lines(), (std::vector<rirorer::testing::LoggedLine>{{c.level, c.line}}));
}

constexpr int DEBUG_UI = logging::DEBUG_UI;
constexpr int WARN_UI = logging::WARN_UI;

INSTANTIATE_TEST_SUITE_P(
    Table, BackendChoiceTest,
    ::testing::Values(
        BackendCase{"bitbucket_host_with_token", GitProvider::BITBUCKET, GitRemoteStrategy::HOST, "bb-token", true, false,
                    GitApiBackend::BITBUCKET_API, "bb-token", DEBUG_UI, "Using Bitbucket API Service"},
        BackendCase{"bitbucket_pat_without_token", GitProvider::BITBUCKET, GitRemoteStrategy::PAT, std::nullopt, true,
                    false, GitApiBackend::BITBUCKET_API, "", DEBUG_UI, "Using Bitbucket API Service"},
        BackendCase{"github_host_gh_wins_over_token", GitProvider::GITHUB, GitRemoteStrategy::HOST, "gh-token", true,
                    true, GitApiBackend::GH_CLI, "", DEBUG_UI, "Using gh CLI GitHub API Service (host mode)"},
        BackendCase{"github_host_no_gh_token", GitProvider::GITHUB, GitRemoteStrategy::HOST, "gh-token", false, true,
                    GitApiBackend::GITHUB_API, "gh-token", WARN_UI,
                    "gh CLI unavailable; falling back to PAT-based GitHub API Service"},
        BackendCase{"github_host_no_gh_empty_token", GitProvider::GITHUB, GitRemoteStrategy::HOST, "", false, true,
                    GitApiBackend::NO_OP, "", WARN_UI,
                    "gh CLI unavailable and no git token; PR/comments disabled (branch still pushed)"},
        BackendCase{"github_host_no_gh_no_token", GitProvider::GITHUB, GitRemoteStrategy::HOST, std::nullopt, false, true,
                    GitApiBackend::NO_OP, "", WARN_UI,
                    "gh CLI unavailable and no git token; PR/comments disabled (branch still pushed)"},
        BackendCase{"github_pat_token_not_tested", GitProvider::GITHUB, GitRemoteStrategy::PAT, std::nullopt, true,
                    false, GitApiBackend::GITHUB_API, "", DEBUG_UI, "Using GitHub API Service"},
        BackendCase{"github_pat_with_token", GitProvider::GITHUB, GitRemoteStrategy::PAT, "tok", false, false,
                    GitApiBackend::GITHUB_API, "tok", DEBUG_UI, "Using GitHub API Service"}),
    [](const auto& info) { return info.param.name; });

TEST(BackendChoice, BitbucketHostModeWithoutTokenIsRefusedBeforeAnythingIsLogged) {
  for (const std::optional<std::string>& token : {std::optional<std::string>(), std::optional<std::string>("")}) {
    LogCapture log("rirorer.services.git", logging::TRACE);
    bool asked = false;
    try {
      resolve_git_api_service(GitProvider::BITBUCKET, token, GitRemoteStrategy::HOST, [&] { return asked = true; });
      FAIL() << "no error";
    } catch (const core::InvalidValueError& e) {
      EXPECT_STREQ(e.what(),
                   "Bitbucket host mode is not supported: a token is required for Bitbucket. Pass --git-token / set "
                   "PELVERIN_GIT_TOKEN, or use a provider that supports host mode (GitHub).");
    }
    EXPECT_FALSE(asked);
    EXPECT_TRUE(log.logged_lines().empty());
  }
}

TEST(GitApiServiceFromChoice, EachChoiceGivesItsBackend) {
  // Never used: nothing is sent.
  const auto http_ = std::make_shared<http::CurlHttpClient>();
  const auto make = [&](GitApiServiceChoice choice) {
    return make_git_api_service(choice, http_, TokenSource::REPOSITORY_SETTINGS);
  };
  EXPECT_NE(dynamic_cast<GithubApiService*>(make({GitApiBackend::GITHUB_API, "tok-123456"}).get()), nullptr);
  EXPECT_NE(dynamic_cast<GhCliGitApiService*>(make({GitApiBackend::GH_CLI, ""}).get()), nullptr);
  EXPECT_NE(dynamic_cast<NoOpGitApiService*>(make({GitApiBackend::NO_OP, ""}).get()), nullptr);
  const auto bitbucket = make({GitApiBackend::BITBUCKET_API, "bb-token-4711"});
  auto* client = dynamic_cast<BitbucketApiService*>(bitbucket.get());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->base_url(), DEFAULT_BITBUCKET_API_URL);
}

}  // namespace
}  // namespace rirorer::services::git
