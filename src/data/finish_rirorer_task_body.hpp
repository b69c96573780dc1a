#pragma once
// The body of the request that closes a task on the platform.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "data/rirorer_task.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::data {

struct FinishRiroRerTaskBody {
  std::string status;  // "SUCCESS", "FAILURE" or the status that stopped the run
  std::optional<std::vector<PullRequest>> pull_request_results;
  std::optional<std::string> test_case_run_url;

  // "status", then "pullRequests" only for a non-empty list and
  // "testCaseRunUrl" only for a non-empty address: no key ever carries null
  // or an empty list.
  core::Json to_dict() const;
  bool operator==(const FinishRiroRerTaskBody&) const = default;
};

std::string repr(const FinishRiroRerTaskBody& body);
std::ostream& operator<<(std::ostream& os, const FinishRiroRerTaskBody& body);

}  // namespace rirorer::data
