/*
 * Checks load_config, which turns an optional path to a JSON file into a WorkflowConfig: without a
 * path the result is the defaults, with one the keys present replace them and the rest stay. The
 * two parameterized suites write a case's text to a temporary config.json and load it, one
 * comparing the whole config, the other the error text. Two single tests at the end pin the
 * exception types for a missing file and an unknown strategy name.
 */
#include "workflow/workflow_config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/core/errors.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::workflow {
namespace {

using ::testing::HasSubstr;

const WorkflowConfig kDefaults{};

TEST(WorkflowConfig, NoFileGivesTheDefaultsWithoutTouchingTheFileSystem) {
  // An absent path is a valid choice, unlike a path to a file that is not there, which throws.
  EXPECT_EQ(load_config(std::nullopt), kDefaults);
  EXPECT_FALSE(kDefaults.app_already_started);
  EXPECT_FALSE(kDefaults.ignore_check_test_cases_run_errors);
  EXPECT_TRUE(kDefaults.clone_repository);
  EXPECT_EQ(kDefaults.startup_strategy, StartupAppStrategy::USING_DOCKER_COMPOSE);
  EXPECT_FALSE(kDefaults.documentation_mode);
}

// The name becomes the test's suffix, as in Files/LoadConfig.ReadsTheKeysGiven/no_cloning, so it
// must be unique within the suite and free of spaces and dashes.
struct LoadCase {
  std::string name;
  std::string content;
  WorkflowConfig expected;
};

// GoogleTest prints a failing case through this; without it the struct would show as raw bytes. It
// is found by argument-dependent lookup, so it must stay in the struct's namespace.
std::ostream& operator<<(std::ostream& os, const LoadCase& c) { return os << c.name; }

class LoadConfig : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadConfig, ReadsTheKeysGiven) {
  rirorer::testing::TempDir dir;
  const auto path = dir.write("config.json", GetParam().content);
  EXPECT_EQ(load_config(path.string()), GetParam().expected);
}

// The expected configs name only fields that differ from the defaults. all_five gives five keys
// but lists three fields, since USING_DOCKER_COMPOSE and a false documentation_mode are the
// defaults already.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadConfig,
    ::testing::Values(
        LoadCase{"empty_object", "{}", WorkflowConfig{}},
        LoadCase{"script_strategy", R"({"startup_strategy": "USING_SH_STARTUP_SCRIPT"})",
                 WorkflowConfig{.startup_strategy = StartupAppStrategy::USING_SH_STARTUP_SCRIPT}},
        LoadCase{"no_cloning", R"({"clone_repository": false})", WorkflowConfig{.clone_repository = false}},
        LoadCase{"documentation_mode", R"({"documentation_mode": true})", WorkflowConfig{.documentation_mode = true}},
        LoadCase{"all_five",
                 R"({"app_already_started": true, "ignore_check_test_cases_run_errors": true,
                     "clone_repository": false, "startup_strategy": "USING_DOCKER_COMPOSE",
                     "documentation_mode": false})",
                 WorkflowConfig{.app_already_started = true,
                                .ignore_check_test_cases_run_errors = true,
                                .clone_repository = false}}),
    [](const auto& info) { return info.param.name; });

struct RejectCase {
  std::string name;
  std::string content;
  std::string message_part;  // the message names what is wrong
};

std::ostream& operator<<(std::ostream& os, const RejectCase& c) { return os << c.name; }

class RejectConfig : public ::testing::TestWithParam<RejectCase> {};

TEST_P(RejectConfig, FailsWithAMessageNamingTheProblem) {
  rirorer::testing::TempDir dir;
  const auto path = dir.write("config.json", GetParam().content);
  try {
    load_config(path.string());
    FAIL() << "loaded";
  } catch (const core::Error& e) {
    EXPECT_THAT(e.what(), HasSubstr(GetParam().message_part));
    EXPECT_THAT(e.what(), HasSubstr(path.string()));
  }
}

// The strategy cases separate two checks: the number 1 fails on its JSON type, while the text "1"
// has the right type and fails as a name, so a position is not accepted. 50e4444 is too large for
// a double and is refused as invalid JSON, not as a value of the wrong type for its key.
INSTANTIATE_TEST_SUITE_P(
    Files, RejectConfig,
    ::testing::Values(
        RejectCase{"sixth_key",
                   R"({"app_already_started": false, "ignore_check_test_cases_run_errors": false,
                       "clone_repository": true, "startup_strategy": "USING_DOCKER_COMPOSE",
                       "documentation_mode": false, "extra_switch": true})",
                   "unknown key 'extra_switch'"},
        RejectCase{"strategy_in_lower_case", R"({"startup_strategy": "using_docker_compose"})",
                   "'using_docker_compose' is not one of"},
        RejectCase{"strategy_by_position", R"({"startup_strategy": "1"})", "'1' is not one of"},
        RejectCase{"strategy_as_number", R"({"startup_strategy": 1})", "'startup_strategy' must be a JSON string"},
        RejectCase{"strategy_null", R"({"startup_strategy": null})", "'startup_strategy' must be a JSON string"},
        RejectCase{"flag_as_text", R"({"clone_repository": "false"})", "'clone_repository' must be a JSON boolean"},
        RejectCase{"flag_as_number", R"({"app_already_started": 0})", "'app_already_started' must be a JSON boolean"},
        RejectCase{"empty_file", "", "Invalid JSON"},
        RejectCase{"array", "[]", "expected a JSON object, got array"},
        RejectCase{"malformed", "{\"clone_repository\": ", "Invalid JSON"},
        RejectCase{"number_out_of_range", R"({"clone_repository": 50e4444})", "Invalid JSON"}),
    [](const auto& info) { return info.param.name; });

TEST(WorkflowConfig, AMissingFileIsTheFileSystemsError) {
  rirorer::testing::TempDir dir;
  // The directory exists and only the file is absent.
  EXPECT_THROW(load_config((dir.path() / "missing.json").string()), core::FileNotFoundError);
}

TEST(WorkflowConfig, AnUnknownStrategyNameIsALookupError) {
  rirorer::testing::TempDir dir;
  const auto path = dir.write("config.json", R"({"startup_strategy": "USING_PODMAN"})");
  // RejectConfig is content with any core::Error; this pins the narrower type for callers that
  // catch it.
  EXPECT_THROW(load_config(path.string()), core::KeyError);
}

}  // namespace
}  // namespace rirorer::workflow
