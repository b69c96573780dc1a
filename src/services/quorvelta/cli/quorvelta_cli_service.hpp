#pragma once
// The worker's view of the platform's test-running command-line tool: have
// the platform rerun test cases against the locally started application and
// learn whether the run failed. The real client is QuorveltaCliServiceImpl
// (quorvelta_cli_service_impl.hpp), the testing command's stand-in
// QuorveltaCliServiceMock (quorvelta_cli_service_mock.hpp); tests use the
// shared fake in tests/testing/fakes/.
//
//   bool failed = cli->retest_test_cases_by_uuid(app_url, {"a1", "b2"}, branch, commit, stored_values);
#include <optional>
#include <string>
#include <vector>

#include "data/stored_value.hpp"
#include "data/test_case.hpp"

namespace rirorer::services::quorvelta {

// Every operation returns true when the run failed.
class QuorveltaCliService {
 public:
  virtual ~QuorveltaCliService() = default;

  /// Exports `test_cases` (rewriting their steps, see
  /// export_testcases_to_yaml_separated_files) and has the tool run them
  /// against `url` with automatic rule creation and explicit mutations.
  virtual bool retest_test_cases_with_mutations(const std::string& url, std::vector<data::TestCase>& test_cases,
                                                const std::string& branch, const std::string& commit) = 0;
  /// Has the tool rerun the suite's test cases named by their identifiers
  /// (empty ones skipped) against `url`, with the stored values when there
  /// are any. An empty list is a core::InvalidValueError.
  virtual bool retest_test_cases_by_uuid(const std::string& url, const std::vector<std::string>& test_cases_uuid,
                                         const std::string& branch, const std::string& commit,
                                         const std::optional<std::vector<data::StoredValue>>& stored_values) = 0;
  /// The same without stored values. Implementations re-expose it with
  /// `using QuorveltaCliService::retest_test_cases_by_uuid;`.
  bool retest_test_cases_by_uuid(const std::string& url, const std::vector<std::string>& test_cases_uuid,
                                 const std::string& branch, const std::string& commit) {
    return retest_test_cases_by_uuid(url, test_cases_uuid, branch, commit, std::nullopt);
  }
};

}  // namespace rirorer::services::quorvelta
