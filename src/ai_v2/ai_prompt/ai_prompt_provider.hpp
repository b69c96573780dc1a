#pragma once
// The failing test cases of a task's test runs as one Markdown text for the
// coding agent: per affected test case a block naming the test, the error
// and the failing step (the last step of the run), then the numbered steps
// that reproduce it. Values are written as they came, never trimmed or
// escaped.
//
//   errors                                   | returned text
//   -----------------------------------------|-------------------------------------------
//   empty                                    | NO_FAILING_TEST_CASES_NOTICE + "\n\n---\n\n"
//   none with affected test cases            | ""
//   otherwise                                | one block per test case, joined by "\n\n---\n\n"
#include <string>
#include <utility>
#include <vector>

#include "data/affected_testcase.hpp"
#include "data/test_error.hpp"

namespace rirorer::workflow::context {

inline constexpr const char* NO_FAILING_TEST_CASES_NOTICE =
    "No specific failing test cases identified. Focus on implementing requested functionality based on pull "
    "request requirements and code review comments.";

// The whole error text of a task.
std::string get_errors_with_reproduction_steps(const std::vector<data::Error>& errors);

// The info lines of one test case under `error` (first) and its numbered
// reproduction steps (second).
std::pair<std::string, std::string> get_error_info_by_test_case(const data::AffectedTestCase& test_case,
                                                                const std::string& error);

// One numbered line per step with a non-blank description (numbered over
// the written steps only): the description, then its URL and screenshot
// path where the step has them.
std::string get_steps_to_reproduce_error(const std::vector<data::Step>& steps_to_reproduce);

}  // namespace rirorer::workflow::context
