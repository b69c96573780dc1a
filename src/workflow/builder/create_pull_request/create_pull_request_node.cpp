/*
 * Opens the pull requests and writes their URL, title and number back into the repository records.
 * A first pass only finds out whether there is work; the second builds body and title, opens the
 * request and finishes it. One PrBodyArgs serves the whole loop, with its per-repository fields
 * overwritten on each turn. The commit phase surrounds the opening call alone: it is closed before
 * labels and assignment are attempted.
 */
#include "workflow/builder/create_pull_request/create_pull_request_node.hpp"

#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "data/record_text.hpp"
#include "services/git/hosting/provider_description.hpp"
#include "workflow/builder/create_pull_request/pull_request_inputs.hpp"
#include "workflow/builder/create_pull_request/pull_request_logger.hpp"
#include "workflow/builder/create_pull_request/set_values.hpp"
#include "workflow/customer_project_manager/commit_phase.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::builder {
namespace {

using customer_project_manager::CommitPhase;
using data::RepoPullRequestState;
using detail::pull_request_logger;

// Searched for, case-sensitively, anywhere in the exception's text, so the wording of that message
// decides between skipping a repository and failing the step.
constexpr std::string_view kNoCommitsBetween = "No commits between";

// The pull request opened inside the repository's commit phase, which ends
// right after the call whatever it did. Absent: the hosting service refused
// a branch without commits ahead of its base (warned).
struct Opened {
  // Needed because a missing URL has two meanings: a refusal leaves the record as it was, while a
  // call that returned no URL still records the title.
  bool refused = false;
  std::optional<std::string> url;
};

Opened open_in_commit_phase(const std::string& repo_name, CommitPhase& phase, RepoManager& repo,
                            const std::string& branch, const std::string& title, const std::string& body) {
  // Outside the try: if opening the phase throws, after_commit_phase is not called.
  phase.before_commit_phase();
  Opened opened;
  try {
    opened.url = repo.create_pull_request(branch, title, body);
  } catch (const std::exception& error) {
    // Closed before the message is examined, so the skip and the rethrow both leave the phase
    // closed.
    phase.after_commit_phase(branch);
    if (std::string_view(error.what()).find(kNoCommitsBetween) == std::string_view::npos) throw;
    pull_request_logger().warn_ui("Skipping PR for {}: branch has no commits ahead of base", repo_name);
    opened.refused = true;
    return opened;
  } catch (...) {
    // Covers exceptions not derived from std::exception, which would otherwise leave the phase
    // open.
    phase.after_commit_phase(branch);
    throw;
  }
  // Kept out of the try so that an exception thrown by this call does not lead to a second close.
  phase.after_commit_phase(branch);
  return opened;
}

// Labels and assignment of a newly opened pull request.
void finish_pull_request(RepoManager& repo, std::int64_t number, const PrBodyArgs& args,
                         const std::optional<data::Settings>& settings) {
  // Labels need an execution result and are applied outside the try; the warning below covers the
  // assignment alone.
  if (args.execution_result) apply_pr_labels(repo, number, args.execution_result, settings);
  try {
    repo.assign_pull_request(number);
  } catch (const std::exception& error) {
    pull_request_logger().warn_ui("Failed to assign PR #{} to user: {}", number, error.what());
  }
}

std::string default_title(const PrBodyArgs& args) {
  // An error description of "timeout" gives "Fix: timeout".
  return is_set(args.error_description) ? "Fix: " + *args.error_description : "Changes for requested updates";
}

}  // namespace

CreatePullRequestNode::CreatePullRequestNode(
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager)
    : customer_projects_manager_(std::move(customer_projects_manager)) {}

state::GitPRState CreatePullRequestNode::invoke(const state::GitPRState& state, const graph::RunConfig&) {
  auto& log = pull_request_logger();
  const state::RepoPullRequestDict repos = state.repos_pull_request.value_or(state::RepoPullRequestDict{});
  std::vector<std::string> repos_to_create_pr;
  // Looks at the push mark alone. A marked repository without a branch name is listed in the log
  // line below, yet the main loop copies its record unchanged.
  for (const auto& [name, record] : repos)
    if (record.has_commit_to_push()) repos_to_create_pr.push_back(name);
  state::GitPRState update;
  // Returns the records as they came, before settings or body inputs are read.
  if (repos_to_create_pr.empty()) {
    log.debug_ui("No repositories with changes to create PR for");
    update.repos_pull_request = repos;
    return update;
  }
  log.debug_ui("Creating PRs for repositories: {}", data::repr(repos_to_create_pr));
  PrBodyArgs args = detail::body_args_of(state);
  const std::string title_by_default = default_title(args);
  const std::optional<data::Settings> settings = detail::settings_of(state);

  state::RepoPullRequestDict updated;
  for (const auto& [name, record] : repos) {
    if (!record.has_commit_to_push() || !is_set(record.branch_name())) {
      updated.set(name, record);
      continue;
    }
    const std::string& branch = *record.branch_name();
    // Assigned on each turn even when absent, so one repository's description cannot carry over
    // into the next one's body. It must come before build_pr_body, which reads args.
    args.commit_description_info = record.commit_description_info();
    args.workdir = customer_projects_manager_->get_workdir();
    const std::string body = build_pr_body(args);
    // The agent's message is used as stored, without the ticket suffix that the commit received.
    const std::string title = args.commit_description_info && is_set(args.commit_description_info->commit_message)
                                  ? args.commit_description_info->commit_message
                                  : title_by_default;
    log.debug_ui("Creating PR for {}, Branch: {}, Title: {}", name, branch, title);
    const customer_project_manager::CustomerProjectPtr project = customer_projects_manager_->get_project(name);
    const Opened opened = open_in_commit_phase(name, *project->commit_phase(), *project->repo(), branch, title, body);
    if (opened.refused) {
      updated.set(name, record);
    } else if (is_set(opened.url)) {
      const std::optional<std::int64_t> number = services::git::extract_pr_number(*opened.url);
      // Without a number there is nothing to label or assign, but the URL and title are recorded
      // all the same.
      if (is_set(number)) finish_pull_request(*project->repo(), *number, args, settings);
      updated.set(name, record.with_update(RepoPullRequestState::Changes().pr_url(opened.url).pr_title(title).pr_number(number)));
    } else {
      log.warn_ui("Failed to create PR for {}, Branch: {}", name, branch);
      updated.set(name, record.with_update(RepoPullRequestState::Changes().pr_title(title)));
    }
  }
  std::vector<std::string> urls;
  // Reads the finished records, so a URL that a copied record already had is listed along with the
  // new ones.
  for (const auto& [name, record] : updated)
    if (is_set(record.pr_url())) urls.push_back(*record.pr_url());
  log.debug_ui("Pull requests created: {}", data::repr(urls));
  update.repos_pull_request = std::move(updated);
  return update;
}

}  // namespace rirorer::workflow::builder
