#pragma once
// One repository's line of the dev-container manager's status report
// (repo_statuses): its build and its container as they stood when read.
// The JSON form holds the nine keys in this order.
#include <optional>
#include <string>

#include "support/core/json_fwd.hpp"

namespace rirorer::services::devcontainer {

struct RepoStatus {
  std::string repo_name;
  std::string build_status;  // "pending", "running", "passed" or "failed"
  bool build_failed = false;
  bool build_complete = false;  // the record's build_complete event is set
  std::string build_log_path;   // empty before the first build
  std::string build_failure_tail;
  std::string build_failure_class;
  bool container_up = false;
  std::optional<std::string> container_name;  // null when absent

  static const core::JsonFields<RepoStatus>& json_fields();
  bool operator==(const RepoStatus&) const = default;
};

}  // namespace rirorer::services::devcontainer
