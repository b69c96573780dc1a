/*
 * Pins the fixed bot texts, the shape of the default base URLs and the platform test.
 */
#include "utils/constants.hpp"

#include <gtest/gtest.h>

#include "utils/os_platform.hpp"

namespace rirorer::utils {
namespace {

TEST(Constants, BotTexts) {
  EXPECT_EQ(AUTOMATED_BY_QUORVELTA_RIRORER, "Automated Reply from quorvelta RiroRer AI Agent");
  EXPECT_EQ(RIRORER_AUTHOR, "quorvelta Rirorer Bot");
  EXPECT_NE(RIRORER_EMAIL.find('@'), std::string_view::npos);
}

TEST(Constants, DefaultBaseUrlsAreSchemeAndHostOnly) {
  for (std::string_view url : {DEFAULT_QUORVELTA_BASE_API_ENDPOINT, DEFAULT_QUORVELTA_BASE_API_ENDPOINT_2,
                               DEFAULT_QUORVELTA_BASE_APP_ENDPOINT}) {
    ASSERT_TRUE(url.starts_with("https://")) << url;
    EXPECT_EQ(url.find('/', 8), std::string_view::npos) << url;
  }
}

TEST(OsPlatform, LinuxBuildIsNotWindows) {
  // Also proves that the function can be used in constant expressions.
  static_assert(!is_windows());
  EXPECT_FALSE(is_windows());
}

}  // namespace
}  // namespace rirorer::utils
