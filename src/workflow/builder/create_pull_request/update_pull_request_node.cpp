/*
 * Sends a rebuilt description, and then labels where an execution result exists, to each pull
 * request found in the state. Body arguments and settings are derived once before the loop, which
 * then replaces two of the arguments for each repository. Each path through the loop sets one
 * entry of a fresh mapping, so repositories keep their order and none is dropped.
 */
#include "workflow/builder/create_pull_request/update_pull_request_node.hpp"

#include <exception>
#include <utility>

#include "support/core/enum_str.hpp"
#include "services/git/hosting/provider_description.hpp"
#include "workflow/builder/create_pull_request/pull_request_inputs.hpp"
#include "workflow/builder/create_pull_request/pull_request_logger.hpp"
#include "workflow/builder/create_pull_request/set_values.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::builder {
namespace {

using data::RepoPullRequestState;

// The new description, then the labels; the record with the number used.
RepoPullRequestState update_and_label(RepoManager& repo, const std::string& repo_name, const RepoPullRequestState& record,
                                      std::int64_t pr_number, const std::string& pr_body, const PrBodyArgs& args,
                                      const std::optional<data::Settings>& settings) {
  repo.update_pull_request(pr_number, pr_body);
  // Reached only after the description call has returned, so a throw from that call leaves the
  // labels untouched.
  if (args.execution_result) {
    detail::pull_request_logger().debug_ui("Applying labels to PR #{} for {} based on execution result: {}", pr_number,
                                           repo_name, core::enum_str(*args.execution_result));
    apply_pr_labels(repo, pr_number, args.execution_result, settings, LabelRemovalStrategy::REMOVE_OPPOSITE_LABELS);
  }
  return record.with_update(RepoPullRequestState::Changes().pr_number(pr_number));
}

}  // namespace

UpdatePullRequestNode::UpdatePullRequestNode(
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager)
    : customer_projects_manager_(std::move(customer_projects_manager)) {}

state::GitPRState UpdatePullRequestNode::invoke(const state::GitPRState& state, const graph::RunConfig&) {
  auto& log = detail::pull_request_logger();
  log.debug_ui("Updating existing pull requests with latest information");
  const state::RepoPullRequestDict repos = state.repos_pull_request.value_or(state::RepoPullRequestDict{});
  PrBodyArgs args = detail::body_args_of(state);
  const std::optional<data::Settings> settings = detail::settings_of(state);
  state::RepoPullRequestDict updated;
  for (const auto& [repo_name, record] : repos) {
    if (!is_set(record.pr_url())) {
      updated.set(repo_name, record);
      continue;
    }
    std::optional<std::int64_t> pr_number = record.pr_number();
    // A recorded number wins over the URL. The dereference is valid because an absent or empty
    // pr_url has already been passed over above.
    if (!pr_number) pr_number = services::git::extract_pr_number(*record.pr_url());
    if (!pr_number) {
      log.warn_ui("Could not extract PR number for {} from URL: {}", repo_name, *record.pr_url());
      updated.set(repo_name, record);
      continue;
    }
    // args outlives the iteration, so this is assigned each time: a record without commit text
    // clears what the previous repository left.
    args.commit_description_info = record.commit_description_info();
    args.workdir = customer_projects_manager_->get_workdir();
    const std::string pr_body = build_pr_body(args);
    log.debug_ui("Updating PR #{} for {}", *pr_number, repo_name);
    const std::shared_ptr<RepoManager> repo = customer_projects_manager_->get_repo(repo_name);
    try {
      // The new record is made last, so a throw from the description or the labels yields none and
      // the old record is kept, even if the description had already been sent. The loop then goes
      // on with the next repository.
      updated.set(repo_name, update_and_label(*repo, repo_name, record, *pr_number, pr_body, args, settings));
    } catch (const std::exception& error) {
      log.warn_ui("Failed to update PR #{} for {}: {}", *pr_number, repo_name, error.what());
      updated.set(repo_name, record);
    }
  }
  state::GitPRState update;
  update.repos_pull_request = std::move(updated);
  return update;
}

}  // namespace rirorer::workflow::builder
