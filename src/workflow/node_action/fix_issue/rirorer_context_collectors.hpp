#pragma once
// The context collectors: each fetches one slice of a task's context for the
// coding agent and hands it back as a partial RirorerContext, which the
// context-collection node lays over the context it builds, collector after
// collector (a later collector's field wins).
//
//   collector                    reads (absent as)              fields it returns
//   ---------------------------  -----------------------------  -------------------------------------
//   ApplicationLogPathCollector  nothing                        application_log_path
//   ScreenshotsCollector         test_cases_run_errors ([])     screenshots_path, screenshot_details
//   GitContextCollector          ai_result_changes (none)       related_commits, current_diff
//   GithubCommentsCollector      repos_pull_request ({})        github_comment_tree (never null)
//   GitBisectCollector           first_bad_commit (none)        first_bad_commit
//   JiraTicketCollector          ticket (none)                  jira_ticket
//
// Every collector returns all of its fields on every call. No collector
// catches a failure: whatever a callee raises leaves collect() untouched.
// Effects beyond the result: GitContextCollector has every repository's diff
// taken (which stages and resets each index); GithubCommentsCollector writes
// the review-replies skeleton of the comments it found; JiraTicketCollector
// fills a ticket's missing title or description with "" and hands the edited
// ticket back for the state (normalised_ticket), since the state's records
// are values the node cannot edit in place.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workflow/state/fix_issue_graph_state.hpp"
#include "workflow/state/rirorer_context.hpp"

namespace rirorer::workflow {
class PathManager;
}  // namespace rirorer::workflow
namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

// A RirorerContext with every field optional: an engaged field replaces the
// context's value (an engaged empty optional makes the field absent).
struct RirorerContextPatch {
  std::optional<int> iterations;
  std::optional<std::string> issue_description;
  std::optional<std::vector<data::AffectedTestCase>> main_test_cases_to_be_fixed;
  std::optional<std::vector<data::Error>> test_cases_run_errors;
  std::optional<std::string> all_repo_instructions;
  std::optional<data::RepoDict<std::string>> repo_instructions_by_repo;
  std::optional<std::optional<std::string>> user_input_additional_context;
  std::optional<std::optional<data::Iteration>> user_input_iteration;
  std::optional<std::vector<data::Iteration>> user_input_previous_iterations;
  std::optional<std::optional<std::string>> application_log_path;
  std::optional<std::vector<std::filesystem::path>> screenshots_path;
  std::optional<std::vector<data::ScreenshotDetail>> screenshot_details;
  std::optional<std::optional<std::string>> related_commits;
  std::optional<state::CommentTreePtr> github_comment_tree;
  std::optional<std::optional<std::string>> current_diff;
  std::optional<std::optional<data::RepoDict<data::PullRequestDataPtr>>> pull_request_data_by_repo_name;
  std::optional<std::optional<std::string>> first_bad_commit;
  std::optional<std::optional<data::TicketInput>> jira_ticket;
  std::optional<std::optional<std::string>> repo_run_instructions_md;
  std::optional<std::optional<std::string>> project_path;
  std::optional<std::optional<std::string>> project_tree;

  // Not a context field: the state's ticket as a collector edited it, for
  // the node to return as the state's new "ticket".
  std::optional<data::TicketInput> normalised_ticket;

  // Puts every engaged field into `context`.
  void apply_to(state::RirorerContext& context) const;
};

class ContextCollector {
 public:
  virtual ~ContextCollector() = default;
  // The collector's type name, as failures name it ("JiraTicketCollector").
  virtual std::string_view class_name() const = 0;
  virtual RirorerContextPatch collect(const state::FixIssueGraphState& state) = 0;
};

using ContextCollectorPtr = std::shared_ptr<ContextCollector>;

// application_log_path: the path manager's application-log folder, logged at
// DEBUG_UI; the state is not read.
class ApplicationLogPathCollector final : public ContextCollector {
 public:
  explicit ApplicationLogPathCollector(std::shared_ptr<const PathManager> path_manager);
  std::string_view class_name() const override { return "ApplicationLogPathCollector"; }
  RirorerContextPatch collect(const state::FixIssueGraphState& state) override;

 private:
  const std::shared_ptr<const PathManager> path_manager;
};

// Takes every repository's diff on every call. current_diff is the diffs of
// the repositories whose diff is not empty, in name order, each under a
// level-three heading naming the repository and joined by an empty line;
// absent when all are empty.
// related_commits: none without a changes diff, "" with one (no search).
class GitContextCollector final : public ContextCollector {
 public:
  explicit GitContextCollector(std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager);
  std::string_view class_name() const override { return "GitContextCollector"; }
  RirorerContextPatch collect(const state::FixIssueGraphState& state) override;

 private:
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;
};

// Fetches the comment threads of every repository whose pull request has a
// number, in the state's order, into one tree; with at least one thread the
// replies skeleton <workdir>/.pelverin/pr_comments_replies.jsonl is written
// anew, else no file is touched. A repository no project answers to is the
// projects manager's core::KeyError.
class GithubCommentsCollector final : public ContextCollector {
 public:
  GithubCommentsCollector(std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
                          std::shared_ptr<const PathManager> path_manager);
  std::string_view class_name() const override { return "GithubCommentsCollector"; }
  RirorerContextPatch collect(const state::FixIssueGraphState& state) override;

 private:
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;
  const std::shared_ptr<const PathManager> path_manager;
};

class GitBisectCollector final : public ContextCollector {
 public:
  std::string_view class_name() const override { return "GitBisectCollector"; }
  RirorerContextPatch collect(const state::FixIssueGraphState& state) override;
};

// A ticket with a non-empty title or description: logged at DEBUG_UI (its
// text form before the edit), returned with a missing title and
// description made "" (also as normalised_ticket when that changed it).
// Any other ticket, or none: jira_ticket none, no log.
class JiraTicketCollector final : public ContextCollector {
 public:
  std::string_view class_name() const override { return "JiraTicketCollector"; }
  RirorerContextPatch collect(const state::FixIssueGraphState& state) override;
};

// Whether no AI iteration has been made yet (ai_iteration_retry_count 0 or absent).
bool is_first_iteration(const state::FixIssueGraphState& state);

}  // namespace rirorer::workflow::node_action
