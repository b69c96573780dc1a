/*
 * Stands in for a retest service without running a test: each operation turns its arguments into
 * one line through call_line, stores it with record and returns failed_answer. The mutex guards
 * only the list of lines, which calls() hands out as a copy.
 */
#include "testing/fakes/services/quorvelta/cli/fake_quorvelta_cli_service.hpp"

#include <utility>

namespace rirorer::testing {

namespace {

// For op "r", url "u", branch "b", commit "c" and test cases {"x", "y"} the line is "r u b c:
// x,y"; with no test cases it ends at the colon.
std::string call_line(const std::string& op, const std::string& url, const std::string& branch,
                      const std::string& commit, const std::vector<std::string>& test_cases) {
  std::string line = op + " " + url + " " + branch + " " + commit + ":";
  for (std::size_t i = 0; i < test_cases.size(); ++i) line += (i ? "," : " ") + test_cases[i];
  return line;
}

}  // namespace

std::vector<std::string> FakeQuorveltaCliService::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeQuorveltaCliService::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

bool FakeQuorveltaCliService::retest_test_cases_with_mutations(const std::string& url,
                                                               std::vector<data::TestCase>& test_cases,
                                                               const std::string& branch, const std::string& commit) {
  std::vector<std::string> descriptions;
  // A test case without a description still adds an empty entry, so the commas keep showing how
  // many were passed.
  for (const auto& test_case : test_cases) descriptions.push_back(test_case.description.value_or(""));
  record(call_line("retest_test_cases_with_mutations", url, branch, commit, descriptions));
  return failed_answer;
}

// The stored values don't appear in the recorded line.
bool FakeQuorveltaCliService::retest_test_cases_by_uuid(const std::string& url,
                                                        const std::vector<std::string>& test_cases_uuid,
                                                        const std::string& branch, const std::string& commit,
                                                        const std::optional<std::vector<data::StoredValue>>&) {
  record(call_line("retest_test_cases_by_uuid", url, branch, commit, test_cases_uuid));
  return failed_answer;
}

}  // namespace rirorer::testing
