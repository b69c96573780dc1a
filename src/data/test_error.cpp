/*
 * Maps the errors of a test run to and from JSON and finds the first test case affected by one of
 * them. The lookup hands out a pointer into the caller's vector, not a copy, so the result is
 * usable only while that vector and its inner lists are neither resized nor destroyed.
 */
#include "data/test_error.hpp"

#include <ostream>

#include "data/json_support.hpp"
#include "support/core/json_map.hpp"

namespace rirorer::data {

const core::JsonFields<Error>& Error::json_fields() {
  // All keys but "jiraIssueUrl" are required, so a strict read fails if the platform leaves one of
  // them out.
  static const auto fields = core::JsonFields<Error>("Error")
                                 .field("category", &Error::category, {.required = true})
                                 .field("error", &Error::error, {.required = true})
                                 .field("occurrences", &Error::occurrences, {.required = true})
                                 .field("severity", &Error::severity, {.required = true})
                                 .field("affectedRunUuids", &Error::affectedRunUuids, {.required = true})
                                 .field("affectedTestCases", &Error::affectedTestCases, {.required = true})
                                 .field("jiraIssueUrl", &Error::jiraIssueUrl);
  return fields;
}

Error Error::from_dict(const core::Json& data, bool infer_missing) {
  const auto missing = detail::missing_mode(infer_missing);
  return core::from_dict<Error>(detail::object_or_empty(data, missing, "Error"), missing);
}

core::Json Error::to_dict() const { return core::to_dict(*this); }

std::string repr(const Error& error) { return Error::json_fields().text(error); }

std::ostream& operator<<(std::ostream& os, const Error& error) { return os << repr(error); }

// Errors whose list is absent or empty are passed over: if the first has none and the second lists
// two, the first of those two is returned. Null means that no error names a test case.
AffectedTestCase* find_first_affected_test_case(std::vector<Error>& errors) {
  for (Error& error : errors)
    if (error.affectedTestCases && !error.affectedTestCases->empty()) return &error.affectedTestCases->front();
  return nullptr;
}

const AffectedTestCase* find_first_affected_test_case(const std::vector<Error>& errors) {
  // The cast selects the other overload; without it this call would choose itself and never end.
  // The search changes nothing, and the result is const again on return.
  return find_first_affected_test_case(const_cast<std::vector<Error>&>(errors));
}

}  // namespace rirorer::data
