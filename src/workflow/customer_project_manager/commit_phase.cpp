/*
 * Brackets a repository's commit work between two calls that share one flag, on_container_. The
 * first asks the resolver for the container afresh and points the provider at it; the second
 * points the provider back and uses the flag to decide whether the host clone must catch up with
 * origin.
 */
#include "workflow/customer_project_manager/commit_phase.hpp"

#include <utility>

#include "services/git/provider/container_switchable_git_service_provider.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::customer_project_manager {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.customer_project_manager.commit_phase"> commit_phase_logger{};

// Container ids are long; the short form is the one docker shows.
constexpr std::size_t SHOWN_CONTAINER_CHARS = 12;

}  // namespace

// A null resolver becomes one that returns no target, since calling an empty std::function would
// throw std::bad_function_call.
CommitPhase::CommitPhase(std::string repo_name,
                         std::shared_ptr<services::git::provider::ContainerSwitchableGitServiceProvider> provider,
                         data::GitCommitStrategy strategy, std::shared_ptr<RepoManager> repo,
                         ContainerStateResolver resolve_container_state)
    : repo_name_(std::move(repo_name)),
      provider_(std::move(provider)),
      strategy_(strategy),
      repo_(std::move(repo)),
      resolve_container_state_(resolve_container_state
                                   ? std::move(resolve_container_state)
                                   : ContainerStateResolver([] { return std::optional<ContainerTarget>(); })) {}

void CommitPhase::before_commit_phase() {
  if (strategy_ != data::GitCommitStrategy::PRIORITIZE_COMMIT_ON_CONTAINER) return;
  const std::optional<ContainerTarget> state = resolve_container_state_();
  if (!state || !core::has_text(state->container_name)) {
    commit_phase_logger().debug_ui("Commit-on-container skipped for {}: container not available", repo_name_);
    return;
  }
  const std::string& container = *state->container_name;
  commit_phase_logger().debug_ui("Routing git for {} through container {} (workspace={})", repo_name_,
                                 container.substr(0, SHOWN_CONTAINER_CHARS), state->workspace_folder);
  provider_->switch_to_container_git(container, state->workspace_folder);
  // Set only after the switch returns: if it throws, the later after_commit_phase resets no
  // branch.
  on_container_ = true;
}

void CommitPhase::after_commit_phase(const std::optional<std::string>& branch_name) {
  // Copied and cleared before anything can throw, so a second call without a new routing only
  // switches to the host.
  const bool was_on_container = on_container_;
  on_container_ = false;
  provider_->switch_to_local_git();
  // CustomerProject::stop_app passes no branch, so it ends here with the provider back on the
  // host.
  if (!was_on_container || !core::has_text(branch_name)) return;
  commit_phase_logger().debug_ui("Syncing {} local branch {} to origin after container push", repo_name_, *branch_name);
  // Must follow the switch above, or the reset would run through the container's git service.
  repo_->reset_to_origin_branch(*branch_name);
}

}  // namespace rirorer::workflow::customer_project_manager
