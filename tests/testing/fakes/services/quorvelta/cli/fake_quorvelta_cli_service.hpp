#pragma once
// The one fake of the test-running tool's client for every test: it runs
// nothing, records each call and answers `failed_answer` (false: the run
// passed). Set the answer before handing the fake out; from then on it may
// be called from any thread.
#include <mutex>
#include <string>
#include <vector>

#include "services/quorvelta/cli/quorvelta_cli_service.hpp"

namespace rirorer::testing {

class FakeQuorveltaCliService : public services::quorvelta::QuorveltaCliService {
 public:
  bool failed_answer = false;

  // One line per call: "<operation> <url> <branch> <commit>: <test cases>",
  // the test cases as descriptions or identifiers joined by ",".
  std::vector<std::string> calls() const;

  using QuorveltaCliService::retest_test_cases_by_uuid;

  bool retest_test_cases_with_mutations(const std::string& url, std::vector<data::TestCase>& test_cases,
                                        const std::string& branch, const std::string& commit) override;
  bool retest_test_cases_by_uuid(const std::string& url, const std::vector<std::string>& test_cases_uuid,
                                 const std::string& branch, const std::string& commit,
                                 const std::optional<std::vector<data::StoredValue>>& stored_values) override;

 private:
  void record(std::string call);

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace rirorer::testing
