#include "workflow/task_setup/repo_manager_resolver.hpp"

#include <gtest/gtest.h>

#include "services/git/hosting/bitbucket/bitbucket_api_service.hpp"
#include "support/core/errors.hpp"
#include "support/http/curl_http_client.hpp"
#include "testing/log_capture.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::task_setup {
namespace {

using data::GitProvider;
using data::GitRemoteStrategy;
using rirorer::testing::LogCapture;

// The resolvers over a client that never sends here: nothing is opened or fetched.
std::shared_ptr<RepoManager> resolve(const std::string& dir, const data::RepositoryIntegration& integration,
                                     std::nullptr_t) {
  return repo_manager_resolver(std::make_shared<http::CurlHttpClient>(),
                               services::git::TokenSource::REPOSITORY_SETTINGS)(dir, integration, nullptr);
}

std::shared_ptr<RepoManager> resolve_mock(const std::string& dir, const data::RepositoryIntegration& integration,
                                          std::nullptr_t) {
  return mock_repo_manager_resolver(std::make_shared<http::CurlHttpClient>())(dir, integration, nullptr);
}

TEST(RepoManagerResolvers, BothChooseAndRefuseTheSameWay) {
  data::RepositoryIntegration bitbucket_host;
  bitbucket_host.provider = GitProvider::BITBUCKET;
  bitbucket_host.git_remote_strategy = GitRemoteStrategy::HOST;
  EXPECT_THROW(resolve("/w/app", bitbucket_host, nullptr), core::InvalidValueError);
  EXPECT_THROW(resolve_mock("/w/app", bitbucket_host, nullptr), core::InvalidValueError);

  data::RepositoryIntegration github_pat;  // the record's defaults: GITHUB, PAT
  github_pat.personal_access_token = "secret-token";
  LogCapture log("rirorer.services.git.hosting", logging::TRACE);
  resolve("/w/app", github_pat, nullptr);
  resolve_mock("/w/app", github_pat, nullptr);
  EXPECT_EQ(log.messages(logging::DEBUG_UI),
            (std::vector<std::string>{"Using GitHub API Service", "Using GitHub API Service"}));
}

TEST(RepoManagerResolvers, ABitbucketRepositoryGetsItsOwnBitbucketClientWithTheIntegrationsToken) {
  data::RepositoryIntegration bitbucket;
  bitbucket.provider = GitProvider::BITBUCKET;
  bitbucket.repo_name = "ws/app";
  bitbucket.personal_access_token = "bb-token/4711";
  const auto first = resolve("/w/app", bitbucket, nullptr);
  const auto second = resolve_mock("/w/app", bitbucket, nullptr);
  for (const auto& manager : {first, second}) {
    ASSERT_NE(dynamic_cast<services::git::BitbucketApiService*>(manager->git_api_service.get()), nullptr);
    EXPECT_EQ(manager->repo_name, "ws/app");
    // The token reaches the client: it is what the clone URL carries.
    EXPECT_EQ(manager->git_api_service->get_clone_url("ws/app"),
              "https://x-token-auth:bb-token%2F4711@bitbucket.org/ws/app.git");
  }
  EXPECT_NE(first->git_api_service, second->git_api_service);
}

}  // namespace
}  // namespace rirorer::workflow::task_setup
