/*
 * Commits the changes of each repository in the state and returns the updated entries together
 * with the refusals. What the repositories share (default message, agent descriptions, ticket
 * suffix) is worked out first, so a single agent run serves them all and ends before any commit
 * phase is opened here. The loop then opens each repository's phase, lists its changes and either
 * commits, marks earlier commits for push, or copies the entry. A refused commit comes back as
 * text and the loop goes on; an exception ends the loop, and commits already made in earlier
 * repositories stay.
 */
#include "workflow/builder/create_pull_request/commit_changes_node.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "data/record_text.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/regex/regex.hpp"
#include "workflow/builder/create_pull_request/pull_request_logger.hpp"
#include "workflow/builder/create_pull_request/set_values.hpp"
#include "workflow/customer_project_manager/commit_phase.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/prompts/prompt_helpers.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"
#include "workflow/repo_manager.hpp"
#include "workflow/setup/path_resolver.hpp"

namespace rirorer::workflow::builder {
namespace {

namespace fs = std::filesystem;
using data::RepoPullRequestState;
using detail::pull_request_logger;
using CommitDescriptions = data::RepoDict<data::CommitDescriptionInfo>;

// What every repository of one call shares.
struct CommitInputs {
  // Used for a repository that has no description from the agent.
  std::string default_message;
  // Absent both when the agent was not asked and when its run failed; the two are treated alike
  // from here on.
  std::optional<CommitDescriptions> descriptions;
  // Either empty or starting with a space, so it is appended to a message without a separator.
  std::string ticket_suffix;
};

std::string default_commit_message(const state::GitPRState& state) {
  // Two layers are tested before the text is read: whether the state holds the field, and whether
  // its value is null. An error of "timeout" gives "fix: timeout".
  if (state.test_case_error && *state.test_case_error && is_set((**state.test_case_error).error))
    return "fix: " + *(**state.test_case_error).error;
  return "Changes for requested updates";
}

std::string ticket_suffix(const state::GitPRState& state) {
  if (!state.ticket || !*state.ticket) return "";
  const std::optional<std::string> key = extract_ticket_id((**state.ticket).url);
  return key ? " #" + *key : "";
}

std::optional<data::CommitDescriptionInfo> description_of(const std::optional<CommitDescriptions>& descriptions,
                                                          const std::string& repo_name) {
  if (!descriptions) return std::nullopt;
  return descriptions->get(repo_name);
}

}  // namespace

std::optional<std::string> extract_ticket_id(const std::optional<std::string>& ticket_url) {
  if (!is_set(ticket_url)) return std::nullopt;
  // Compiled once, on the first call that has a URL. The closing group demands a delimiter, so a
  // key is taken whole or not at all: "/browse/ABC-12?x=1" gives "ABC-12", while "/browse/ABC-12a"
  // and the lower-case "/browse/abc-12" give nothing.
  static const regex::Regex ticket_key(R"(/browse/([A-Z]+-\d+)(?:\?|#|/|$))");
  const std::optional<regex::Match> match = ticket_key.search(*ticket_url);
  if (!match) return std::nullopt;
  return std::string(match->group(1));
}

CommitChangesNode::CommitChangesNode(
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
    data::CommitStrategy strategy, RirorerAgentPtr rirorer_agent)
    : customer_projects_manager_(std::move(customer_projects_manager)),
      strategy_(strategy),
      rirorer_agent_(std::move(rirorer_agent)) {}

namespace {

// The agent's descriptions of every repository's commit; absent when it has
// none to give or fails in any way.
std::optional<CommitDescriptions> request_descriptions(
    const state::GitPRState& state, const customer_project_manager::CustomerProjectsManager& customer_projects_manager,
    RirorerAgent& agent) {
  // Building the prompt, running the agent and parsing its answer are all inside the try, because
  // descriptions are optional: a failure in any of the three costs the better message, not the
  // commit.
  try {
    const data::Prompt prompt = prompts::build_commit_description_info_prompt(state, customer_projects_manager);
    // The work tree as it stands is what gets staged afterwards, so this run must not add edits of
    // its own.
    const RirorerAgentResult result =
        agent.execute(prompt, {.modify_files_strategy = state::RirorerAgentModifyFileStrategy::DO_NOT_MODIFY});
    return prompts::parse_commit_description_info(result.ai_result_changes.ai_response);
  } catch (const std::exception& error) {
    pull_request_logger().debug("AI commit description generation failed, using default message: {}", error.what());
    return std::nullopt;
  }
}

// The repository's uncommitted paths. A listing that git refuses (a
// `.gitmodules` it rejects) fails the step with git's reason: the change it
// could not list is never taken for none.
std::vector<std::string> changed_files(RepoManager& repo, const std::string& repo_name) {
  try {
    return repo.list_modified_files();
  } catch (const std::exception& error) {
    throw core::RuntimeError("Cannot list the changes of " + repo_name + " to commit them, so nothing was committed: " +
                             error.what());
  }
}

// Whether some repository with changes ends in a commit that the amend
// must leave alone, so that its new commit needs a message.
bool some_last_commit_is_foreign(const state::RepoPullRequestDict& repos,
                                 customer_project_manager::CustomerProjectsManager& customer_projects_manager) {
  for (const auto& [repo_name, entry] : repos) {
    const std::shared_ptr<RepoManager> repo = customer_projects_manager.get_repo(repo_name);
    // Clean repositories are passed over before their last commit is looked at, since they get no
    // new commit. One hit is enough, because a single agent run describes all repositories.
    if (!changed_files(*repo, repo_name).empty() && repo->foreign_last_commit()) return true;
  }
  return false;
}

std::string base_branch_name(const RepoManager& repo) {
  // An absent and an empty name are treated alike; the result only serves as wording in a warning.
  const std::string base = repo.main_branch.value_or("");
  return base.empty() ? "its base branch" : base;
}

// Amends only the worker's own last commit: another person's commit (a
// reviewer's, a merge made by hand) stays as it is, with a new commit on top.
bool amends_last_commit(RepoManager& repo, const std::string& repo_name, const std::string& branch) {
  const std::optional<services::git::ForeignCommit> foreign = repo.foreign_last_commit();
  // No foreign commit means the last one is the worker's own and may be rewritten.
  if (!foreign) return true;
  if (foreign->rebased_by_the_service) {
    // The rebase onto the base wrote their commit anew: their own commit's
    // id leaves the branch with the push, which must not go unsaid.
    pull_request_logger().warn_ui(
        "Not amending the last commit of {} on {}: the worker rebased the branch onto {}, which wrote the commit of "
        "{} anew as {} (their authorship kept, a new id); it gets the worker's commit on top",
        repo_name, branch, base_branch_name(repo), foreign->author, foreign->short_id);
    return false;
  }
  pull_request_logger().warn_ui(
      "Not amending the last commit of {} on {}: {} by {} is not the worker's own; it stays as it is, and the changes "
      "go into a new commit on top",
      repo_name, branch, foreign->short_id, foreign->author);
  return false;
}

// One repository with changes: stage, then commit or amend. The entry
// afterwards; a refused commit is recorded under `errors`.
RepoPullRequestState commit_changes(RepoManager& repo, const std::string& repo_name, const RepoPullRequestState& entry,
                                    const std::vector<std::string>& exclude_patterns, bool amend,
                                    const CommitInputs& inputs, state::CommitErrorsByRepo& errors) {
  auto& log = pull_request_logger();
  log.debug_ui("Staging changes for {} (excluding {})", repo_name, data::repr(exclude_patterns));
  // Staging comes before the choice between amend and commit, so the same files go into either
  // one.
  repo.stage_all(exclude_patterns);
  std::optional<std::string> failure;
  // The order of the operands matters: under CREATE_NEW the last commit is not examined, so no
  // "Not amending" warning appears. "HEAD" merely stands in for a missing branch name in that
  // warning.
  if (amend && amends_last_commit(repo, repo_name, entry.branch_name().value_or("HEAD"))) {
    log.debug_ui("Amending last commit for {}", repo_name);
    // Takes no message: the default message and the ticket suffix play no part in an amend.
    failure = repo.amend_commit();
  } else {
    const std::optional<data::CommitDescriptionInfo> description = description_of(inputs.descriptions, repo_name);
    // "Repair login" with the suffix " #ABC-123" is committed as "Repair login #ABC-123". The
    // suffix goes into the commit message alone; the description stored in the entry stays without
    // it.
    const std::string message =
        (description ? description->commit_message : inputs.default_message) + inputs.ticket_suffix;
    log.debug_ui("Committing {} with message: {}", repo_name, message);
    failure = repo.commit(message);
  }
  // The commit calls report a refusal as text, not as an exception. It is stored by repository
  // name, and the entry goes back untouched, so this attempt does not mark it for push.
  if (is_set(failure)) {
    log.warn_ui("Failed to commit {}: {}", repo_name, *failure);
    errors.set(repo_name, *failure);
    return entry;
  }
  // Looked up for amended repositories as well: under AMEND, descriptions exist when some
  // repository ends in a foreign commit, and they may cover the amended ones too.
  std::optional<data::CommitDescriptionInfo> description = description_of(inputs.descriptions, repo_name);
  // Without a new description the earlier one is kept, because the pull request takes its title
  // and body from this field.
  return entry.with_update(
      RepoPullRequestState::Changes().has_commit_to_push(true).commit_description_info(
          description ? description : entry.commit_description_info()));
}

}  // namespace

state::GitPRState CommitChangesNode::invoke(const state::GitPRState& state, const graph::RunConfig&) {
  auto& log = pull_request_logger();
  const bool amend = strategy_ == data::CommitStrategy::AMEND;
  // With no repositories in the state the loop does nothing, and the update holds null errors and
  // an empty dictionary.
  const state::RepoPullRequestDict repos = state.repos_pull_request.value_or(state::RepoPullRequestDict{});
  CommitInputs inputs{.default_message = default_commit_message(state), .descriptions = {}, .ticket_suffix = {}};
  // The repositories are scanned for foreign commits only under AMEND; CREATE_NEW asks the agent
  // straight away. The scan can itself throw when a listing fails, which ends the step before
  // anything is staged.
  if (rirorer_agent_ && (!amend || some_last_commit_is_foreign(repos, *customer_projects_manager_)))
    inputs.descriptions = request_descriptions(state, *customer_projects_manager_, *rirorer_agent_);
  inputs.ticket_suffix = ticket_suffix(state);
  log.debug_ui("Processing repositories for changes and commits");

  state::RepoPullRequestDict updated;
  state::CommitErrorsByRepo errors;
  for (const auto& [repo_name, entry] : repos) {
    // Opened before the listing, and for repositories that turn out to be clean as well.
    customer_projects_manager_->get_project(repo_name)->commit_phase()->before_commit_phase();
    const std::shared_ptr<RepoManager> repo = customer_projects_manager_->get_repo(repo_name);
    const bool has_changes = !changed_files(*repo, repo_name).empty();
    log.debug_ui("Repository {} has changes: {}", repo_name, core::py_bool_text(has_changes));
    if (has_changes) {
      // Worked out per repository, since the result depends on where the clone lies relative to
      // the work directory.
      const std::vector<std::string> exclude_patterns =
          stage_exclude_patterns(customer_projects_manager_->get_workdir(), repo->repo_local_dir);
      updated.set(repo_name, commit_changes(*repo, repo_name, entry, exclude_patterns, amend, inputs, errors));
    } else if (is_set(entry.branch_name()) && repo->has_commits_ahead_of_base(*entry.branch_name())) {
      log.debug_ui("No uncommitted changes for {}, but branch has commits ahead of base - marking for push", repo_name);
      updated.set(repo_name, entry.with_update(RepoPullRequestState::Changes().has_commit_to_push(true)));
    } else {
      log.debug_ui("No changes for {}, skipping", repo_name);
      updated.set(repo_name, entry);
    }
  }
  state::GitPRState update;
  // The outer optional is engaged in both cases. Null says that no commit was refused, which
  // differs from a field left unset: build_commit_fix_prompt words the first as "None" and the
  // second as "Unknown error".
  update.errors.emplace(errors.empty() ? std::nullopt : std::optional<state::CommitErrorsByRepo>(std::move(errors)));
  update.repos_pull_request = std::move(updated);
  return update;
}

}  // namespace rirorer::workflow::builder
