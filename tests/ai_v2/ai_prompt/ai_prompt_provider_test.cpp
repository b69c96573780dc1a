// The Markdown of failing test cases handed to the coding agent.
#include "ai_v2/ai_prompt/ai_prompt_provider.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace rirorer::workflow::context {
namespace {

data::Step step(std::string description, std::optional<std::string> url = std::nullopt,
                std::optional<std::string> screenshot = std::nullopt, bool failing = false) {
  data::Step out;
  out.stepDescription = std::move(description);
  if (url) out.meta = data::Meta{.url = url, .title = std::nullopt};
  out.screenshotPath = std::move(screenshot);
  out.failingStep = failing;
  return out;
}

data::AffectedTestCase test_case(std::string name, std::vector<data::Step> steps) {
  data::AffectedTestCase out;
  out.name = std::move(name);
  out.stepsToReproduce = std::move(steps);
  return out;
}

data::Error error(std::string text, std::optional<std::vector<data::AffectedTestCase>> cases) {
  data::Error out;
  out.error = std::move(text);
  out.affectedTestCases = std::move(cases);
  return out;
}

struct TextCase {
  const char* name;
  std::vector<data::Error> errors;
  std::string expected;
};

class ErrorsText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrorsText, IsTheExactMarkdown) {
  EXPECT_EQ(get_errors_with_reproduction_steps(GetParam().errors), GetParam().expected);
}

const std::string NOTICE =
    "No specific failing test cases identified. Focus on implementing requested functionality based on pull "
    "request requirements and code review comments.";

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorsText,
    ::testing::Values(
        TextCase{"NoErrorsGiveTheNoticeAndASeparator", {}, NOTICE + "\n\n---\n\n"},
        TextCase{"ErrorsWithoutTestCasesGiveNothing",
                 {error("absent", std::nullopt), error("empty", std::vector<data::AffectedTestCase>{})},
                 ""},
        TextCase{"WorkedExample",
                 {error("first_error_message",
                        std::vector{test_case("Test Case One", {step("Open Login Page", "url1"), step("Other Step", "url1")})})},
                 "- **Test:** Test Case One\n"
                 "- **Error:** first_error_message\n"
                 "- **Failing step:** Other Step\n"
                 "- **URL:** url1\n"
                 "\n"
                 "Reproduction Steps:\n"
                 "1. Open Login Page [url: url1]\n"
                 "2. Other Step [url: url1]"},
        TextCase{"TwoErrorsGiveTwoBlocksInOrder",
                 {error("e1", std::vector{test_case("T1", {step("Other Step")})}),
                  error("e2", std::vector{test_case("T2", {step("A Step")})})},
                 "- **Test:** T1\n- **Error:** e1\n- **Failing step:** Other Step\n\nReproduction Steps:\n1. Other Step"
                 "\n\n---\n\n"
                 "- **Test:** T2\n- **Error:** e2\n- **Failing step:** A Step\n\nReproduction Steps:\n1. A Step"},
        TextCase{"OneErrorRepeatsItsTextPerTestCase",
                 {error("e", std::vector{test_case("A", {}), test_case("B", {})})},
                 "- **Test:** A\n- **Error:** e\n\nReproduction Steps:\n"
                 "\n\n---\n\n"
                 "- **Test:** B\n- **Error:** e\n\nReproduction Steps:\n"},
        TextCase{"TestCaseWithoutStepsEndsAfterTheHeading",
                 {error("e", std::vector{test_case("T", {})})},
                 "- **Test:** T\n- **Error:** e\n\nReproduction Steps:\n"},
        TextCase{"EmptyLastStepKeepsABareFailingStepLine",
                 {error("e", std::vector{test_case("T", {step("First"), step("")})})},
                 "- **Test:** T\n- **Error:** e\n- **Failing step:** \n\nReproduction Steps:\n1. First"},
        TextCase{"FlaggedStepThatIsNotLastIsNotTheFailingStep",
                 {error("e", std::vector{test_case("T", {step("Flagged", std::nullopt, std::nullopt, true),
                                                         step("Last", std::nullopt, "shot.png")})})},
                 "- **Test:** T\n- **Error:** e\n- **Failing step:** Last\n- **Screenshot:** shot.png\n\n"
                 "Reproduction Steps:\n1. Flagged\n2. Last [screenshot: shot.png]"},
        TextCase{"BlanksAroundADescriptionAreKept",
                 {error("e", std::vector{test_case("T", {step("  Click  ")})})},
                 "- **Test:** T\n- **Error:** e\n- **Failing step:**   Click  \n\nReproduction Steps:\n1.   Click  "}),
    [](const auto& info) { return std::string(info.param.name); });

struct StepsCase {
  const char* name;
  std::vector<data::Step> steps;
  std::string expected;
};

class StepsText : public ::testing::TestWithParam<StepsCase> {};

TEST_P(StepsText, NumbersTheWrittenSteps) {
  EXPECT_EQ(get_steps_to_reproduce_error(GetParam().steps), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StepsText,
    ::testing::Values(
        StepsCase{"NoStepsGiveNothing", {}, ""},
        StepsCase{"BlankStepsTakeNoNumber", {step("a"), step("  \t"), step("b"), step(""), step("c")}, "1. a\n2. b\n3. c"},
        StepsCase{"ScreenshotOnly", {step("s", std::nullopt, "p.png")}, "1. s [screenshot: p.png]"},
        StepsCase{"UrlBeforeScreenshot", {step("s", "http://x", "p.png")}, "1. s [url: http://x, screenshot: p.png]"},
        StepsCase{"EmptyUrlAddsNoPart", {step("s", "")}, "1. s"},
        StepsCase{"EmptyScreenshotAddsNoPart", {step("s", std::nullopt, "")}, "1. s"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorInfo, GivesTheInfoLinesAndTheStepsApart) {
  const auto [info, steps] =
      get_error_info_by_test_case(test_case("T", {step("one"), step("two", "u", "s.png")}), "boom");
  EXPECT_EQ(info, "- **Test:** T\n- **Error:** boom\n- **Failing step:** two\n- **URL:** u\n- **Screenshot:** s.png");
  EXPECT_EQ(steps, "1. one\n2. two [url: u, screenshot: s.png]");
}

}  // namespace
}  // namespace rirorer::workflow::context
