#pragma once
// A repository for plan lint with set names and checkout folder; it matches
// its two names exactly, as the task's customer projects do.
//
//   auto billing = testing::lint_project("acme/billing", "billing", "/srv/work/billing");
#include <memory>
#include <string>

#include "services/plan_lint/lint_project.hpp"

namespace rirorer::testing {

class FakeLintProject : public services::plan_lint::LintProject {
 public:
  FakeLintProject(std::string repo_name, std::string formatted_repo_name, std::string local_dir);
  const std::string& repo_name() const override { return repo_name_; }
  const std::string& formatted_repo_name() const override { return formatted_repo_name_; }
  const std::string& local_dir() const override { return local_dir_; }
  bool matches(const std::string& name) const override;

 private:
  std::string repo_name_;
  std::string formatted_repo_name_;
  std::string local_dir_;
};

std::shared_ptr<const services::plan_lint::LintProject> lint_project(std::string repo_name,
                                                                     std::string formatted_repo_name,
                                                                     std::string local_dir = "");

}  // namespace rirorer::testing
