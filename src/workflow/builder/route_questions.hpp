#pragma once
// What the fix-task graph's routers and composite nodes ask about the task's
// repositories and work folders while it runs.
#include <string>
#include <vector>

#include "support/core/json_fwd.hpp"

namespace rirorer::workflow::builder {

class RouteQuestions {
 public:
  virtual ~RouteQuestions() = default;

  // Whether the target branch of the repository's pull request moved since
  // the branch was made; a name no project of the task matches raises.
  virtual bool has_new_commits_on_target(const std::string& repo_name) = 0;
  // Whether the task's application reported errors while starting.
  virtual bool has_start_errors() = 0;
  // The drift records the review-comment fixes of AI iteration `iteration` left.
  virtual std::vector<core::Json> read_fix_pr_comments_drift_records(int iteration) = 0;
};

}  // namespace rirorer::workflow::builder
