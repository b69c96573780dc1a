/*
 * Builds a plan lint repository from three given strings and hands it out as a shared pointer to
 * the const interface.
 */
#include "testing/fakes/services/plan_lint/fake_lint_project.hpp"

#include <utility>

namespace rirorer::testing {

FakeLintProject::FakeLintProject(std::string repo_name, std::string formatted_repo_name, std::string local_dir)
    : repo_name_(std::move(repo_name)),
      formatted_repo_name_(std::move(formatted_repo_name)),
      local_dir_(std::move(local_dir)) {}

bool FakeLintProject::matches(const std::string& name) const {
  // The empty check matters when a project is built with an empty name, which "" would otherwise
  // match. For "acme/billing" and "billing", both names match, but "Billing" and "acme" do not.
  return !name.empty() && (name == repo_name_ || name == formatted_repo_name_);
}

std::shared_ptr<const services::plan_lint::LintProject> lint_project(std::string repo_name,
                                                                     std::string formatted_repo_name,
                                                                     std::string local_dir) {
  return std::make_shared<FakeLintProject>(std::move(repo_name), std::move(formatted_repo_name),
                                           std::move(local_dir));
}

}  // namespace rirorer::testing
