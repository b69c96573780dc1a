#pragma once
// The platform's reply on the state of a test run of a branch.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "data/test_error.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::data {

// How many of the run's test cases are in each state. Three JSON keys hold a
// space ("In queue", "In progress", "Not started").
struct OverallResults {
  std::optional<std::int64_t> Total;
  std::optional<std::int64_t> In_queue;
  std::optional<std::int64_t> In_progress;
  std::optional<std::int64_t> Failed;
  std::optional<std::int64_t> Passed;
  std::optional<std::int64_t> Canceled;
  std::optional<std::int64_t> Not_started;
  std::optional<std::int64_t> Crash;

  static OverallResults from_dict(const core::Json& data, bool infer_missing = false);
  core::Json to_dict() const;
  static const core::JsonFields<OverallResults>& json_fields();
  bool operator==(const OverallResults&) const = default;
};

struct StatusResponse {
  std::optional<std::string> detailsUrl;  // required
  // Required. "Finished" and "Failed" are final; "New" and "Canceled" make the
  // caller trigger the run again; anything else means still running.
  std::optional<std::string> status;
  std::optional<std::string> testUrl;
  std::optional<OverallResults> overallResults;
  std::optional<std::vector<Error>> errors;

  static StatusResponse from_dict(const core::Json& data, bool infer_missing = false);
  core::Json to_dict() const;
  static const core::JsonFields<StatusResponse>& json_fields();
  bool operator==(const StatusResponse&) const = default;
};

std::string repr(const OverallResults& results);
std::string repr(const StatusResponse& response);
std::ostream& operator<<(std::ostream& os, const StatusResponse& response);

}  // namespace rirorer::data
