#pragma once
// One error the platform found in a test suite's runs, with the test cases it
// affected.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "data/affected_testcase.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::data {

// Every field but jiraIssueUrl is required: absent in a strict reading is an
// error, absent in a platform reply (absent keys inferred) reads as empty.
struct Error {
  std::optional<std::string> category;  // e.g. "DISCREPANCY"
  std::optional<std::string> error;     // the message
  std::optional<std::int64_t> occurrences;
  std::optional<std::string> severity;  // e.g. "CRITICAL"
  std::optional<std::vector<std::string>> affectedRunUuids;
  std::optional<std::vector<AffectedTestCase>> affectedTestCases;
  std::optional<std::string> jiraIssueUrl;

  static Error from_dict(const core::Json& data, bool infer_missing = false);
  core::Json to_dict() const;
  static const core::JsonFields<Error>& json_fields();
  bool operator==(const Error&) const = default;
};

std::string repr(const Error& error);
std::ostream& operator<<(std::ostream& os, const Error& error);

// The first test case of the first error that has any; none when no error has.
const AffectedTestCase* find_first_affected_test_case(const std::vector<Error>& errors);
AffectedTestCase* find_first_affected_test_case(std::vector<Error>& errors);

}  // namespace rirorer::data
