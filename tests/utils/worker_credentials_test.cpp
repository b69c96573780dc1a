/*
 * Checks which environment variables count as the worker's own credentials, first by name alone
 * and then through the filtered copy of the environment. The second test plants variables in the
 * real process environment and filters it in both modes, so the difference between the two results
 * comes from the mode alone.
 */
#include "utils/worker_credentials.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "testing/temp_dir.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::utils {
namespace {

struct CredentialCase {
  const char* name;
  bool credential;
};
void PrintTo(const CredentialCase& c, std::ostream* os) { *os << c.name; }

class CredentialTest : public ::testing::TestWithParam<CredentialCase> {};

// The decision takes the name and no value. Git and platform tokens count as credentials, while
// the keys of the model providers do not, although their names also end in KEY or TOKEN.
TEST_P(CredentialTest, OnlyTheWorkersGitAndPlatformCredentialsAreLeftOut) {
  EXPECT_EQ(is_worker_credential(GetParam().name), GetParam().credential);
}

INSTANTIATE_TEST_SUITE_P(Names, CredentialTest,
                         ::testing::Values(CredentialCase{"PELVERIN_GIT_TOKEN", true}, CredentialCase{"GITHUB_TOKEN", true},
                                           CredentialCase{"GH_TOKEN", true}, CredentialCase{"BITBUCKET_APP_PASSWORD", true},
                                           CredentialCase{"AUTH_TOKEN_TEST", true},
                                           CredentialCase{"PERSONAL_ACCESS_TOKEN_TEST", true},
                                           CredentialCase{"QUORVELTA_AUTH_TOKEN", true},
                                           CredentialCase{"ANTHROPIC_API_KEY", false},
                                           CredentialCase{"ANTHROPIC_AUTH_TOKEN", false},
                                           CredentialCase{"CLAUDE_CODE_OAUTH_TOKEN", false},
                                           CredentialCase{"OPENAI_API_KEY", false},
                                           CredentialCase{"QUORVELTA_BASE_API_ENDPOINT", false},
                                           CredentialCase{"PATH", false}));

TEST(EnvironmentWithoutCredentialsTest, LeavesOutCredentialsAndOnRequestRegisteredSecretValues) {
  register_secret("wc-registered-canary-7731");
  testing::ScopedEnv git_token("PELVERIN_GIT_TOKEN", "wc-git-canary");
  // Nothing in this name marks a credential, so only a look at the value can leave it out. The
  // secret sits between a prefix and a suffix, so comparing whole values would miss it.
  testing::ScopedEnv copied("WC_COPIED_VALUE", "prefix-wc-registered-canary-7731-suffix");
  testing::ScopedEnv plain("WC_PLAIN_VALUE", "kept");

  // Keep filters by name only: the token goes, and the copied secret stays with its value
  // unchanged.
  const auto kept = environment_without_credentials(RegisteredSecrets::Keep);
  EXPECT_FALSE(kept.contains("PELVERIN_GIT_TOKEN"));
  EXPECT_EQ(kept.at("WC_COPIED_VALUE"), "prefix-wc-registered-canary-7731-suffix");
  EXPECT_EQ(kept.at("WC_PLAIN_VALUE"), "kept");

  const auto dropped = environment_without_credentials(RegisteredSecrets::Drop);
  EXPECT_FALSE(dropped.contains("PELVERIN_GIT_TOKEN"));
  EXPECT_FALSE(dropped.contains("WC_COPIED_VALUE"));
  EXPECT_EQ(dropped.at("WC_PLAIN_VALUE"), "kept");
}

}  // namespace
}  // namespace rirorer::utils
