#pragma once
// One repository of the task as plan lint sees it. The task's customer
// projects implement it; plan lint only reads it.
//
//   repo_name()            the qualified name as the platform gives it (owner/name)
//   formatted_repo_name()  the bare name: the repository key plan lint files everything under
//   local_dir()            the checkout folder; may be empty
//   matches(name)          whether `name` names this repository: false for "",
//                          true for repo_name() and formatted_repo_name()
#include <memory>
#include <string>
#include <vector>

namespace rirorer::services::plan_lint {

class LintProject {
 public:
  virtual ~LintProject() = default;
  virtual const std::string& repo_name() const = 0;
  virtual const std::string& formatted_repo_name() const = 0;
  virtual const std::string& local_dir() const = 0;
  virtual bool matches(const std::string& name) const = 0;
};

// The task's repositories in their given order: a look-up by name takes the
// first that matches.
using LintProjects = std::vector<std::shared_ptr<const LintProject>>;

}  // namespace rirorer::services::plan_lint
