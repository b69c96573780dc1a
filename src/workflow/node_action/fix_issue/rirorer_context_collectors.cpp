/*
 * Gathers slices of a task's context from the graph state, the customer repositories and the path
 * manager, and returns each slice as a patch. A collector's collect fills the patch fields it is
 * responsible for, and apply_to later copies the engaged ones into the context. Many fields are an
 * optional inside an optional: the outer level says whether the patch touches the field, the inner
 * one is the new value, which may be none. The helpers in detail turn related-commit records into
 * text and are not called by the collectors here.
 */
#include "workflow/node_action/fix_issue/rirorer_context_collectors.hpp"

#include <utility>

#include "data/user_inputs.hpp"
#include "services/git/helper/github_comments_api_handler.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/core/pytext_json.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/fix_issue/rirorer_context_collectors_detail.hpp"
#include "workflow/node_action/repo/pr_comments_replies_helper.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

using services::git::helper::CommentTree;

constexpr logging::FileLogger<"rirorer.workflow.node_action.fix_issue.rirorer_context_collectors">
    rirorer_context_collectors_logger{};

// Copies a patch field over a context field when the patch has one. For a field that is itself
// optional, T is the inner optional: a disengaged outer leaves the old value, while an engaged
// outer with nothing inside clears it.
template <class T>
void put(const std::optional<T>& value, T& field) {
  if (value) field = *value;
}

// The per-repository diffs as the one text the code-changes context file
// shows: the non-empty ones, each under its repository's name.
std::optional<std::string> joined_diffs(const std::map<std::string, std::string>& diffs) {
  // The map is walked in key order. With {"api": "a", "lib": "", "web": "b\n"} the result is "###
  // api\n\na\n", an empty line, then "### web\n\nb\n"; "lib" leaves no heading.
  std::string out;
  for (const auto& [repo_name, diff] : diffs) {
    if (diff.empty()) continue;
    if (!out.empty()) out += "\n";
    out += "### " + repo_name + "\n\n" + diff;
    // Ends each block with a newline, so that the "\n" put before the next heading makes an empty
    // line and the heading does not run on from the diff's last line.
    if (!diff.ends_with('\n')) out += "\n";
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Takes a value of whatever JSON type and gives its text form, so a number such as pr_number can
// be printed. A missing key throws and does not become an empty text.
std::string text_of(const core::Json& record, const char* key) {
  if (!record.contains(key)) throw core::KeyError(core::py_repr(key));
  return core::py_str(record.at(key));
}

// Stricter than text_of: a value that is no string, null included, throws InvalidValueError and is
// not converted.
std::string string_of(const core::Json& record, const char* key) {
  if (!record.contains(key)) throw core::KeyError(core::py_repr(key));
  const core::Json& value = record.at(key);
  if (!value.is_string()) throw core::InvalidValueError(std::string(key) + " must be a string");
  return value.get<std::string>();
}

}  // namespace

// A field added to RirorerContextPatch needs its own line here, or its value never reaches the
// context. normalised_ticket is left out because it belongs to the state. Values are copied, so
// the patch stays whole after the call.
void RirorerContextPatch::apply_to(state::RirorerContext& context) const {
  put(iterations, context.iterations);
  put(issue_description, context.issue_description);
  put(main_test_cases_to_be_fixed, context.main_test_cases_to_be_fixed);
  put(test_cases_run_errors, context.test_cases_run_errors);
  put(all_repo_instructions, context.all_repo_instructions);
  put(repo_instructions_by_repo, context.repo_instructions_by_repo);
  put(user_input_additional_context, context.user_input_additional_context);
  put(user_input_iteration, context.user_input_iteration);
  put(user_input_previous_iterations, context.user_input_previous_iterations);
  put(application_log_path, context.application_log_path);
  put(screenshots_path, context.screenshots_path);
  put(screenshot_details, context.screenshot_details);
  put(related_commits, context.related_commits);
  put(github_comment_tree, context.github_comment_tree);
  put(current_diff, context.current_diff);
  put(pull_request_data_by_repo_name, context.pull_request_data_by_repo_name);
  put(first_bad_commit, context.first_bad_commit);
  put(jira_ticket, context.jira_ticket);
  put(repo_run_instructions_md, context.repo_run_instructions_md);
  put(project_path, context.project_path);
  put(project_tree, context.project_tree);
}

// ---- ApplicationLogPathCollector ----

ApplicationLogPathCollector::ApplicationLogPathCollector(std::shared_ptr<const PathManager> path_manager)
    : path_manager(std::move(path_manager)) {}

RirorerContextPatch ApplicationLogPathCollector::collect(const state::FixIssueGraphState&) {
  const std::string& path = path_manager->application_log_path;
  rirorer_context_collectors_logger().debug_ui("Application logs available at: {}", path);
  RirorerContextPatch patch;
  patch.application_log_path = std::optional<std::string>(path);
  return patch;
}

// ---- GitContextCollector ----

GitContextCollector::GitContextCollector(
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager)
    : customer_projects_manager(std::move(customer_projects_manager)) {}

RirorerContextPatch GitContextCollector::collect(const state::FixIssueGraphState& state) {
  // Taken before the early return below, so current_diff is filled whether or not the state has a
  // changes diff.
  const std::map<std::string, std::string> diffs = customer_projects_manager->get_all_diffs();
  RirorerContextPatch patch;
  // joined_diffs returns the field's inner type, so its nullopt becomes an engaged outer optional
  // around nothing. The context's old diff is then cleared and not kept.
  patch.current_diff = joined_diffs(diffs);
  if (!state.ai_result_changes || state.ai_result_changes->changes_diff.empty()) {
    rirorer_context_collectors_logger().debug_ui("No changes diff found, skipping fetch related commits.");
    // An engaged outer optional with nothing inside clears the field. Assigning std::nullopt would
    // disengage the outer level, and apply_to would leave the earlier value in place.
    patch.related_commits = std::optional<std::string>();
    return patch;
  }
  rirorer_context_collectors_logger().debug_ui("Fetching related commits based on AI result changes");
  patch.related_commits = std::optional<std::string>("");
  return patch;
}

// ---- GithubCommentsCollector ----

GithubCommentsCollector::GithubCommentsCollector(
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
    std::shared_ptr<const PathManager> path_manager)
    : customer_projects_manager(std::move(customer_projects_manager)), path_manager(std::move(path_manager)) {}

RirorerContextPatch GithubCommentsCollector::collect(const state::FixIssueGraphState& state) {
  auto& log = rirorer_context_collectors_logger();
  auto merged = std::make_shared<CommentTree>();
  if (state.repos_pull_request) {
    for (const auto& [repo_name, pr_state] : *state.repos_pull_request) {
      // A pull request state may have no number; its repository is then skipped before get_repo is
      // asked for it.
      const std::optional<std::int64_t>& pr_number = pr_state.pr_number();
      if (!pr_number) continue;
      log.debug_ui("Fetching GitHub comments for {} PR #{}", repo_name, *pr_number);
      const CommentTree fetched = customer_projects_manager->get_repo(repo_name)->fetch_comments(*pr_number);
      merged->add_root_comments(fetched.root_comments);
      log.debug_ui("Fetched {} comments from {} PR #{}", fetched.total_count, repo_name, *pr_number);
    }
  }
  if (!merged->root_comments.empty()) {
    const std::filesystem::path path = pr_comments_replies_path(path_manager->get_workdir());
    log.debug_ui("Creating skeleton replies file for GitHub comments at {}", path.string());
    create_skeleton_replies_file(path, *merged);
  }
  RirorerContextPatch patch;
  // The tree is moved into the patch last, because the check and the skeleton file above still
  // read through this pointer.
  patch.github_comment_tree = std::move(merged);
  return patch;
}

// ---- GitBisectCollector, JiraTicketCollector ----

RirorerContextPatch GitBisectCollector::collect(const state::FixIssueGraphState& state) {
  RirorerContextPatch patch;
  patch.first_bad_commit = state.first_bad_commit;
  return patch;
}

RirorerContextPatch JiraTicketCollector::collect(const state::FixIssueGraphState& state) {
  RirorerContextPatch patch;
  // Folds the two optional levels of the state's ticket into one, so an unset field and a field
  // set to no ticket take the same road below.
  const std::optional<data::TicketInput> ticket = state.ticket ? *state.ticket : std::nullopt;
  if (!ticket || (!core::has_text(ticket->title) && !core::has_text(ticket->description))) {
    patch.jira_ticket = std::optional<data::TicketInput>();
    return patch;
  }
  rirorer_context_collectors_logger().debug_ui("Found Jira ticket: {}", data::repr(*ticket));
  // The state is const, so the missing texts are filled in on a copy.
  data::TicketInput normalised = *ticket;
  if (!core::has_text(normalised.title)) normalised.title = "";
  if (!core::has_text(normalised.description)) normalised.description = "";
  // Engaged just when the copy differs. A ticket titled "Login fails" without a description gets
  // "" and is handed back; one with both texts leaves normalised_ticket unset. The copy has to be
  // made before the next line moves the ticket away.
  if (normalised != *ticket) patch.normalised_ticket = normalised;
  patch.jira_ticket = std::optional<data::TicketInput>(std::move(normalised));
  return patch;
}

bool is_first_iteration(const state::FixIssueGraphState& state) {
  return state.ai_iteration_retry_count.value_or(0) == 0;
}

// ---- related commits ----

namespace detail {

// A record with short_sha "abc123", message "Fix login" and no pull request gives the single line
// "Commit: abc123 - Fix login". An empty list gives an empty text.
std::string related_commits_text(const std::vector<core::Json>& records) {
  std::string out;
  for (const core::Json& record : records) {
    out += "Commit: " + text_of(record, "short_sha") + " - " + text_of(record, "message") + "\n";
    // pr_title decides for the whole pull request part: without it the block ends here, and with
    // it pr_number, pr_description and diff must be present too, or the call throws.
    if (!record.contains("pr_title")) continue;
    out += "  From PR #" + text_of(record, "pr_number") + ": " + text_of(record, "pr_title") + "\n";
    // The dots are added whatever the length, so they do not show that something was cut off: a
    // description of "Short" becomes "Short...".
    out += "  PR Description: " + core::cut_code_points(string_of(record, "pr_description"), 300) + "...\n";
    out += "  Commit Diff:\n" + core::cut_code_points(string_of(record, "diff"), 300) + "...\n";
  }
  if (out.empty()) {
    rirorer_context_collectors_logger().debug_ui("No related commits found");
  } else {
    rirorer_context_collectors_logger().debug_ui("Related commits: {}...", core::cut_code_points(out, 1000));
  }
  return out;
}

// Collects the records of all repositories before any text is made, so the log line speaks for the
// whole result. Duplicates are not removed: a commit that two repositories return appears twice.
std::string _get_related_commits_by_diff(const customer_project_manager::CustomerProjectsManager& projects,
                                         const std::string& changes_diff) {
  std::vector<core::Json> records;
  for (const auto& project : projects.projects) {
    for (core::Json& record : project->repo()->find_related_commits_by_diff(changes_diff))
      records.push_back(std::move(record));
  }
  return related_commits_text(records);
}

}  // namespace detail

}  // namespace rirorer::workflow::node_action
