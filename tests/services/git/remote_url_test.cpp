/*
 * Runs tables of remote addresses through ssh_to_https and url_without_credentials and compares
 * each result exactly. A row's url goes in through GetParam, and a row whose expected text equals
 * its url pins a form that must come back untouched.
 */
#include "services/git/remote_url.hpp"

#include <gtest/gtest.h>

namespace rirorer::services::git {
namespace {

struct RemoteUrlCase {
  // Becomes the test's name suffix, so gtest needs it unique within its table and free of spaces
  // and punctuation.
  std::string name;
  std::string url;
  std::string expected;
};

class SshToHttps : public ::testing::TestWithParam<RemoteUrlCase> {};

TEST_P(SshToHttps, Converts) { EXPECT_EQ(ssh_to_https(GetParam().url), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Forms, SshToHttps,
    ::testing::Values(RemoteUrlCase{"ScpLike", "git@host:owner/repo.git", "https://host/owner/repo.git"},
                      RemoteUrlCase{"SshWithUser", "ssh://git@host/owner/repo.git", "https://host/owner/repo.git"},
                      RemoteUrlCase{"SshPortStaysWithHost", "ssh://git@host:2222/owner/repo.git",
                              "https://host:2222/owner/repo.git"},
                      RemoteUrlCase{"SshWithoutUserUnchanged", "ssh://host/owner/repo.git", "ssh://host/owner/repo.git"},
                      RemoteUrlCase{"ScpWithoutColonUnchanged", "git@host/owner/repo.git", "git@host/owner/repo.git"},
                      RemoteUrlCase{"HttpsUnchanged", "https://host/owner/repo.git", "https://host/owner/repo.git"}),
    [](const auto& info) { return info.param.name; });

// A fixture of its own, since gtest runs every TEST_P of a fixture on all its rows.
class UrlWithoutCredentials : public ::testing::TestWithParam<RemoteUrlCase> {};

TEST_P(UrlWithoutCredentials, DropsTheUserPart) {
  EXPECT_EQ(url_without_credentials(GetParam().url), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, UrlWithoutCredentials,
    ::testing::Values(RemoteUrlCase{"TokenOnly", "https://tok3n@host/o/r.git", "https://host/o/r.git"},
                      RemoteUrlCase{"UserAndPassword", "https://user:pa@ss@host:8443/o/r.git", "https://host:8443/o/r.git"},
                      RemoteUrlCase{"AtInThePathStays", "https://host/o/r@v1.git", "https://host/o/r@v1.git"},
                      RemoteUrlCase{"PlainUrl", "http://127.0.0.1:9/x", "http://127.0.0.1:9/x"},
                      RemoteUrlCase{"ScpLikeUnchanged", "git@host:o/r.git", "git@host:o/r.git"},
                      RemoteUrlCase{"LocalPathUnchanged", "/srv/repos/r.git", "/srv/repos/r.git"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::services::git
