#pragma once
// Everything gathered about a task for the coding agent in one rirorer pass.
// The context collection builds a new record at the start of every pass and
// stores it in the graph state; routers, prompt builders and nodes only read
// it afterwards.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/affected_testcase.hpp"
#include "workflow/builder/create_pull_request/repo_dict.hpp"
#include "data/test_error.hpp"
#include "data/user_inputs.hpp"
#include "support/core/json_value.hpp"

namespace rirorer::services::git::helper {
struct CommentTree;
}  // namespace rirorer::services::git::helper

namespace rirorer::workflow::state {

using CommentTreePtr = std::shared_ptr<const services::git::helper::CommentTree>;

// The fields that may be left out, each absent (or an empty list) unless
// given. Passed by field name:
//   RirorerContext ctx(0, "desc", {}, {}, "", {}, {.application_log_path = "/run/app.log"});
struct RirorerContextOptionalFields {
  std::optional<std::string> user_input_additional_context;
  std::optional<data::Iteration> user_input_iteration;
  // Each record has its own lists; a list never is absent.
  std::vector<data::Iteration> user_input_previous_iterations;
  std::optional<std::string> application_log_path;
  std::vector<std::filesystem::path> screenshots_path;
  std::vector<data::ScreenshotDetail> screenshot_details;
  std::optional<std::string> related_commits;
  CommentTreePtr github_comment_tree;  // null when absent
  std::optional<std::string> current_diff;
  std::optional<data::RepoDict<data::PullRequestDataPtr>> pull_request_data_by_repo_name;
  std::optional<std::string> first_bad_commit;
  std::optional<data::TicketInput> jira_ticket;
  std::optional<std::string> repo_run_instructions_md;
  std::optional<std::string> project_path;
  std::optional<std::string> project_tree;
};

// A plain record: the six leading fields must be given, the others come
// from RirorerContextOptionalFields. "Blank" below means empty or Unicode
// white space only.
struct RirorerContext : RirorerContextOptionalFields {
  int iterations = 0;  // AI iterations already made; above 0 means a repeated pass
  std::string issue_description;
  std::vector<data::AffectedTestCase> main_test_cases_to_be_fixed;
  std::vector<data::Error> test_cases_run_errors;
  std::string all_repo_instructions;
  data::RepoDict<std::string> repo_instructions_by_repo;

  RirorerContext(int iterations, std::string issue_description,
                 std::vector<data::AffectedTestCase> main_test_cases_to_be_fixed,
                 std::vector<data::Error> test_cases_run_errors, std::string all_repo_instructions,
                 data::RepoDict<std::string> repo_instructions_by_repo,
                 RirorerContextOptionalFields optional_fields = {});

  bool has_project_path() const;           // present and not blank
  bool has_test_cases_run_errors() const;  // not empty
  bool has_screenshots() const;            // screenshots_path not empty (details not consulted)
  bool has_related_commits() const;        // present and not blank
  bool has_github_comment_tree() const;    // present with total_count above 0
  bool has_application_log_path() const;   // present and not blank
  bool has_first_bad_commit() const;       // present and not blank

  // A one-line display text listing the label of each property above that
  // holds (the screenshots with their count), or saying minimal when none does.
  std::string get_context_summary() const;

  // Compact map: "issue_description", "main_test_cases_count",
  // "test_errors_count", "application_log_path" (null when absent),
  // "screenshots_count", "has_related_commits", "has_github_comment_tree",
  // "has_first_bad_commit". Lists appear only as counts.
  core::Json to_dict() const;
};

using RirorerContextPtr = std::shared_ptr<const RirorerContext>;

}  // namespace rirorer::workflow::state

// Graph-state trace lines show the compact map.
template <>
struct rirorer::core::JsonCodec<rirorer::workflow::state::RirorerContext> {
  static Json encode(const rirorer::workflow::state::RirorerContext& value) { return value.to_dict(); }
};
