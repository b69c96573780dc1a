#include "data/finish_rirorer_task_body.hpp"

#include <ostream>

#include "data/record_text.hpp"

namespace rirorer::data {

core::Json FinishRiroRerTaskBody::to_dict() const {
  core::Json body = core::Json::object();
  body["status"] = status;
  if (pull_request_results && !pull_request_results->empty()) {
    core::Json pull_requests = core::Json::array();
    for (const auto& pull_request : *pull_request_results) pull_requests.push_back(pull_request.to_dict());
    body["pullRequests"] = std::move(pull_requests);
  }
  if (test_case_run_url && !test_case_run_url->empty()) body["testCaseRunUrl"] = *test_case_run_url;
  return body;
}

std::string repr(const FinishRiroRerTaskBody& b) {
  return ReprFields("FinishRiroRerTaskBody")
      .add("status", b.status)
      .add("pull_request_results", b.pull_request_results)
      .add("test_case_run_url", b.test_case_run_url)
      .str();
}

std::ostream& operator<<(std::ostream& os, const FinishRiroRerTaskBody& body) { return os << repr(body); }

}  // namespace rirorer::data
