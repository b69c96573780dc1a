/*
 * Answers questions about a log by searching it for fixed lists of regular expressions. The public
 * functions differ only in the list they pass to one shared matcher, which stops at the first hit.
 * Each list is compiled on the first call that needs it and then kept; the initialization of a
 * function-local static is thread-safe, so concurrent callers share one copy.
 */
#include "workflow/node_action/devcontainer/ci_test_failure_markers.hpp"

#include <initializer_list>
#include <vector>

#include "support/regex/regex.hpp"

namespace rirorer::workflow::node_action {

namespace {

using Markers = std::vector<regex::Regex>;

Markers compile_markers(std::initializer_list<const char*> patterns) {
  Markers markers;
  for (const char* pattern : patterns)
    markers.emplace_back(pattern, regex::Flags{.case_insensitive = true, .multiline = true, .ascii = true});
  return markers;
}

// Summary lines of the common test runners, each requiring a count of at
// least one failure (or error) where it has a count.
const Markers& failure_markers() {
  // The count patterns want a first digit of 1 to 9, so "0 failed" does not match and "10 failed"
  // does. In the "Tests run:" pattern either count suffices: "Failures: 0, Errors: 2" matches
  // through its second branch, "Failures: 0, Errors: 0" through neither.
  static const Markers markers = compile_markers({
      R"(^\s*Test Suites:\s+.*\b[1-9]\d*\s+failed\b)",
      R"(^\s*Test Files\s+.*\b[1-9]\d*\s+failed\b)",
      R"(^\s*Tests:?\s+.*\b[1-9]\d*\s+failed\b)",
      R"(^\s*(?:CLIENT|SERVER) FAILURES:?\s*$)",
      R"(^\s*=+\s*FAILURES\s*=+\s*$)",
      R"(^\s*FAILED\s+\S+(?:::\S+)+)",
      R"(^\s*=+\s*[1-9]\d*\s+failed\b)",
      R"(^\s*FAILED\s+\([^\n]*(?:failures|errors)=[1-9]\d*)",
      R"(^\s*FAILURES!\s*$)",
      R"(^\s*(?:\[ERROR\]\s*)?Tests run:\s*\d+,\s*Failures:\s*(?:[1-9]\d*|\d+,\s*Errors:\s*[1-9]\d*))",
      R"(^\s*\d+\s+tests?\s+completed,\s*[1-9]\d*\s+failed\b)",
      R"(^\s*Failed!\s+-\s+Failed:\s*[1-9]\d*\b)",
      R"(^\s*--- FAIL:)",
      R"(^\s*test result:\s*FAILED\b)",
      R"(^\s*[1-9]\d*\s+examples?,\s*[1-9]\d*\s+failures?\b)",
      R"(^\s*\(?\s*[1-9]\d*\s+failing\b)",
      R"(^\s*[1-9]\d*\s+failed(?:\s|$))",
      R"(^\s*not ok\b)",
      R"(^\s*#\s*fail\s+[1-9]\d*\b)",
      R"(^\s*Test Run Failed[.!]?\s*$)",
      R"(^\s*Failed examples:\s*$)",
      R"(^\s*Some tests failed[.!]?\s*$)",
  });
  return markers;
}

const Markers& infra_markers() {
  // A hit alone does not settle the cause, since failing tests can print such text too:
  // heuristic_only accepts it only when no failure marker matches.
  static const Markers markers = compile_markers({
      "command not found",
      "No such file or directory",
      "connection refused",
      "ECONNREFUSED",
      "chromedriver not reachable",
      "Cannot find module",
      "ModuleNotFoundError",
      "ImportError:.*before",
      "exit code 127",
      "executable file not found",
  });
  return markers;
}

const Markers& zero_tests_markers() {
  // The \b keeps the 0 from being the end of a larger number: "0 passing" matches, "10 passing"
  // does not.
  static const Markers markers = compile_markers({
      R"(\b0 tests?\b)",
      R"(\b0 passing\b)",
      "collected 0 items",
      "Tests run: 0",
      "No tests found",
      "0 test files",
  });
  return markers;
}

// Tries the markers in order and stops at the first one found.
bool matches_any(std::string_view text, const Markers& markers) {
  if (text.empty()) return false;
  for (const auto& marker : markers)
    if (marker.search(text)) return true;
  return false;
}

}  // namespace

bool log_indicates_test_failure(std::string_view log_text) { return matches_any(log_text, failure_markers()); }

bool log_indicates_infra_startup_blocker(std::string_view log_text) {
  return matches_any(log_text, infra_markers());
}

bool log_indicates_zero_tests_collected(std::string_view log_text) {
  return matches_any(log_text, zero_tests_markers());
}

}  // namespace rirorer::workflow::node_action
