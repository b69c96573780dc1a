/*
 * Maps a test-case run to and from JSON through a table of two required keys.
 */
#include "data/test_case_run.hpp"

#include <ostream>

#include "support/core/json_map.hpp"

namespace rirorer::data {

const core::JsonFields<TestCaseRun>& TestCaseRun::json_fields() {
  // The creation time is carried as text, so a malformed one is not noticed here.
  static const auto fields = core::JsonFields<TestCaseRun>("TestCaseRun")
                                 .field("testCaseUuid", &TestCaseRun::testCaseUuid, {.required = true})
                                 .field("createdAt", &TestCaseRun::createdAt, {.required = true});
  return fields;
}

TestCaseRun TestCaseRun::from_dict(const core::Json& data, bool infer_missing) {
  // Checked whatever infer_missing says: the flag forgives absent keys, not the wrong kind of
  // input, so a JSON null or array throws in both modes.
  if (!data.is_object()) throw core::InvalidValueError(std::string("Cannot read TestCaseRun from a JSON ") + data.type_name());
  return core::from_dict<TestCaseRun>(data, infer_missing ? core::Missing::Infer : core::Missing::Strict);
}

core::Json TestCaseRun::to_dict() const { return core::to_dict(*this); }

std::string repr(const TestCaseRun& run) { return TestCaseRun::json_fields().text(run); }

std::ostream& operator<<(std::ostream& os, const TestCaseRun& run) { return os << repr(run); }

}  // namespace rirorer::data
