#pragma once
// The testing command's stand-in of the test-running tool: it runs nothing;
// each operation logs a debug line naming itself and returns `force_error`.
#include "services/quorvelta/cli/quorvelta_cli_service.hpp"

namespace rirorer::services::quorvelta {

class QuorveltaCliServiceMock : public QuorveltaCliService {
 public:
  explicit QuorveltaCliServiceMock(bool force_error = false) : force_error_(force_error) {}

  using QuorveltaCliService::retest_test_cases_by_uuid;

  bool retest_test_cases_with_mutations(const std::string& url, std::vector<data::TestCase>& test_cases,
                                        const std::string& branch, const std::string& commit) override;
  bool retest_test_cases_by_uuid(const std::string& url, const std::vector<std::string>& test_cases_uuid,
                                 const std::string& branch, const std::string& commit,
                                 const std::optional<std::vector<data::StoredValue>>& stored_values) override;

  bool force_error() const noexcept { return force_error_; }

 private:
  bool force_error_;
};

}  // namespace rirorer::services::quorvelta
