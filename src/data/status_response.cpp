/*
 * Reads and writes the platform's reply on a test run: a status record with nested counts and a
 * list of errors. Each of the two types has its own field table, which also produces its text
 * form. Reading takes the same path for both: the flag becomes a missing-key mode, the input
 * passes through object_or_empty, and the generic reader fills the record.
 */
#include "data/status_response.hpp"

#include <ostream>

#include "data/json_support.hpp"
#include "support/core/json_map.hpp"

namespace rirorer::data {

const core::JsonFields<OverallResults>& OverallResults::json_fields() {
  using R = OverallResults;
  // A JSON key with a space cannot be a C++ member name, so three entries pair the spaced key with
  // an underscored name. The first string is the key on the wire and has to keep its space.
  static const auto fields = core::JsonFields<R>("OverallResults")
                                 .field("Total", &R::Total)
                                 .field("In queue", &R::In_queue, {.name = "In_queue"})
                                 .field("In progress", &R::In_progress, {.name = "In_progress"})
                                 .field("Failed", &R::Failed)
                                 .field("Passed", &R::Passed)
                                 .field("Canceled", &R::Canceled)
                                 .field("Not started", &R::Not_started, {.name = "Not_started"})
                                 .field("Crash", &R::Crash);
  return fields;
}

const core::JsonFields<StatusResponse>& StatusResponse::json_fields() {
  using R = StatusResponse;
  // Being required concerns reading only: detailsUrl and status are still optionals in the record,
  // so code that uses them has to allow for an empty one.
  static const auto fields = core::JsonFields<R>("StatusResponse")
                                 .field("detailsUrl", &R::detailsUrl, {.required = true})
                                 .field("status", &R::status, {.required = true})
                                 .field("testUrl", &R::testUrl)
                                 .field("overallResults", &R::overallResults)
                                 .field("errors", &R::errors);
  return fields;
}

OverallResults OverallResults::from_dict(const core::Json& data, bool infer_missing) {
  // The one mode goes to both calls below, so the input as a whole and its single keys are judged
  // by the same strictness.
  const auto missing = detail::missing_mode(infer_missing);
  return core::from_dict<OverallResults>(detail::object_or_empty(data, missing, "OverallResults"), missing);
}
core::Json OverallResults::to_dict() const { return core::to_dict(*this); }

StatusResponse StatusResponse::from_dict(const core::Json& data, bool infer_missing) {
  const auto missing = detail::missing_mode(infer_missing);
  return core::from_dict<StatusResponse>(detail::object_or_empty(data, missing, "StatusResponse"), missing);
}
core::Json StatusResponse::to_dict() const { return core::to_dict(*this); }

// The counts have no stream operator of their own; this is the way to print them alone.
std::string repr(const OverallResults& results) { return OverallResults::json_fields().text(results); }
std::string repr(const StatusResponse& response) { return StatusResponse::json_fields().text(response); }

std::ostream& operator<<(std::ostream& os, const StatusResponse& response) { return os << repr(response); }

}  // namespace rirorer::data
