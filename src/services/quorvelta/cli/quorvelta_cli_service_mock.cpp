#include "services/quorvelta/cli/quorvelta_cli_service_mock.hpp"

#include "support/logging/file_logger.hpp"
#include "utils/log_utils.hpp"

namespace rirorer::services::quorvelta {
namespace {

// The real client's logger: the stand-in's lines read as the client's.
constexpr logging::FileLogger<"rirorer.services.quorvelta.quorvelta_cli_service"> quorvelta_cli_service_mock_logger{};

}  // namespace

bool QuorveltaCliServiceMock::retest_test_cases_with_mutations(const std::string&, std::vector<data::TestCase>&,
                                                               const std::string&, const std::string&) {
  quorvelta_cli_service_mock_logger().debug("Mock retest_test_cases_with_mutations called.");
  return force_error_;
}

bool QuorveltaCliServiceMock::retest_test_cases_by_uuid(const std::string&, const std::vector<std::string>&,
                                                        const std::string&, const std::string&,
                                                        const std::optional<std::vector<data::StoredValue>>&) {
  quorvelta_cli_service_mock_logger().debug("Mock retest_test_cases_by_uuid called.");
  return force_error_;
}

}  // namespace rirorer::services::quorvelta
