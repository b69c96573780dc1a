/*
 * Writes the closing request's body, and its text form for logs, from one private field table.
 */
#include "data/finish_rirorer_task_body.hpp"

#include <ostream>

#include "support/core/json_map.hpp"

namespace rirorer::data {
namespace {

// Written only: the platform never sends this body back.
const core::JsonFields<FinishRiroRerTaskBody>& finish_body_fields() {
  using R = FinishRiroRerTaskBody;
  // The first name is the JSON key, .name the member's own. With status "FAILURE", no pull
  // requests and no address, the JSON is just {"status": "FAILURE"}.
  static const auto table =
      core::JsonFields<R>("FinishRiroRerTaskBody")
          .field("status", &R::status)
          .field("pullRequests", &R::pull_request_results, {.omit_if_empty = true, .name = "pull_request_results"})
          .field("testCaseRunUrl", &R::test_case_run_url, {.omit_if_empty = true, .name = "test_case_run_url"});
  return table;
}

}  // namespace

core::Json FinishRiroRerTaskBody::to_dict() const { return finish_body_fields().write(*this); }

std::string repr(const FinishRiroRerTaskBody& body) { return finish_body_fields().text(body); }

std::ostream& operator<<(std::ostream& os, const FinishRiroRerTaskBody& body) { return os << repr(body); }

}  // namespace rirorer::data
