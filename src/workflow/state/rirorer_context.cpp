/*
 * Builds the context record and answers which of its parts hold usable content. The text checks
 * share one helper, so a string of spaces counts as missing, while lists are judged by size alone.
 * Both renderings, the bracketed label line and the JSON map, draw on these checks. Apart from the
 * constructor everything is const and worked out afresh from the fields at each call.
 */
#include "workflow/state/rirorer_context.hpp"

#include <utility>

#include "services/git/helper/github_comments_api_handler.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::workflow::state {

namespace {

// Tests for presence first, so an absent value is never dereferenced. "  " gives false and " a "
// gives true.
bool present_and_not_blank(const std::optional<std::string>& text) {
  return text && !core::py_strip(*text).empty();
}

}  // namespace

// Parameters hide the members of the same name, so each std::move here takes from the parameter,
// not from the member being initialised.
RirorerContext::RirorerContext(int iterations, std::string issue_description,
                               std::vector<data::AffectedTestCase> main_test_cases_to_be_fixed,
                               std::vector<data::Error> test_cases_run_errors, std::string all_repo_instructions,
                               data::RepoDict<std::string> repo_instructions_by_repo,
                               RirorerContextOptionalFields optional_fields)
    : RirorerContextOptionalFields(std::move(optional_fields)),
      iterations(iterations),
      issue_description(std::move(issue_description)),
      main_test_cases_to_be_fixed(std::move(main_test_cases_to_be_fixed)),
      test_cases_run_errors(std::move(test_cases_run_errors)),
      all_repo_instructions(std::move(all_repo_instructions)),
      repo_instructions_by_repo(std::move(repo_instructions_by_repo)) {}

bool RirorerContext::has_project_path() const { return present_and_not_blank(project_path); }

bool RirorerContext::has_test_cases_run_errors() const { return !test_cases_run_errors.empty(); }

bool RirorerContext::has_screenshots() const { return !screenshots_path.empty(); }

bool RirorerContext::has_related_commits() const { return present_and_not_blank(related_commits); }

bool RirorerContext::has_github_comment_tree() const {
  // The first test guards against a null pointer; a tree that was fetched but holds no comments
  // counts as absent too.
  return github_comment_tree && github_comment_tree->total_count > 0;
}

bool RirorerContext::has_application_log_path() const { return present_and_not_blank(application_log_path); }

bool RirorerContext::has_first_bad_commit() const { return present_and_not_blank(first_bad_commit); }

std::string RirorerContext::get_context_summary() const {
  std::vector<std::string> labels;
  if (has_application_log_path()) labels.emplace_back("app_log_path");
  if (has_screenshots()) labels.push_back("screenshots(" + std::to_string(screenshots_path.size()) + ")");
  if (has_related_commits()) labels.emplace_back("git_commits");
  if (has_github_comment_tree()) labels.emplace_back("github_comment_tree");
  if (has_first_bad_commit()) labels.emplace_back("first_bad_commit");
  // Without this return an empty label list would come out as "FixContext[]".
  if (labels.empty()) return "FixContext[minimal]";
  std::string out = "FixContext[";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // Skips the separator before the first label: a log path and two screenshots give
    // "FixContext[app_log_path, screenshots(2)]".
    if (i) out += ", ";
    out += labels[i];
  }
  return out + "]";
}

core::Json RirorerContext::to_dict() const {
  core::Json out = core::Json::object();
  out["issue_description"] = issue_description;
  out["main_test_cases_count"] = main_test_cases_to_be_fixed.size();
  out["test_errors_count"] = test_cases_run_errors.size();
  // Tests presence only, so a blank path is shown as it stands although has_application_log_path()
  // is false for it.
  out["application_log_path"] = application_log_path ? core::Json(*application_log_path) : core::Json(nullptr);
  out["screenshots_count"] = screenshots_path.size();
  out["has_related_commits"] = has_related_commits();
  out["has_github_comment_tree"] = has_github_comment_tree();
  out["has_first_bad_commit"] = has_first_bad_commit();
  return out;
}

}  // namespace rirorer::workflow::state
