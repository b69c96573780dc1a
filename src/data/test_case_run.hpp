#pragma once
// The last successful run of a test case's step, as the platform reports it.
// (A task result's test-case run is the different record Result::TestCaseRun.)
#include <iosfwd>
#include <optional>
#include <string>

#include "support/core/json_fwd.hpp"

namespace rirorer::data {

struct TestCaseRun {
  std::optional<std::string> testCaseUuid;  // required
  std::optional<std::string> createdAt;     // required; ISO 8601, e.g. "2025-07-23T17:10:01.848"

  // Fails for a null or non-object `data`, and for an absent key unless
  // `infer_missing` (then that field is empty).
  static TestCaseRun from_dict(const core::Json& data, bool infer_missing = false);
  // Exactly "testCaseUuid" and "createdAt", in that order.
  core::Json to_dict() const;
  static const core::JsonFields<TestCaseRun>& json_fields();
  bool operator==(const TestCaseRun&) const = default;
};

std::string repr(const TestCaseRun& run);
std::ostream& operator<<(std::ostream& os, const TestCaseRun& run);

}  // namespace rirorer::data
