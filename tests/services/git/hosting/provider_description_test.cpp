/*
 * Checks two lookups that work on text alone: the pull request number in a web URL, and the
 * hosting provider behind a host name. Both tolerate unfamiliar input, the first by returning
 * nullopt and the second by falling back to GitHub.
 */
#include "services/git/hosting/provider_description.hpp"

#include <ostream>

#include <gtest/gtest.h>

namespace rirorer::services::git {
namespace {

using data::GitProvider;

struct PrCase {
  const char* name;
  const char* url;
  // nullopt means that no number could be taken from the URL, which is an ordinary result and not
  // an exception.
  std::optional<std::int64_t> expected;
  friend std::ostream& operator<<(std::ostream& os, const PrCase& c) { return os << c.name; }
};

class ExtractPrNumber : public ::testing::TestWithParam<PrCase> {};

TEST_P(ExtractPrNumber, FindsTheNumberOfEitherForm) { EXPECT_EQ(extract_pr_number(GetParam().url), GetParam().expected); }

// The /pull/ form takes precedence over /pull-requests/ wherever it stands, so
// /pull-requests/7/x/pull/9 gives 9. Digits are read as decimal, 007 giving 7, and a number too
// big for int64 gives nullopt instead of a wrapped value.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtractPrNumber,
    ::testing::Values(PrCase{"github", "https://github.com/acme/web/pull/42", 42},
                      PrCase{"github_trailing_path", "https://github.com/acme/web/pull/42/files", 42},
                      PrCase{"bitbucket", "https://bitbucket.org/acme/web/pull-requests/7", 7},
                      PrCase{"github_form_wins_even_when_later", "https://h/pull-requests/7/x/pull/9", 9},
                      PrCase{"leading_zeros", "https://github.com/a/b/pull/007", 7},
                      PrCase{"pulls", "https://github.com/a/b/pulls/3", std::nullopt},
                      PrCase{"not_a_number", "https://github.com/a/b/pull/abc", std::nullopt},
                      PrCase{"gitlab", "https://gitlab.com/a/b/merge_requests/5", std::nullopt},
                      PrCase{"empty", "", std::nullopt},
                      PrCase{"too_large", "https://github.com/a/b/pull/99999999999999999999999", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProviderOfHost, LooksForBitbucketAnywhereInTheHost) {
  EXPECT_EQ(provider_of_host("bitbucket.org"), GitProvider::BITBUCKET);
  // The host may still carry credentials before the @, and its case does not matter.
  EXPECT_EQ(provider_of_host("x-token-auth:t@BITBUCKET.org"), GitProvider::BITBUCKET);
  EXPECT_EQ(provider_of_host("github.com"), GitProvider::GITHUB);
  // The word bitbucket alone is not enough, so this host gets the GitHub default.
  EXPECT_EQ(provider_of_host("bitbucket.example.com"), GitProvider::GITHUB);
}

}  // namespace
}  // namespace rirorer::services::git
