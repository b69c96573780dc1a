/*
 * Checks how environment variables are read: string getters with and without a fallback, a base
 * URL that falls back to a second variable, and a parser for positive integers. Each test sets up
 * the process environment through ScopedEnv, where a null value means unset, and then calls the
 * getter. The earlier state returns when the scope ends, so nested blocks can try several states
 * in turn.
 */
#include "utils/env_variables.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"
#include "utils/constants.hpp"

namespace rirorer::utils {
namespace {

using testing::ScopedEnv;

// Three reads around a nested scope would expose a value cached at the first call.
TEST(EnvGetters, ReadTheEnvironmentAtEveryCall) {
  ScopedEnv unset("SUITE_ID_TEST", nullptr);
  EXPECT_EQ(get_suite_id_test(), std::nullopt);
  {
    // The surrounding spaces must survive, since the string getters do not trim.
    ScopedEnv set("SUITE_ID_TEST", " suite-7 ");
    EXPECT_EQ(get_suite_id_test(), " suite-7 ");
  }
  EXPECT_EQ(get_suite_id_test(), std::nullopt);
}

// Pairs a variable with the function that reads it, so one test body serves all the getters in the
// table.
struct GetterCase {
  const char* variable;
  std::optional<std::string> (*getter)();
  // nullopt means the getter has no fallback. The view does not own its text, so the constant
  // behind it must outlive the table.
  std::optional<std::string_view> when_unset;
  // Lets googletest name the variable when a row fails.
  friend std::ostream& operator<<(std::ostream& os, const GetterCase& c) { return os << c.variable; }
};

class EnvGetterTest : public ::testing::TestWithParam<GetterCase> {};

// Goes through the three states a variable can have: unset, set and empty.
TEST_P(EnvGetterTest, UnsetGivesItsFallbackAndSetValuesPassUnchanged) {
  const auto& c = GetParam();
  {
    ScopedEnv unset(c.variable, nullptr);
    auto value = c.getter();
    // Has to be an ASSERT: it guarantees that both sides hold a value before the dereference
    // below.
    ASSERT_EQ(value.has_value(), c.when_unset.has_value());
    if (value) {
      EXPECT_EQ(*value, *c.when_unset);
    }
  }
  {
    ScopedEnv set(c.variable, "https://example.test/ ");
    EXPECT_EQ(c.getter(), "https://example.test/ ");
  }
  {
    // Empty counts as set, so even a getter with a default returns the empty string here.
    ScopedEnv empty(c.variable, "");
    EXPECT_EQ(c.getter(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Getters, EnvGetterTest,
    ::testing::Values(GetterCase{"OPENAI_API_KEY", &get_open_ai_key, std::nullopt},
                      GetterCase{"ANTHROPIC_API_KEY", &get_anthropic_api_key, std::nullopt},
                      GetterCase{"QUORVELTA_BASE_API_ENDPOINT", &get_quorvelta_base_endpoint_api,
                                 DEFAULT_QUORVELTA_BASE_API_ENDPOINT},
                      GetterCase{"QUORVELTA_BASE_API_ENDPOINT_2", &get_quorvelta_base_endpoint_api_2,
                                 DEFAULT_QUORVELTA_BASE_API_ENDPOINT_2},
                      GetterCase{"QUORVELTA_BASE_APP_ENDPOINT", &get_quorvelta_base_endpoint_app,
                                 DEFAULT_QUORVELTA_BASE_APP_ENDPOINT},
                      GetterCase{"AUTH_TOKEN_TEST", &get_auth_token_test, std::nullopt},
                      GetterCase{"SUITE_ID_TEST", &get_suite_id_test, std::nullopt},
                      GetterCase{"RIRORER_ID_TEST", &get_rirorer_task_id_test, std::nullopt},
                      GetterCase{"PERSONAL_ACCESS_TOKEN_TEST", &get_personal_access_token_test, std::nullopt},
                      GetterCase{"PROJECT_PATH_TEST", &get_project_path_test, std::nullopt},
                      GetterCase{"LOG_PATH_TEST", &get_log_path_test, std::nullopt}));

// Follows the chain of the variable itself, then the second API variable, then that API's default
// constant.
TEST(EnvKettroBaseUrl, FallsBackToTheSecondApiOnlyWhenUnset) {
  // Stays unset as the base state for the test; later scopes cover it temporarily.
  ScopedEnv kettro("QUORVELTA_KETTRO_BASE_URL", nullptr);
  {
    ScopedEnv api2("QUORVELTA_BASE_API_ENDPOINT_2", nullptr);
    EXPECT_EQ(get_quorvelta_kettro_base_url(), DEFAULT_QUORVELTA_BASE_API_ENDPOINT_2);
  }
  // Lives to the end of the test, so the checks below also prove that the variable's own value,
  // even an empty one, wins over the second API.
  ScopedEnv api2("QUORVELTA_BASE_API_ENDPOINT_2", "https://api2.example.test");
  EXPECT_EQ(get_quorvelta_kettro_base_url(), "https://api2.example.test");
  {
    ScopedEnv empty("QUORVELTA_KETTRO_BASE_URL", "");
    EXPECT_EQ(get_quorvelta_kettro_base_url(), "");
  }
  ScopedEnv set("QUORVELTA_KETTRO_BASE_URL", "https://kettro.example.test/");
  EXPECT_EQ(get_quorvelta_kettro_base_url(), "https://kettro.example.test/");
}

// One input text with its default and the number expected from the two.
struct PositiveIntCase {
  const char* value;  // null: unset
  std::int64_t default_value;
  std::int64_t expected;
  // Quotes the value so that blank inputs remain visible in failure output, and tests for null
  // before building a string from it.
  friend std::ostream& operator<<(std::ostream& os, const PositiveIntCase& c) {
    return os << (c.value ? "'" + std::string(c.value) + "'" : std::string("unset")) << " default " << c.default_value;
  }
};

class EnvPositiveIntTest : public ::testing::TestWithParam<PositiveIntCase> {};

// A null value in the row leaves the variable unset, so the same body covers the missing case.
TEST_P(EnvPositiveIntTest, ParsesOrFallsBack) {
  const auto& c = GetParam();
  ScopedEnv env("RIRORER_TEST_POSITIVE_INT", c.value);
  EXPECT_EQ(EnvironmentUtils::get_positive_int("RIRORER_TEST_POSITIVE_INT", c.default_value), c.expected);
}

// Surrounding whitespace, a single plus sign and leading zeros are accepted: "+7" and "007" both
// give 7. Zero, negatives, other notations and trailing text give the default. The default itself
// is not checked, so 0 and -5 come back as they are. 9223372036854775807 is the largest
// std::int64_t and is accepted; one more would overflow and gives 60.
INSTANTIATE_TEST_SUITE_P(
    Values, EnvPositiveIntTest,
    ::testing::Values(PositiveIntCase{nullptr, 60, 60}, PositiveIntCase{nullptr, 0, 0},
                      PositiveIntCase{nullptr, -5, -5}, PositiveIntCase{"", 60, 60}, PositiveIntCase{"   ", 60, 60},
                      PositiveIntCase{" 42 ", 60, 42}, PositiveIntCase{"\t30\n", 60, 30}, PositiveIntCase{"+7", 60, 7},
                      PositiveIntCase{"7200", 60, 7200}, PositiveIntCase{"007", 60, 7}, PositiveIntCase{"-3", 60, 60},
                      PositiveIntCase{"0", 60, 60}, PositiveIntCase{"-0", 60, 60}, PositiveIntCase{"1.5", 60, 60},
                      PositiveIntCase{"1e3", 60, 60}, PositiveIntCase{"0x10", 60, 60}, PositiveIntCase{"12abc", 60, 60},
                      PositiveIntCase{"abc", 60, 60}, PositiveIntCase{"1 2", 60, 60}, PositiveIntCase{"+-5", 60, 60},
                      PositiveIntCase{"++5", 60, 60}, PositiveIntCase{"+", 60, 60}, PositiveIntCase{"1_000", 60, 60},
                      PositiveIntCase{"9223372036854775807", 60, 9223372036854775807},
                      PositiveIntCase{"9223372036854775808", 60, 60},
                      PositiveIntCase{"99999999999999999999999", 60, 60},
                      PositiveIntCase{"-99999999999999999999999", 60, 60}));

}  // namespace
}  // namespace rirorer::utils
