// The three questions about a test log, over the example lines of every
// marker (each both ways) and the edge cases of the marker lists.
#include <gtest/gtest.h>

#include "workflow/node_action/devcontainer/ci_test_failure_markers.hpp"

namespace rirorer::workflow::node_action {
namespace {

// Each value names one of the three log predicates and is turned into a call by ask. A value added
// here without a branch there would get false for every log, so cases that expect false would pass
// without testing anything.
enum class Question { test_failure, infra_blocker, zero_tests };

// Cases are filled by position, so the order of the fields is part of every table below. The text
// members are plain pointers, which is sound because the tables pass string literals that live for
// the whole run.
struct MarkerCase {
  // Becomes the last part of the test name through the lambda that closes each table. GoogleTest
  // accepts only letters, digits and underscores there, and the name must be unique within its
  // table.
  const char* name;
  Question question;
  const char* log;
  bool expected;
  // Makes GoogleTest print the case by its name in test listings and failure reports, where a
  // struct without this operator is dumped as raw bytes.
  friend std::ostream& operator<<(std::ostream& os, const MarkerCase& c) { return os << c.name; }
};

// Keeps the test body free of branching: the case carries the question, and one assertion serves
// all three predicates.
bool ask(Question question, std::string_view log) {
  switch (question) {
    case Question::test_failure: return log_indicates_test_failure(log);
    case Question::infra_blocker: return log_indicates_infra_startup_blocker(log);
    case Question::zero_tests: return log_indicates_zero_tests_collected(log);
  }
  // Reached only for a value outside the enumerators, since every branch above returns. It keeps
  // each path of the function returning a value.
  return false;
}

class CiLogMarkersTest : public ::testing::TestWithParam<MarkerCase> {};

// The log is added to the failure message because the printed case shows only its name. It reaches
// ask as a C string, so its length ends at the first null character, and a log with one inside
// could not be tested through this table.
TEST_P(CiLogMarkersTest, AnswerTheQuestion) {
  const auto& c = GetParam();
  EXPECT_EQ(ask(c.question, c.log), c.expected) << c.log;
}

// One-letter forms of the questions keep each case on one line, with the log text as the widest
// column.
constexpr auto F = Question::test_failure;
constexpr auto I = Question::infra_blocker;
constexpr auto Z = Question::zero_tests;

// A matching line is followed by a near miss that must answer false, usually the same line with a
// zero count or with extra words. The rest of the line matters too: "2 failed" alone is a failure
// and "2 failed, 1 passed" is not, yet "Tests: 2 failed, 10 passed, 12 total" is one because of
// its prefix. For Maven, errors are enough by themselves: "Failures: 0, Errors: 2" answers true.
INSTANTIATE_TEST_SUITE_P(
    FailureMarkers, CiLogMarkersTest,
    ::testing::Values(
        MarkerCase{"jest_suites", F, "Test Suites: 1 failed, 4 passed, 5 total", true},
        MarkerCase{"jest_suites_zero", F, "Test Suites: 0 failed, 5 passed, 5 total", false},
        MarkerCase{"vitest_files", F, "Test Files  1 failed, 3 passed (4)", true},
        MarkerCase{"vitest_files_zero", F, "Test Files  0 failed, 3 passed (4)", false},
        MarkerCase{"tests_line", F, "Tests:       2 failed, 10 passed, 12 total", true},
        MarkerCase{"tests_line_zero", F, "Tests: 12 passed, 0 failed", false},
        MarkerCase{"client_failures", F, "CLIENT FAILURES:", true},
        MarkerCase{"client_failures_count", F, "CLIENT FAILURES: 3", false},
        MarkerCase{"pytest_banner", F, "============ FAILURES ============", true},
        MarkerCase{"pytest_banner_prose", F, "FAILURES in module x", false},
        MarkerCase{"pytest_failed_node", F, "FAILED tests/api_test::test_login - assertion failed", true},
        MarkerCase{"pytest_failed_file", F, "FAILED tests/api_test", false},
        MarkerCase{"pytest_summary", F, "========= 2 failed, 10 passed in 3.21s =========", true},
        MarkerCase{"pytest_summary_zero", F, "===== 0 failed =====", false},
        MarkerCase{"unittest_failed", F, "FAILED (failures=1, errors=0)", true},
        MarkerCase{"unittest_failed_zero", F, "FAILED (failures=0, errors=0)", false},
        MarkerCase{"phpunit_failures", F, "FAILURES!", true},
        MarkerCase{"phpunit_failures_three_marks", F, "FAILURES!!!", false},
        MarkerCase{"maven_errors", F, "[ERROR] Tests run: 12, Failures: 0, Errors: 2, Skipped: 0", true},
        MarkerCase{"maven_clean", F, "Tests run: 12, Failures: 0, Errors: 0, Skipped: 1", false},
        MarkerCase{"gradle_completed", F, "12 tests completed, 2 failed", true},
        MarkerCase{"gradle_completed_zero", F, "12 tests completed, 0 failed", false},
        MarkerCase{"dotnet_failed", F, "Failed!  - Failed:     2, Passed:    40, Skipped:     0, Total:    42", true},
        MarkerCase{"dotnet_passed", F, "Passed!  - Failed:     0, Passed:    42", false},
        MarkerCase{"go_fail", F, "--- FAIL: TestParse (0.00s)", true},
        MarkerCase{"go_fail_bare", F, "FAIL: TestParse", false},
        MarkerCase{"cargo_failed", F, "test result: FAILED. 3 passed; 1 failed; 0 ignored", true},
        MarkerCase{"cargo_ok", F, "test result: ok. 4 passed; 0 failed", false},
        MarkerCase{"rspec_examples", F, "12 examples, 2 failures", true},
        MarkerCase{"rspec_examples_zero", F, "12 examples, 0 failures", false},
        MarkerCase{"mocha_failing", F, "3 failing", true},
        MarkerCase{"mocha_failing_zero", F, "0 failing", false},
        MarkerCase{"bare_failed", F, "2 failed", true},
        MarkerCase{"bare_failed_then_passed", F, "2 failed, 1 passed", false},
        MarkerCase{"tap_not_ok", F, "not ok 3 - should respond", true},
        MarkerCase{"tap_not_okay", F, "not okay", false},
        MarkerCase{"tap_fail_count", F, "# fail 2", true},
        MarkerCase{"tap_failed_word", F, "# failed 2", false},
        MarkerCase{"vstest_run_failed", F, "Test Run Failed.", true},
        MarkerCase{"vstest_run_failed_prose", F, "Test Run Failed due to a crash", false},
        MarkerCase{"rspec_failed_examples", F, "Failed examples:", true},
        MarkerCase{"rspec_failed_examples_count", F, "Failed examples: 3", false},
        MarkerCase{"some_tests_failed", F, "Some tests failed!", true},
        MarkerCase{"some_tests_failed_prose", F, "Some tests failed in module x", false}),
    [](const auto& info) { return std::string(info.param.name); });

// These markers match anywhere in a line and in any letter case. Two cases pin how loose that is:
// "exit code 1270" counts because it begins with "exit code 127", and "found 10 test files" counts
// because it contains "0 test files", whereas "Ran 10 tests" does not count as zero tests. The
// ImportError marker needs "before" on the same line, so a line break between the two gives false.
INSTANTIATE_TEST_SUITE_P(
    InfraAndZeroTestMarkers, CiLogMarkersTest,
    ::testing::Values(
        MarkerCase{"command_not_found", I, "bash: jest: command not found", true},
        MarkerCase{"no_such_file", I, "open ./config.yml: No such file or directory", true},
        MarkerCase{"connection_refused", I, "dial tcp 127.0.0.1:5432: connection refused", true},
        MarkerCase{"econnrefused", I, "Error: connect ECONNREFUSED 127.0.0.1:6379", true},
        MarkerCase{"chromedriver", I, "chromedriver not reachable", true},
        MarkerCase{"cannot_find_module", I, "Error: Cannot find module 'express'", true},
        MarkerCase{"module_not_found", I, "ModuleNotFoundError: No module named 'app'", true},
        MarkerCase{"import_error_before", I, "ImportError: cannot import name x (most likely before init)", true},
        MarkerCase{"exit_code_127", I, "process finished with exit code 127", true},
        MarkerCase{"executable_not_found", I, "exec: \"pytest\": executable file not found in $PATH", true},
        MarkerCase{"exit_code_1270_kept_as_stated", I, "exit code 1270", true},
        MarkerCase{"import_error_and_before_on_two_lines", I, "ImportError: cannot import name x\nbefore", false},
        MarkerCase{"infra_caseless", I, "econnrefused", true},
        MarkerCase{"infra_inside_a_line", I, "12:00:01 [worker] Connection Refused by peer", true},
        MarkerCase{"plain_test_failure_is_no_blocker", I, "3 failing", false},
        MarkerCase{"zero_tests", Z, "Ran 0 tests in 0.000s", true},
        MarkerCase{"zero_test", Z, "0 test", true},
        MarkerCase{"zero_passing", Z, "  0 passing (2ms)", true},
        MarkerCase{"collected_zero_items", Z, "collected 0 items", true},
        MarkerCase{"tests_run_zero", Z, "Tests run: 0, Failures: 0", true},
        MarkerCase{"no_tests_found", Z, "No tests found, exiting with code 1", true},
        MarkerCase{"zero_test_files", Z, "0 test files", true},
        MarkerCase{"ten_test_files_kept_as_stated", Z, "found 10 test files", true},
        MarkerCase{"ten_tests_is_not_zero", Z, "Ran 10 tests in 0.2s", false},
        MarkerCase{"zero_tests_caseless", Z, "NO TESTS FOUND", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Failure markers are tied to the start of a line: an indent is allowed, a date in front is not,
// and any line of the log may hold the match. The count must be an ASCII digit, so an Arabic-Indic
// three is refused. The last two cases give one log to both questions and expect true twice, which
// shows that neither answer suppresses the other.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, CiLogMarkersTest,
    ::testing::Values(
        MarkerCase{"empty_is_no_failure", F, "", false},
        MarkerCase{"empty_is_no_blocker", I, "", false},
        MarkerCase{"empty_is_no_zero_tests", Z, "", false},
        MarkerCase{"failure_caseless", F, "test suites: 2 passed, 12 failed", true},
        MarkerCase{"prefix_on_the_line", F, "2024-01-01 FAILED tests/api_test::test_login", false},
        MarkerCase{"indent_before_marker", F, "   --- FAIL: TestParse (0.00s)", true},
        MarkerCase{"marker_on_a_later_line", F, "running\nok 1\nnot ok 2 - boom\n", true},
        MarkerCase{"blank_after_failures_mark", F, "FAILURES!  \n", true},
        MarkerCase{"non_ascii_digit_is_no_count", F, "\u0663 failing", false},
        MarkerCase{"both_questions_failure", F, "3 failing\nError: connect ECONNREFUSED", true},
        MarkerCase{"both_questions_blocker", I, "3 failing\nError: connect ECONNREFUSED", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rirorer::workflow::node_action
