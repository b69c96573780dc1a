#include "services/git/remote_url.hpp"

#include <gtest/gtest.h>

namespace rirorer::services::git {
namespace {

struct UrlCase {
  std::string name;
  std::string url;
  std::string expected;
};

class SshToHttps : public ::testing::TestWithParam<UrlCase> {};

TEST_P(SshToHttps, Converts) { EXPECT_EQ(ssh_to_https(GetParam().url), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Forms, SshToHttps,
    ::testing::Values(UrlCase{"ScpLike", "git@host:owner/repo.git", "https://host/owner/repo.git"},
                      UrlCase{"SshWithUser", "ssh://git@host/owner/repo.git", "https://host/owner/repo.git"},
                      UrlCase{"SshPortStaysWithHost", "ssh://git@host:2222/owner/repo.git",
                              "https://host:2222/owner/repo.git"},
                      UrlCase{"SshWithoutUserUnchanged", "ssh://host/owner/repo.git", "ssh://host/owner/repo.git"},
                      UrlCase{"ScpWithoutColonUnchanged", "git@host/owner/repo.git", "git@host/owner/repo.git"},
                      UrlCase{"HttpsUnchanged", "https://host/owner/repo.git", "https://host/owner/repo.git"}),
    [](const auto& info) { return info.param.name; });

class UrlWithoutCredentials : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlWithoutCredentials, DropsTheUserPart) {
  EXPECT_EQ(url_without_credentials(GetParam().url), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, UrlWithoutCredentials,
    ::testing::Values(UrlCase{"TokenOnly", "https://tok3n@host/o/r.git", "https://host/o/r.git"},
                      UrlCase{"UserAndPassword", "https://user:pa@ss@host:8443/o/r.git", "https://host:8443/o/r.git"},
                      UrlCase{"AtInThePathStays", "https://host/o/r@v1.git", "https://host/o/r@v1.git"},
                      UrlCase{"PlainUrl", "http://127.0.0.1:9/x", "http://127.0.0.1:9/x"},
                      UrlCase{"ScpLikeUnchanged", "git@host:o/r.git", "git@host:o/r.git"},
                      UrlCase{"LocalPathUnchanged", "/srv/repos/r.git", "/srv/repos/r.git"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::services::git
