// Test errors, affected test cases, their steps, and the test-run status reply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/affected_testcase.hpp"
#include "data/status_response.hpp"
#include "data/test_case_run.hpp"
#include "data/test_error.hpp"
#include "data_test_support.hpp"

namespace rirorer::data {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Pointer lookups over errors, test cases and steps are checked first, then reading and writing of
// the same records as JSON. The lookups return pointers into the caller's data, so that data has
// to outlive the result. The reading tests keep three inputs apart: a missing key, an explicit
// null and an empty list. Where from_dict is given true as its second argument, missing required
// keys become null instead of raising InvalidValueError.
Step step(const std::string& description, std::optional<bool> failing) {
  return Step{.stepDescription = description, .failingStep = failing};
}

// A null step list and an empty one are separate inputs, though both expect no step. A null
// expected means the search must return nullptr.
struct FailingStepCase {
  const char* name;
  std::optional<std::vector<Step>> steps;
  std::optional<std::string> expected;  // description of the step found
  friend std::ostream& operator<<(std::ostream& os, const FailingStepCase& c) { return os << c.name; }
};

class FailingStepTest : public ::testing::TestWithParam<FailingStepCase> {};

// The first step flagged true wins, and without one the last step is taken. With flags on steps 2
// and 4 of five the answer is "2"; with three unflagged steps it is "3".
TEST_P(FailingStepTest, FirstFlaggedElseLastElseNone) {
  const AffectedTestCase test_case{.name = "t", .stepsToReproduce = GetParam().steps};
  const Step* found = find_failing_step(&test_case);
  if (!GetParam().expected) {
    EXPECT_EQ(found, nullptr);
  } else {
    // ASSERT ends the test here on null, so the next line never dereferences a null pointer.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->stepDescription, GetParam().expected);
  }
}

// In the null flag row, step "1" has no flag value and "2" is false, so the fallback picks the
// last step, "2". Counting null as a flag would give "1".
INSTANTIATE_TEST_SUITE_P(
    Steps, FailingStepTest,
    ::testing::Values(
        FailingStepCase{"two flagged", std::vector{step("1", false), step("2", true), step("3", false), step("4", true), step("5", false)}, "2"},
        FailingStepCase{"none flagged", std::vector{step("1", false), step("2", false), step("3", false)}, "3"},
        FailingStepCase{"null flag is not a flag", std::vector{step("1", std::nullopt), step("2", false)}, "2"},
        FailingStepCase{"empty list", std::vector<Step>{}, std::nullopt},
        FailingStepCase{"null list", std::nullopt, std::nullopt}));

// A bare nullptr carries no pointee type, so the cast names the one meant. The capture has to
// exist before the call to see its message, and ElementsAre demands exactly one message at debug
// level.
TEST(FailingStep, NullTestCaseIsLogged) {
  test_support::LogCapture log("rirorer.data.affected_testcase");
  EXPECT_EQ(find_failing_step(static_cast<const AffectedTestCase*>(nullptr)), nullptr);
  EXPECT_THAT(log.messages_at(logging::DEBUG), ElementsAre("No test case provided to find failing step."));
}

// Called on a non-const test case, the search gives a writable pointer into that test case's own
// list. If it returned a copy, the path written here would not show up in stepsToReproduce.
TEST(FailingStep, TheCollectorCanMarkTheStepItFound) {
  AffectedTestCase test_case{.name = "t", .stepsToReproduce = std::vector{step("1", true)}};
  find_failing_step(&test_case)->downloaded_screenshot_path = "/tmp/shot.png";
  EXPECT_EQ(test_case.stepsToReproduce->front().downloaded_screenshot_path, "/tmp/shot.png");
}

// Errors whose test case list is empty or null are passed over, so the third error decides and its
// first entry, A, is the result. With only the first two errors there is nothing to find and the
// result is null.
TEST(FirstAffectedTestCase, FirstErrorWithTestCasesDecides) {
  const AffectedTestCase a{.name = "A"}, b{.name = "B"};
  const std::vector<Error> errors = {Error{.affectedTestCases = std::vector<AffectedTestCase>{}},
                                     Error{.affectedTestCases = std::nullopt},
                                     Error{.affectedTestCases = std::vector{a, b}}};
  ASSERT_NE(find_first_affected_test_case(errors), nullptr);
  EXPECT_EQ(find_first_affected_test_case(errors)->name, "A");
  EXPECT_EQ(find_first_affected_test_case(std::vector<Error>{}), nullptr);
  EXPECT_EQ(find_first_affected_test_case(std::vector<Error>{errors[0], errors[1]}), nullptr);
}

// Missing keys don't all read alike: failingStep becomes false and originalScreenSourcePath an
// empty text, while screenshotPath and meta become null.
TEST(StepReading, MissingKeysTakeTheDefaults) {
  const Step s = Step::from_dict(core::Json{{"stepDescription", "open"}});
  EXPECT_EQ(s, (Step{.stepDescription = "open"}));
  EXPECT_EQ(s.stepNumber, 0);
  EXPECT_EQ(s.originalScreenSourcePath, "");
  EXPECT_EQ(s.screenshotPath, std::nullopt);
  EXPECT_EQ(s.meta, std::nullopt);
  EXPECT_EQ(s.failingStep, false);
}

// A missing stepsToReproduce key reads as an empty list, but an explicit null is kept as null. The
// name is required unless the second argument is true, and then it is null.
TEST(AffectedTestCaseReading, AbsentStepListIsEmptyAndNullStaysNull) {
  EXPECT_EQ(AffectedTestCase::from_dict(core::Json{{"name", "n"}}).stepsToReproduce, std::vector<Step>{});
  EXPECT_EQ(AffectedTestCase::from_dict(core::Json{{"name", "n"}, {"stepsToReproduce", nullptr}}).stepsToReproduce,
            std::nullopt);
  EXPECT_THROW(AffectedTestCase::from_dict(core::Json::object()), core::InvalidValueError);
  EXPECT_EQ(AffectedTestCase::from_dict(core::Json::object(), true).name, std::nullopt);
}

TEST(ErrorReading, RequiredKeysFollowTheReadersChoice) {
  const core::Json without_category = core::Json::parse(R"({
    "error": "e", "occurrences": 1, "severity": "LOW", "affectedRunUuids": [], "affectedTestCases": [],
    "errorChecksum": "abc", "greatestStepN": 3})");
  const Error inferred = Error::from_dict(without_category, true);
  EXPECT_EQ(inferred.category, std::nullopt);
  EXPECT_EQ(inferred.jiraIssueUrl, std::nullopt);
  EXPECT_EQ(inferred.occurrences, 1);
  // EXPECT_THROW would discard the exception, and the message matters here: it has to name the
  // missing key. The JSON lacks jiraIssueUrl too, but category is the one that must be reported.
  try {
    Error::from_dict(without_category, false);
    FAIL() << "expected a failure";
  } catch (const core::InvalidValueError& e) {
    EXPECT_THAT(e.what(), HasSubstr("category"));
  }
}

TEST(ErrorWriting, DownloadedScreenshotPathNeverLeaves) {
  Step local = step("s", true);
  local.downloaded_screenshot_path = "/tmp/local.png";
  local.meta = Meta{.url = "u", .title = "t"};
  // Comparing the whole dump fixes the key order as well, and shows that an unset screenshotPath
  // is written as null rather than left out.
  EXPECT_EQ(local.to_dict().dump(),
            R"({"stepDescription":"s","stepNumber":0,"originalScreenSourcePath":"","screenshotPath":null,)"
            R"("meta":{"url":"u","title":"t"},"failingStep":true})");
  // The same step is nested inside an error, because the local path has to stay out of the output
  // at every level of to_dict, not just when a step is written alone.
  const Error error{.category = "C", .affectedTestCases = std::vector{AffectedTestCase{.name = "n", .stepsToReproduce = std::vector{local}}}};
  const std::string written = error.to_dict().dump();
  EXPECT_THAT(written, ::testing::Not(HasSubstr("downloaded_screenshot_path")));
  EXPECT_THAT(written, HasSubstr(R"("stepsToReproduce":[{"stepDescription":"s")"));
  // The text form for log lines keeps it.
  EXPECT_THAT(repr(local), HasSubstr("downloaded_screenshot_path='/tmp/local.png'"));
}

// The text form writes null as None, quotes strings with single quotes and shows an empty list as
// [], so steps and stepsToReproduce differ here.
TEST(AffectedTestCaseText, NameThenEveryFieldInOrder) {
  const AffectedTestCase t{.name = "Login", .uuid = "u-1", .stepsToReproduce = std::vector<Step>{}};
  EXPECT_EQ(repr(t), "AffectedTestCase(name='Login', uuid='u-1', runUuid=None, steps=None, stepsToReproduce=[])");
}

TEST(StatusResponseReading, InferredAndStrict) {
  const core::Json minimal{{"detailsUrl", "https://d"}, {"status", "Finished"}};
  const StatusResponse r = StatusResponse::from_dict(minimal, true);
  EXPECT_EQ(r.status, "Finished");
  EXPECT_EQ(r.testUrl, std::nullopt);
  EXPECT_EQ(r.overallResults, std::nullopt);
  EXPECT_EQ(r.errors, std::nullopt);

  const core::Json no_status{{"detailsUrl", "https://d"}};
  EXPECT_EQ(StatusResponse::from_dict(no_status, true).status, std::nullopt);
  EXPECT_THROW(StatusResponse::from_dict(no_status, false), core::InvalidValueError);

  // An empty errors array stays an empty list, whereas the missing key above gives null.
  EXPECT_EQ(StatusResponse::from_dict(core::Json{{"errors", core::Json::array()}}, true).errors, std::vector<Error>{});
}

// Keys such as "In queue" can't be C++ identifiers, so they map to fields such as In_queue. "Not
// started": 0 is read as 0, while the absent Canceled and Crash stay null, which keeps a reported
// zero apart from no report.
TEST(StatusResponseReading, CountersUnderKeysWithSpaces) {
  const core::Json reply = core::Json::parse(R"({"detailsUrl": "d", "status": "Running", "overallResults":
      {"Total": 5, "In queue": 1, "In progress": 1, "Failed": 1, "Passed": 2, "Not started": 0}})");
  const OverallResults counts = *StatusResponse::from_dict(reply, true).overallResults;
  EXPECT_EQ(counts, (OverallResults{.Total = 5, .In_queue = 1, .In_progress = 1, .Failed = 1, .Passed = 2,
                                    .Canceled = std::nullopt, .Not_started = 0, .Crash = std::nullopt}));
  // Writing restores the spaces in the keys and keeps unset counters as null, so all eight keys
  // are present even when one counter is set.
  EXPECT_EQ(OverallResults{.In_queue = 3}.to_dict().dump(),
            R"({"Total":null,"In queue":3,"In progress":null,"Failed":null,"Passed":null,"Canceled":null,)"
            R"("Not started":null,"Crash":null})");
}

TEST(TestCaseRunRecord, RequiredKeysAndRoundTrip) {
  EXPECT_THROW(TestCaseRun::from_dict(core::Json::object()), core::InvalidValueError);
  EXPECT_EQ(TestCaseRun::from_dict(core::Json::object(), true), TestCaseRun{});
  // The relaxed mode forgives missing keys, not a missing record: null in place of the object
  // still throws.
  EXPECT_THROW(TestCaseRun::from_dict(nullptr, true), core::InvalidValueError);
  // The unknown key "other" is dropped on reading, so it is also gone from to_dict. The creation
  // time is kept as plain text, which lets it round-trip unchanged.
  const TestCaseRun run = TestCaseRun::from_dict(
      core::Json{{"testCaseUuid", "tc-1"}, {"createdAt", "2025-07-23T17:10:01.848"}, {"other", 1}});
  EXPECT_EQ(run, (TestCaseRun{.testCaseUuid = "tc-1", .createdAt = "2025-07-23T17:10:01.848"}));
  EXPECT_EQ(run.to_dict().dump(), R"({"testCaseUuid":"tc-1","createdAt":"2025-07-23T17:10:01.848"})");
  EXPECT_EQ(TestCaseRun::from_dict(run.to_dict()), run);
  // Required means that the key must be present, not that it must have a value: an explicit null
  // is accepted without the relaxed argument.
  EXPECT_EQ(TestCaseRun::from_dict(core::Json{{"testCaseUuid", "x"}, {"createdAt", nullptr}}).createdAt, std::nullopt);
  EXPECT_EQ(repr(run), "TestCaseRun(testCaseUuid='tc-1', createdAt='2025-07-23T17:10:01.848')");
}

}  // namespace
}  // namespace rirorer::data
